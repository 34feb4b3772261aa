#pragma once

// Reader benchmarks: ClipAudioReader reading a generated 10-minute AAC file
// from start to end beside a bare libavcodec + libswresample loop, and
// ClipFrameSource delivering every frame of a generated 1080p30 H.264 file
// beside the ffmpeg tool decoding the same file.

class BenchRunner;

void addReaderBench(BenchRunner &runner);
