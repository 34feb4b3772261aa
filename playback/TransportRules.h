#pragma once

// The arithmetic of the transport: where seeks, frame steps, arrow-key steps
// and keyframe jumps land, when Play rewinds first, and the time label's
// text. Pure functions; the main window carries them out.

#include <QString>

#include <optional>

class TimelineModel;

namespace TransportRules {

// Every seek lands in [0, duration + 1].
double clampSeek(double time, double duration);

// The project frame rate used for stepping and the label: 30 below 1 fps.
double stepRate(double fps);

// One frame forwards (+1) or backwards (-1), on the frame grid.
double frameStep(double playhead, int direction, double fps, double duration);

// An arrow key's step: one frame, held keys 2 frames forwards and 4 back.
double arrowStep(double playhead, int direction, bool isRepeat, double fps, double duration);

// Play at (or just before) the end starts from the beginning.
bool rewindsBeforePlay(double playhead, double duration);

// "mm:ss.ff" of the playhead at the project frame rate.
QString timecode(double playhead, double fps);

// The nearest key time of the selected clips, as timeline time, more than
// 0.001 s after (forward) or before the playhead; none when there is none.
std::optional<double> keyframeJump(const TimelineModel &model, double playhead, bool forward);

} // namespace TransportRules
