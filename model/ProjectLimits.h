#pragma once

// The ranges a project's numbers are kept in: the project reader brings every
// value it reads into them (and says it repaired the file), so that whatever
// is read can be shown, played, exported and saved to a file that reads
// again. Each range holds every value the editor itself makes; where the
// editor has no limit of its own, the range is far beyond any real project.
// Values only; nothing here changes a project.

namespace ProjectLimits {

// Seconds on the timeline: a clip ends at most here (115 days, far past the
// 999,999 s a still clip can be trimmed to). Also the longest medium, fade
// and transition, and the farthest a key lies from its clip's start.
constexpr double maxTime = 1e7;

// A clip's speed, media seconds per timeline second, in magnitude: the
// limits of a rate stretch. A speed below `stillSpeed` in magnitude plays
// at 1 everywhere, and reads as 1.
constexpr double minSpeed = 0.01;
constexpr double maxSpeed = 100.0;
constexpr double stillSpeed = 0.0001;

// A clip's in-point in media seconds, in magnitude: its whole length at the
// fastest speed (a still clip's in-point runs below 0 as its start is
// trimmed out).
constexpr double maxSourceTime = maxTime * maxSpeed;

// Any keyed value (position, scale, rotation, effect and plug-in
// parameters), in magnitude: a hundred times the largest an inspector field
// or the beat animation gives.
constexpr double maxKeyedValue = 1e6;

// The project's canvas and frame rate: the project settings' fields.
constexpr int minCanvasSide = 100;
constexpr int maxCanvasSide = 8192;
constexpr double minProjectFps = 1.0;
constexpr double maxProjectFps = 240.0;

// A medium's picture size in pixels and frame rate, as probing finds them
// (0 x 0 for sound and for pictures that did not load). A frame rate, the
// project's or a medium's, beyond its range reads as the default rate rather
// than the nearest end.
constexpr int maxMediaSide = 65536;
constexpr double minMediaFps = 0.001;
constexpr double maxMediaFps = 100000.0;

} // namespace ProjectLimits
