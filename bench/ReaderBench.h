#pragma once

// Reader benchmarks: ClipAudioReader reading a generated 10-minute AAC file
// from start to end beside a bare libavcodec + libswresample loop, and
// ClipFrameSource delivering every frame of a generated 1080p30 H.264 file
// beside the ffmpeg tool decoding the same file, and 32 KB reads of files in
// the page cache by 8 readers side by side, through ff::InputFile and by
// pread. `parts` ("audio", "video", "cache") picks some; empty runs all.

#include <QStringList>

class BenchRunner;

void addReaderBench(BenchRunner &runner, const QStringList &parts = {});
