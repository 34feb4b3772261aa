#pragma once

// Object tracking of a clip: the tracked offset, scale and rotation as keyed
// values plus how they are applied. The tracking itself runs elsewhere.

#include "model/AnimatableProperty.h"

#include <QJsonObject>

struct ClipTracker
{
    bool enabled = false;
    bool showBox = false;
    int action = 0; // 0 none, 1 centre the object
    AnimatableProperty offsetX{0.0};
    AnimatableProperty offsetY{0.0};
    AnimatableProperty scale{1.0};
    AnimatableProperty rotation{0.0};

    QJsonObject toJson() const;
    void fromJson(const QJsonObject &json);

    bool operator==(const ClipTracker &) const = default;
};
