#pragma once

// One key in the keyframe lanes' own clipboard: its lane index, its time
// after the earliest copied key, and its value.

struct KeyframeClipboardEntry
{
    int lane = 0;
    double relativeTime = 0.0;
    double value = 0.0;

    bool operator==(const KeyframeClipboardEntry &) const = default;
};
