#pragma once

class BenchRunner;

// The main window: construction to its first paint beside a bare window with
// the same docks, and the reaction to one undo step on a 10 000-clip project
// beside the step itself.
void addMainWindowBench(BenchRunner &runner);
