#pragma once

// The transition at one end of a clip. Says what kind it is and how long;
// drawing it is the compositor's job.

#include <QJsonObject>
#include <QString>

struct ClipTransition
{
    int type = 0; // 0 none, 1 crossfade, 2 dip to black, 3 custom transition shader
    QString shaderPath;
    double duration = 1.0;

    QJsonObject toJson() const;
    void fromJson(const QJsonObject &json);

    bool operator==(const ClipTransition &) const = default;
};
