#pragma once

// Footage as phones record it, played in the real main window: a 1080p H.264
// file stored on its side with a display matrix that turns it upright, beside
// the same stream without one (the processor time of the turn), and a 4K HEVC
// 10-bit file turned the same way, played from the original, beside the
// ffmpeg tool and the decoder alone decoding it.

#include <QStringList>

class BenchRunner;

// `parts` "hd" and "4k" pick the cases; none: both.
void addPhoneBench(BenchRunner &runner, const QStringList &parts);
