#pragma once

// Pictures turned into RGBA on their way in: PictureToRgba's conversion of
// decoded 1080p and 4K pictures of several depths and chroma layouts, at
// their size and scaled, on one thread and on a thread per core, beside the
// packed RGBA conversion of FFmpeg's scaler (its fast path where it keeps
// the size), and a 1080p export of a 10-bit 4:2:2 file beside its 8-bit
// 4:2:0 twin.

class BenchRunner;

// Both.
void addDepthBench(BenchRunner &runner);
// The conversions alone.
void addRgbaBench(BenchRunner &runner);
