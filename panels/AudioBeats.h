#pragma once

// The beats the project's audio plays, on the timeline: read from the analysis
// stored in the media records, never waiting for it. Pure functions.

#include <vector>

class TimelineModel;

// One candidate beat: its timeline time and the low-band level of its medium there.
struct BeatSample
{
    double time = 0.0;
    float strength = 0.0f;
};

// The beats of every audio clip whose medium is analysed, each at the timeline
// time its clip plays it (a reversed clip plays its range downward from its
// in-point), sorted by time. Clips without analysis give none.
std::vector<BeatSample> playedBeats(const TimelineModel &model);

// The beats at positions 0, n, 2n, ... of a sorted list (n below 1 counts as 1).
std::vector<double> everyNthBeat(const std::vector<BeatSample> &sorted, int n);

// The strongest beat of each group of beats closer than `gap` to the group's
// first beat (the earliest wins a tie), in time order.
std::vector<double> distinctBeats(const std::vector<BeatSample> &sorted, double gap);
