#pragma once

// Generated text media that the main window makes itself (Add Text, edited
// texts, pasted lyrics, SubRip imports, automatic subtitles): their names,
// their registration in the model and the shared caption style.

#include <QString>

class TimelineModel;
struct Clip;
struct TextProperties;

namespace TextMedia {

// Registers the text medium of `props` (its path tagged with `uid` when that
// is not empty) for `duration` seconds, marks it as text without sound and
// names it by `namePrefix`. An existing record of the same path is reused and
// renamed. -1 when the media ids are used up.
int registerText(TimelineModel &model, const TextProperties &props, const QString &uid, double duration,
                 const QString &namePrefix);

// A video clip of the medium on `trackIndex`, played from its start; its id
// is left for the caller to draw.
Clip clipOf(int mediaId, int trackIndex, double start, double duration, bool selected);

// The caption style of pasted lyrics and of SubRip texts without a text clip
// to copy from: white, outlined black at width 4, centred, at three quarters
// of the picture height.
TextProperties captionStyle(const QString &text, int fontSize, int projectHeight);

} // namespace TextMedia
