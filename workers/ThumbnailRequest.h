#pragma once

// The queued job of the thumbnail worker, and the source time at which a
// clip's thumbnail is taken.

#include <QString>

struct Clip;

struct ThumbnailRequest
{
    int id = -1;        // media id (bin thumbnail) or clip id (clip thumbnail)
    bool isBin = false;
    QString path;       // file path or generated-media path
    double time = 0.0;  // source seconds from the file's start
    int generation = 0; // project generation, handed back with the result
};

// The source time shown in the middle of the clip: its in-point plus half its
// duration, in the direction and at the rate it plays.
double clipThumbnailTime(const Clip &clip);
