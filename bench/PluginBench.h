#pragma once

class BenchRunner;

// The VST host's cost per block against calling the module directly.
void addPluginBench(BenchRunner &runner);
