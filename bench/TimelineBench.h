#pragma once

class BenchRunner;

// The timeline widget on projects of 1 000 and 10 000 clips: one full paint
// of a 1400x600 view at several zoom levels, the paint after a zoom step and
// after a live edit, and hover moves over a dense stack of clips; beside
// QPainter filling as many plain rectangles and a hover scan without index.
// Needs a QApplication; skipped without one.
void addTimelineBench(BenchRunner &runner);
