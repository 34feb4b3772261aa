#pragma once

// Start-up benchmark: the time from starting the process to the first paint
// of the editor window, beside a bare QApplication + QMainWindow start-up.
// Both run as child processes of this benchmark program, in the editor
// program's folder, where its window icon lies.

class BenchRunner;

void addStartupBench(BenchRunner &runner);

// The child's side: when the arguments ask for a start-up case, runs it,
// writes a mark on standard output at the first paint, quits, and returns
// true with the exit code in `exitCode`.
bool runStartupChild(int argc, char **argv, int &exitCode);
