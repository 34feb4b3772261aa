#pragma once

// One timed word of a text clip, in seconds from the start of that clip.

#include <QString>

struct SubtitleWord
{
    QString word;
    double start = 0.0;
    double end = 0.0;

    bool operator==(const SubtitleWord &) const = default;
};
