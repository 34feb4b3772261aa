#pragma once

// Playback of one film file in the real main window, beside the ffmpeg tool
// decoding the same file alone on the same cores, and beside VideoDecoder
// decoding it as fast as it is taken: frames shown and dropped, the rate
// shown against ffmpeg's decode rate, and the processor time of the
// program's threads by kind (the GUI thread, Mesa's llvmpipe rasteriser,
// the decoding and everything else). Run only when asked for:
//
//     kelvane_bench playfile [PATH] [--cores N] [--rounds R]
//
// PATH: the file to play; without one, a 4 s 3840x2160 60 fps HEVC 10-bit
// clip at about 100 Mb/s is made with libx265 into a temporary folder.
// --cores N: the process (and the ffmpeg it starts) runs on the first N of
// the cores it may use, as `taskset` would pin it. --rounds R: each case is
// run R times and the median round is shown (default 1).

#include <QStringList>

// Pins the process to the first `cores` of the cores it may use, before any
// thread is started, when `arguments` (the program's) ask for "playfile" with
// "--cores N". False when they ask for it and the pinning failed.
bool pinPlayFileCores(int argc, char *argv[]);

// Runs the benchmark with the arguments after "playfile"; the exit status.
int runPlayFileBench(const QStringList &arguments);
