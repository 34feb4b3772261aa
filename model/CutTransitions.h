#pragma once

// The two halves of a transition kept together through edits. A transition
// sits on both clips of a cut, as the left clip's out transition and the
// right clip's in transition; an edit that parts the two clips, or that
// brings another clip up against one of them, leaves halves that belong to
// no cut. These pure helpers find such halves and clear them, keeping what
// they cleared so that an undo puts it back. They never add a transition.

#include "model/ClipTransition.h"

#include <vector>

struct Clip;

// Where a clip lies, as the cut rules read it.
struct ClipSpan
{
    int id = -1;
    int trackType = 0;
    int trackIndex = 0;
    double start = 0.0;
    double end = 0.0;
};

// The ends of one clip whose transitions are to go.
struct TransitionEnds
{
    int clipId = -1;
    bool in = false;
    bool out = false;

    bool operator==(const TransitionEnds &) const = default;
};

// The transitions of one clip as they were before some were cleared.
struct SavedTransitions
{
    int clipId = -1;
    ClipTransition in;
    ClipTransition out;
};

std::vector<ClipSpan> clipSpans(const std::vector<Clip> &clips);

// The transitions of `after` that an edit from the clips at `before` leaves
// without a partner, by clip id ascending. Clips meet when one ends where
// the other starts on the same track, within a millisecond. An end of a clip
// that was there before loses its transition when the clips it meets there
// are no longer the same; an end of a clip the edit added keeps its
// transition only where it meets nothing or clips the edit added with the
// same transition facing it (clips pasted together). The clips meeting a
// cleared end lose the halves facing it as well.
std::vector<TransitionEnds> strandedTransitions(const std::vector<ClipSpan> &before, const std::vector<Clip> &after);

// Clears what strandedTransitions finds in `clips`; the transitions of the
// clips it changed as they were, for restoreTransitions.
std::vector<SavedTransitions> clearStrandedTransitions(const std::vector<ClipSpan> &before, std::vector<Clip> &clips);

// Puts saved transitions back, finding the clips by id.
void restoreTransitions(std::vector<Clip> &clips, const std::vector<SavedTransitions> &saved);
