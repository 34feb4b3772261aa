/*
 * Maps a transition to and from a small JSON object, with absent keys reading as the defaults.
 */
#include "model/ClipTransition.h"

QJsonObject ClipTransition::toJson() const
{
    return {{"type", type}, {"shPath", shaderPath}, {"dur", duration}};
}

void ClipTransition::fromJson(const QJsonObject &json)
{
    type = json.value("type").toInt(0);
    shaderPath = json.value("shPath").toString();
    duration = json.value("dur").toDouble(1.0);
}
