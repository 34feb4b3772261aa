#pragma once

// A hardware decoder's pictures on the preview's road: NV12 and P010, as the
// transfer to memory gives them, made into the preview's frame on the
// decoder's thread (FrameMaker) and drawn by the compositor, at 1080p and 4K,
// each beside a software decoder's 4:2:0 picture of the same depth and size
// (the peer) and beside their conversion to RGBA on that thread
// (PictureToRgba, what the decoder did with them before).

class BenchRunner;

void addHardwareBench(BenchRunner &runner);
