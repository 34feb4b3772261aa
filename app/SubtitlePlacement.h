#pragma once

// Where the speech of a clip is read from, and where its recognised segments
// land on the timeline. A clip plays source time s at timeline time
// start + (s - sourceIn) / k, or start + (sourceIn - s) / k when reversed,
// k being |speed| (1 when nearly 0); segments and their words are mapped by
// the same rule, so a reversed clip's words run backwards in time.

#include "model/SubtitleWord.h"

#include <QList>

struct Clip;
struct SubtitleSegment;

namespace SubtitlePlacement {

// The speed factor k of a clip.
double speedFactor(const Clip &clip);

// The source range the clip plays, never before the file's start.
struct SourceRange
{
    double start = 0.0;
    double duration = 0.0;
};
SourceRange sourceRange(const Clip &clip);

// A segment's text clip span and its words, timed from that span's start.
struct Span
{
    double start = 0.0;
    double duration = 0.0;
    QList<SubtitleWord> words;
};
// `segment` is timed from the start of `range`, which the clip plays.
Span place(const Clip &clip, const SourceRange &range, const SubtitleSegment &segment);

} // namespace SubtitlePlacement
