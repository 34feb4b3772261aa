#pragma once

// Pictures turned into RGBA on their way in: PictureToRgba's conversion of
// decoded 1080p pictures of several depths and chroma layouts (through
// planar RGB) beside the packed RGBA conversion of FFmpeg's scaler that it
// replaces, and a 1080p export of a 10-bit 4:2:2 file beside its 8-bit
// 4:2:0 twin.

class BenchRunner;

void addDepthBench(BenchRunner &runner);
