/*
 * Converts a mask to and from JSON under short keys. Both methods must use the same key for a
 * field, or its value is lost on loading.
 */
#include "model/ClipMask.h"

QJsonObject ClipMask::toJson() const
{
    return {{"type", shape},
            {"inv", inverted},
            {"cProp", constrainProportions},
            {"cX", centerX.toJson()},
            {"cY", centerY.toJson()},
            {"sX", sizeX.toJson()},
            {"sY", sizeY.toJson()},
            {"rot", rotation.toJson()},
            {"fth", feather.toJson()}};
}

// The fallbacks repeat the member defaults, such as 200 for both sizes, so an absent shape or flag
// reads as in a new mask.
void ClipMask::fromJson(const QJsonObject &json)
{
    shape = json.value("type").toInt(0);
    inverted = json.value("inv").toBool(false);
    constrainProportions = json.value("cProp").toBool(true);
    centerX = AnimatableProperty::read(json.value("cX"), 0.0);
    centerY = AnimatableProperty::read(json.value("cY"), 0.0);
    sizeX = AnimatableProperty::read(json.value("sX"), 200.0);
    sizeY = AnimatableProperty::read(json.value("sY"), 200.0);
    rotation = AnimatableProperty::read(json.value("rot"), 0.0);
    feather = AnimatableProperty::read(json.value("fth"), 0.0);
}
