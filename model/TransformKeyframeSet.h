#pragma once

// The eight transform properties of one clip, found again by clip id: the
// unit the transform and keyframe commands keep before and after an edit.

#include "model/AnimatableProperty.h"

struct TransformKeyframeSet
{
    int clipId = -1;
    AnimatableProperty posX, posY, scaleX, scaleY, autoScale, rotation, opacity, borderRadius;

    bool operator==(const TransformKeyframeSet &) const = default;
};
