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

    // The tracked values at one clip-local time as the picture shows them.
    // The offset is in the picture's own pixels, before the clip's scale,
    // which moves and mirrors it with the picture. The rotation is the one
    // seen on the canvas: tracking measures it in the medium's picture, and
    // a picture mirrored on one axis (`mirrored`) shows it reversed.
    struct Pose
    {
        double offsetX = 0.0;
        double offsetY = 0.0;
        double scale = 1.0;
        double rotation = 0.0; // degrees, clockwise on screen
    };
    Pose poseAt(double t, bool mirrored) const;

    QJsonObject toJson() const;
    void fromJson(const QJsonObject &json);

    bool operator==(const ClipTracker &) const = default;
};
