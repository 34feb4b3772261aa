#pragma once

// Object tracking benchmark: ObjectTracker following a line over a generated
// 5 s clip of a moving textured square at 854x480 (decoding included),
// beside a bare loop of two OpenCV CSRT trackers over the same frames
// decoded beforehand, and the decoding of those frames alone.

class BenchRunner;

void addTrackingBench(BenchRunner &runner);
