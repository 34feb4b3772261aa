#pragma once

// The arithmetic of mixes, shared by whoever builds layers and whoever draws
// them: where a mix between two pictures of a track runs, how far it is at a
// time, the weights of the pictures of one mix (summing to 1 however many
// follow each other), which layers of a list make one mix, and what a layer
// brings to the picture. Pure: knows no project model and draws nothing.

#include <cstddef>
#include <vector>

struct RenderLayer;

namespace LayerMix {

// Where a mix runs from one picture to the next on the timeline: its
// progress is 0 before `from`, 1 from `from + length` on and linear between;
// a length of 0 is a cut at `from`.
struct Join
{
    double from = 0.0;
    double length = 0.0;
};

// A crossfade over a cut: each side gives the length of the crossfade it
// carries, 0 for a side that carries none. Both pictures are there only
// over the shorter one, centred on the cut, so the mix runs over that; a
// crossfade carried by one side alone is a cut.
Join crossfade(double cut, double outgoingLength, double incomingLength);

// Two clips that overlap: the later one comes in over the overlap.
Join overlap(double laterStart, double overlapLength);

// The progress of `join` at timeline time `time`, 0 to 1.
double progress(const Join &join, double time);

// The weights of the pictures of one mix, first to last, from the progress
// of each join between two of them (one fewer than the pictures): each
// join lays its later picture over the mix of those before it, so the
// weights sum to 1. No progress at all: one picture of weight 1.
std::vector<double> weights(const std::vector<double> &progress);

// One past the last layer of the mix that begins at `first`: the layers
// that follow it with its non-zero mix group; first + 1 for a layer drawn
// on its own.
std::size_t runEnd(const std::vector<RenderLayer> &layers, std::size_t first);

// What a layer brings to the picture: its opacity by its weight in its mix.
float strength(const RenderLayer &layer);

} // namespace LayerMix
