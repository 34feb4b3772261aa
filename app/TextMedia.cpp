/*
 * Registers generated text as media records and builds the clips that show them. A caller passes
 * properties to `registerText`, checks the id for -1 and gives it to `clipOf`, which does not
 * touch the model.
 */
#include "app/TextMedia.h"

#include "model/GeneratedMediaPath.h"
#include "model/TextCuts.h"
#include "model/TextProperties.h"
#include "model/TimelineModel.h"

namespace TextMedia {

int registerText(TimelineModel &model, const TextProperties &props, const QString &uid, double duration,
                 const QString &namePrefix)
{
    const int id = model.addMedia(GeneratedMediaPath::forText(props, uid), duration);
    MediaItem *item = model.mediaById(id);
    // Looking the record up also catches a failed addMedia, before any field is written.
    if (!item)
        return -1;
    item->isText = true;
    // Written on every call, so a reused record takes over the new properties.
    item->textProperties = props;
    item->isImage = false;
    // A picture without sound: nothing waits for its audio.
    item->hasAudio = false;
    item->name = TextCuts::mediumName(namePrefix, props.text);
    return id;
}

Clip clipOf(int mediaId, int trackIndex, double start, double duration, bool selected)
{
    Clip clip;
    clip.mediaId = mediaId;
    clip.trackType = 0;
    clip.trackIndex = trackIndex;
    clip.start = start;
    clip.sourceIn = 0.0;
    clip.duration = duration;
    clip.selected = selected;
    return clip;
}

TextProperties captionStyle(const QString &text, int fontSize, int projectHeight)
{
    TextProperties props;
    props.text = text;
    props.fontSize = fontSize;
    props.color = QColor(255, 255, 255);
    props.outline = true;
    props.outlineColor = QColor(0, 0, 0);
    props.outlineWidth = 4;
    props.align = 1;
    // A fraction of the height, so captions keep their relative place: 1080 gives 810, 720 gives
    // 540.
    props.posY = projectHeight * 0.75;
    return props;
}

} // namespace TextMedia
