#pragma once

// Interlaced footage as a 1080i25 camcorder writes it (H.264, top field
// first), made progressive where its pictures enter (engine/decoding/Deinterlacer),
// beside its progressive twin (the same pictures, one each frame, encoded
// progressive): played in the real main window (dropped frames, processor
// time per second) and exported on the GPU and the software roads (wall time
// of each, and the ratio of the interlaced file's to its twin's).

class BenchRunner;

void addInterlacedBench(BenchRunner &runner);
