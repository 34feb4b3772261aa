#pragma once

// Export benchmarks: one 1080p30 H.264 clip exported to MP4 beside ffmpeg
// transcoding it with the same encoder settings, and a 16 s timeline of three
// 1080p clips with two crossfades exported on the GPU and on the software
// path beside ffmpeg's xfade and melt (skipped when not installed), with the
// decode, compose and encode split per frame of each path, and the encoder
// alone on the same pictures; a 4K clip in a 1080p project and a 1080p clip
// shown at 90 %, exported on both paths beside ffmpeg scaling (and padding)
// it with the same settings; on request a 10-minute export with the
// process's peak memory.

#include <QStringList>

class BenchRunner;

// `parts` picks cases ("conversion", "clip", "timeline", "grid", "scaled", and "long",
// which runs only when named); empty runs all but "long".
void addExportBench(BenchRunner &runner, const QStringList &parts);
