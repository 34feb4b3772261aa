#pragma once

// Which frame of a film is shown at a time: the one rule of the preview's
// decoders and frame choice, the export's and tracking's frame source and
// the thumbnails. A frame is shown from its time until the next frame's
// time; the last frame of a film is shown to the end of its clip. A frame's
// time is met a little early, by its `lead`, so that a time that falls
// between the frames of a rate off the timeline's grid (29.97 fps on a 30 fps
// timeline) shows the nearer of them. The lead is just under half the
// interval between the frame and the one before it, and never more than
// just under half a frame interval at the rate the stream's frames come at
// (`rateOf`, not their average, which a pause lowers): the frame that ends a
// pause of a screen recording comes at its time. A frame whose time is not
// after the one before it (equal or swapped times) has no lead, and the one
// before it keeps its turn up to its own time: each is shown, none hidden.
// Knows no decoder.

struct AVStream;

namespace FrameTiming {

// The rate the frames of a film's stream come at, for the lead: the
// stream's base rate (the rate its frames' times are counted at) where it is
// above the average rate, which the pauses of a variable-rate stream (a
// screen recording) lower; else the average. 0 when the stream tells
// neither. A GIF's pictures keep their average rate (engine/decoding/GifLoop.h).
double rateOf(const AVStream *stream);

// The most a frame is shown early at the stream rate `rate` (0 or less:
// 30 fps): just under half a frame interval.
double lead(double rate);
// How much earlier than its time `pts` the frame is shown when the frame
// before it is at `previousPts` (NaN: not known, which leads by
// `lead(rate)`): just under half their interval, at most `lead(rate)`; none
// when `pts` is not after `previousPts`.
double lead(double previousPts, double pts, double rate);

// When the turn of the frame at `pts` ends, the next frame being at
// `nextPts` (+infinity: it is the film's last frame; NaN: not known, the next
// one is then taken to follow a frame interval later): the next frame's time
// less its lead, never before `pts` itself.
double turnEnd(double pts, double nextPts, double rate);

// When the turn of the frame at `pts` begins, the frame before it being at
// `previousPts`: where that one's turn ends (`turnEnd`). NaN: that frame is
// not known, the turn begins `lead(rate)` early; minus infinity: the frame is
// the film's first, shown at every time before it too.
double turnStart(double previousPts, double pts, double rate);

// Whether the frame at `pts`, which follows the frame at `previousPts`,
// comes after the one shown at `time`: its turn begins later.
bool after(double previousPts, double pts, double time, double rate);

// Whether the frame at `pts` is shown at `time`: the frame before it is at
// `previousPts`, the one after it at `nextPts` (as in `lead` and `turnEnd`).
bool shows(double previousPts, double pts, double nextPts, double time, double rate);

} // namespace FrameTiming
