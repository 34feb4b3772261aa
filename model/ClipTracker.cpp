/*
 * Evaluates the keyed tracking values at a given time and converts the tracker to and from JSON.
 */
#include "model/ClipTracker.h"

ClipTracker::Pose ClipTracker::poseAt(double t, bool mirrored) const
{
    // Mirroring reverses the sense of a turn, so a tracked 30 comes back as -30; offsets and scale
    // pass through unchanged.
    const double turn = rotation.valueAt(t);
    return {offsetX.valueAt(t), offsetY.valueAt(t), scale.valueAt(t), mirrored ? -turn : turn};
}

QJsonObject ClipTracker::toJson() const
{
    return {{"en", enabled},
            {"dbg", showBox},
            {"act", action},
            {"tX", offsetX.toJson()},
            {"tY", offsetY.toJson()},
            {"tS", scale.toJson()},
            {"tR", rotation.toJson()}};
}

void ClipTracker::fromJson(const QJsonObject &json)
{
    enabled = json.value("en").toBool(false);
    showBox = json.value("dbg").toBool(false);
    action = json.value("act").toInt(0);
    offsetX = AnimatableProperty::read(json.value("tX"), 0.0);
    offsetY = AnimatableProperty::read(json.value("tY"), 0.0);
    // The neutral scale is 1, unlike the 0 of the other values.
    scale = AnimatableProperty::read(json.value("tS"), 1.0);
    rotation = AnimatableProperty::read(json.value("tR"), 0.0);
}
