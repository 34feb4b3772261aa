#pragma once

// One mask of a clip's picture: a rectangle or ellipse with keyed geometry
// and a soft edge. Evaluating it for a frame is the render loop's job.

#include "model/AnimatableProperty.h"

#include <QJsonObject>

struct ClipMask
{
    int shape = 0; // 0 rectangle, 1 ellipse
    bool inverted = false;
    bool constrainProportions = true;
    AnimatableProperty centerX{0.0};
    AnimatableProperty centerY{0.0};
    AnimatableProperty sizeX{200.0};
    AnimatableProperty sizeY{200.0};
    AnimatableProperty rotation{0.0};
    AnimatableProperty feather{0.0};

    QJsonObject toJson() const;
    void fromJson(const QJsonObject &json);

    bool operator==(const ClipMask &) const = default;
};
