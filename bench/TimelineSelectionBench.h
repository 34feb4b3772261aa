#pragma once

class BenchRunner;

// The timeline widget with every clip of a project selected (60, 600 and
// 5 000 two-second clips butted on four video tracks; the 60-clip project is
// the peer): one whole mouse drag of the selection (press, ten moves each
// painted, release into one undo step, and its undo), and one paint of a
// 1400x600 view at each of several zoom levels from the lowest to the
// highest. Needs a QApplication; skipped without one.
void addTimelineSelectionBench(BenchRunner &runner);
