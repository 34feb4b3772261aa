#pragma once

class BenchRunner;

// The clip inspector on a clip with 8 masks, 10 effects and 1 000 keys on
// every keyframed value: a full refresh and the per-tick playhead
// re-evaluation of playback, each with and without painting the panel,
// beside the same number of plain QDoubleSpinBox fields set and painted.
// Needs a QApplication; skipped without one.
void addInspectorBench(BenchRunner &runner);
