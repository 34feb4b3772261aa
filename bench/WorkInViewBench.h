#pragma once

// A project whose media keep the background workers busy (two long sound
// files, HEVC, AV1, VP9 and 2560x1600 videos that get proxies) with clips in
// view and clips far on: the time from opening it in the main window to every
// clip thumbnail in view drawn, beside the ffmpeg tool extracting the same
// pictures one after another with nothing else running.

class BenchRunner;

void addWorkInViewBench(BenchRunner &runner);
