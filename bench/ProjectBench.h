#pragma once

class BenchRunner;

// The project as a file through the main window: opening and showing a
// 10 000-clip project and saving it, beside a bare QJsonDocument parse and
// serialise of the same file; and the import of 50 files, per file and the
// longest stall of the GUI thread, beside FFmpeg's bare probe of each file.
void addProjectBench(BenchRunner &runner);

// The GUI thread's share of one autosave of a 10 000-clip project in the
// main window, beside the whole write on the calling thread.
void addAutosaveBench(BenchRunner &runner);
