/*
 * Edits the keys of a clip by (lane, time) pairs, finding each lane's values through
 * KeyframeLanes::property. movedKeys returns a changed copy, so a drag can start from the same
 * state each time, while removeKeys and pastedKeys write into the clip they are given. After a
 * move, shiftedSelection must get the same delta and the clip's duration, or the selection no
 * longer names the moved keys.
 */
#include "timeline/KeyframeEdits.h"

#include "model/Clip.h"
#include "timeline/KeyframeLanes.h"
#include "timeline/TimelineSnapping.h"

#include <algorithm>
#include <map>

namespace KeyframeEdits {

namespace {

// The lane dragged along with this one under uniform scale, or -1.
int scalePartner(int lane)
{
    if (lane == KeyframeLanes::scaleXLane)
        return KeyframeLanes::scaleYLane;
    if (lane == KeyframeLanes::scaleYLane)
        return KeyframeLanes::scaleXLane;
    return -1;
}

bool hasKey(const AnimatableProperty *p, double t) { return p && p->keyframes.contains(t); }

} // namespace

double clampToClip(double t, double duration)
{
    // A negative duration counts as 0, because std::clamp requires its lower bound not to exceed
    // the upper one.
    return std::clamp(t, 0.0, std::max(0.0, duration));
}

Clip movedKeys(const Clip &start, const KeySelection &selection, double delta, bool uniformScale)
{
    // Every key that moves, found in the start state, with its value; a key
    // reached both by its own selection and as a scale partner moves once.
    std::map<KeyRef, double> moving;
    for (const KeyRef &key : selection) {
        const AnimatableProperty *p = KeyframeLanes::property(&start, key.first);
        if (!hasKey(p, key.second))
            continue;
        moving.emplace(key, p->keyframes.value(key.second));
        const int partner = uniformScale ? scalePartner(key.first) : -1;
        // A partner of -1 names no lane, so property returns null and hasKey answers false.
        const AnimatableProperty *q = KeyframeLanes::property(&start, partner);
        if (hasKey(q, key.second))
            moving.emplace(KeyRef{partner, key.second}, q->keyframes.value(key.second));
    }

    Clip out = start;
    // Removing everything first matters when keys follow each other. With keys at 1 and 2 moved by
    // 1, handling them one at a time would overwrite the key at 2 and then remove it, leaving one
    // key instead of two. The pointers cannot be null, as out has the same lanes as start.
    for (const auto &[key, value] : moving)
        KeyframeLanes::property(&out, key.first)->keyframes.remove(key.second);
    for (const auto &[key, value] : moving)
        KeyframeLanes::property(&out, key.first)->keyframes.insert(clampToClip(key.second + delta, start.duration),
                                                                   value);
    return out;
}

KeySelection shiftedSelection(const KeySelection &selection, double delta, double duration)
{
    KeySelection out;
    for (const KeyRef &key : selection)
        out.insert({key.first, clampToClip(key.second + delta, duration)});
    return out;
}

void removeKeys(Clip &clip, const KeySelection &selection)
{
    for (const KeyRef &key : selection)
        if (AnimatableProperty *p = KeyframeLanes::property(&clip, key.first))
            p->keyframes.remove(key.second);
}

std::vector<KeyframeClipboardEntry> copiedKeys(const Clip &clip, const KeySelection &selection)
{
    // The earliest time is taken over the whole selection, including keys that no longer exist. If
    // 2 is gone and 3 and 5 remain, the entries get 1 and 3.
    double base = 1e9;
    for (const KeyRef &key : selection)
        base = std::min(base, key.second);
    std::vector<KeyframeClipboardEntry> entries;
    for (const KeyRef &key : selection) {
        const AnimatableProperty *p = KeyframeLanes::property(&clip, key.first);
        if (hasKey(p, key.second))
            entries.push_back({key.first, key.second - base, p->keyframes.value(key.second)});
    }
    return entries;
}

KeySelection pastedKeys(Clip &clip, const std::vector<KeyframeClipboardEntry> &entries, double base)
{
    KeySelection written;
    for (const KeyframeClipboardEntry &entry : entries) {
        AnimatableProperty *p = KeyframeLanes::property(&clip, entry.lane);
        if (!p)
            continue;
        // Times past the end pile up on it: offsets 0, 3 and 5 from base 8 in a clip of 10 land on
        // 8, 10 and 10, and within one lane the last value stays.
        const double t = clampToClip(base + entry.relativeTime, clip.duration);
        p->animated = true;
        p->keyframes.insert(t, entry.value);
        written.insert({entry.lane, t});
    }
    return written;
}

double snappedToKeys(const Clip &clip, double t, double threshold)
{
    const std::set<double> times = clip.keyframeTimes();
    return snapTime(t, threshold, std::vector<double>(times.begin(), times.end()));
}

} // namespace KeyframeEdits
