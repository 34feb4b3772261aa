#pragma once

// Precise seeks of a paused VideoDecoder in files whose pictures after a key
// frame come late or far apart: periodic intra refresh (recovery points, no
// key frames), a 10 s GOP and open GOPs, at 1080p and 4K, each beside
// libavcodec seeking straight to the nearest point it can start from (the
// key frame or recovery point from which the target's frame decodes) and
// decoding to the target, with as many threads, in the same run.

#include <QStringList>

class BenchRunner;

// `parts`: "1080p" and/or "4k"; empty, both.
void addSeekBench(BenchRunner &runner, const QStringList &parts);
