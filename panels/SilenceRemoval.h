#pragma once

// Silence detection on a medium's waveform (100 peak bytes per second of
// source) and the jump cuts that remove the found ranges from a clip and its
// link partners. Pure functions over copies.

#include <vector>

class TimelineModel;
struct Clip;
struct MediaItem;

// A quiet stretch in source seconds of the analysed medium, padding already
// taken off both ends.
struct SilenceRange
{
    double start = 0.0;
    double end = 0.0;
};

struct SilenceCriteria
{
    int level = 5;          // loudest byte that counts as silent
    int minSamples = 50;    // shortest range kept, in hundredths, after padding
    int paddingSamples = 15; // hundredths left at both ends of a range
};

// The silences of the source range that `clip` plays (downward from its
// in-point when reversed), ascending.
std::vector<SilenceRange> detectSilences(const MediaItem &media, const Clip &clip, const SilenceCriteria &criteria);

// Where a source range plays on `clip`: clip-local start and end, in play
// order; the range may lie partly or wholly outside the clip.
void localRange(const Clip &clip, const SilenceRange &range, double &localStart, double &localEnd);

// The pieces that replace `toCut` (the target and its link partners) when
// `ranges` are cut out of `target`'s source: the same play-order offsets on
// every clip, each piece within its own clip's material. With `ripple` each
// clip's pieces close up from its start. New ids come from the model.
std::vector<Clip> silencePieces(TimelineModel &model, const Clip &target, const std::vector<Clip> &toCut,
                                const std::vector<SilenceRange> &ranges, bool ripple);
