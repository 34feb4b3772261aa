#pragma once

class BenchRunner;

// The audio mixer's real-time factor for 1, 8 and 32 clips.
void addMixerBench(BenchRunner &runner);
