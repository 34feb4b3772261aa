/*
 * Maps recognised speech between a clip's source time and timeline time. `sourceRange` gives the
 * stretch of the file to transcribe, and `place` needs that same range back, since segment times
 * count from its start.
 */
#include "app/SubtitlePlacement.h"

#include "playback/ClipTiming.h"
#include "model/Clip.h"
#include "workers/SubtitleSegment.h"

#include <algorithm>
#include <cmath>

namespace SubtitlePlacement {

double speedFactor(const Clip &clip)
{
    return std::abs(PlaybackClips::effectiveSpeed(clip.speed));
}

SourceRange sourceRange(const Clip &clip)
{
    const double length = clip.duration * speedFactor(clip);
    if (clip.speed >= 0.0)
        return {clip.sourceIn, length};
    // Reversed: the clip runs down from its in-point.
    const double first = std::max(0.0, clip.sourceIn - length);
    // The cut at the file's start shortens the range too: sourceIn 3 with length 5 gives 0 to 3.
    return {first, clip.sourceIn - first};
}

Span place(const Clip &clip, const SourceRange &range, const SubtitleSegment &segment)
{
    const double k = speedFactor(clip);
    const double length = segment.end - segment.start;
    Span span;
    span.duration = length / k;
    span.words = segment.words;
    if (clip.speed >= 0.0) {
        span.start = clip.start + (range.start + segment.start - clip.sourceIn) / k;
        for (SubtitleWord &word : span.words) {
            word.start /= k;
            word.end /= k;
        }
    } else {
        // Reversed, the segment's end is heard first: clip.start 10, sourceIn 8, range.start 2,
        // segment 1 to 3 and k 2 give 10 + (8 - 2 - 3) / 2 = 11.5.
        span.start = clip.start + (clip.sourceIn - range.start - segment.end) / k;
        for (SubtitleWord &word : span.words) {
            // Computed before word.end is overwritten, which it depends on.
            const double start = (length - word.end) / k;
            word.end = (length - word.start) / k;
            word.start = start;
        }
    }
    return span;
}

} // namespace SubtitlePlacement
