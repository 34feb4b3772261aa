#pragma once

// Playback in the real main window on a 1080p30 H.264 timeline of counter
// clips with a cut every 2 s: late and dropped frames over 20 s with one and
// three layers and the CPU time per second of playback beside decoding alone;
// the same with each tick's composition at the preview's size timed; and the
// latency of precise seeks and of a scrub beside the decoder's own seek.

class BenchRunner;

void addPlaybackBench(BenchRunner &runner);
