#pragma once

class BenchRunner;

// The GL frame compositor on full-frame 1080p 4:2:0 layers, with and without
// a blur on every layer, against the texture uploads of the same planes.
// Needs a QGuiApplication; skipped when no OpenGL context can be made.
void addCompositorBench(BenchRunner &runner);
