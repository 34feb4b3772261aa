/*
 * Asks the clip for the source time at its midpoint.
 */
#include "workers/ThumbnailRequest.h"

#include "model/Clip.h"

double clipThumbnailTime(const Clip &clip)
{
    return clip.sourceTimeAt(clip.start + clip.duration * 0.5);
}
