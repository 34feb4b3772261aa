#pragma once

// Which frame of a film is shown at a time: the one rule of the preview's
// decoders and frame choice, the export's and tracking's frame source and
// the thumbnails. A frame is shown from its time until the next frame's
// time; the last frame of a film is shown to the end of its clip. A frame's
// time is met a little early, by `lead`, so that a time that falls between
// the frames of a rate off the timeline's grid (29.97 fps on a 30 fps
// timeline) shows the nearer of them. Knows no decoder.

namespace FrameTiming {

// How much earlier than its time a frame is shown: just under half a frame
// interval at the stream's frame rate `fps`.
double lead(double fps);

// Whether the frame at `pts` comes after the one shown at `time`: its turn
// begins later.
bool after(double pts, double time, double fps);

// Whether the frame at `pts` is shown at `time`, when the film's next frame
// is at `nextPts`: +infinity when it is the film's last frame, NaN when that
// is not known (the next frame is then taken to follow a frame interval
// later).
bool shows(double pts, double nextPts, double time, double fps);

} // namespace FrameTiming
