#pragma once

// Builds large synthetic projects for the benchmarks.

class TimelineModel;

namespace ProjectBuilder {

// `clipCount` clips over four video and two audio rows, each with keyed
// transform values, a mask and two effects.
void fill(TimelineModel &model, int clipCount);

} // namespace ProjectBuilder
