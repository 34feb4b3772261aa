#pragma once

// The transition at one end of a clip. Says what kind it is and how long;
// drawing it is the compositor's job.

#include <QString>

struct ClipTransition
{
    int type = 0; // 0 none, 1 crossfade, 2 dip to black, 3 custom transition shader
    QString shaderPath;
    double duration = 1.0;

    bool operator==(const ClipTransition &) const = default;
};
