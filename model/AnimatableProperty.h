#pragma once

// A keyframeable number: a static value plus optional keys in clip-local
// seconds, evaluated with linear interpolation. Holds no knowledge of the clip
// it belongs to; callers convert timeline time to clip-local time.

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>

class AnimatableProperty
{
public:
    AnimatableProperty() = default;
    AnimatableProperty(double v) : value(v) {} // NOLINT: records are built from plain numbers

    double value = 0.0;
    bool animated = false;
    QMap<double, double> keyframes;

    // The value at a clip-local time; the static value unless animated with keys.
    double valueAt(double localTime) const;

    // Moves every key from t to t - delta, whether animated or not.
    void shiftKeyframes(double delta);

    QJsonObject toJson() const;
    // A key whose time or value is not a finite number is left out; a base
    // that is not a finite number gives defaultBase.
    void fromJson(const QJsonObject &json, double defaultBase);
    // A property read from a JSON value; anything but an object reads as
    // the static default.
    static AnimatableProperty read(const QJsonValue &json, double defaultBase);

    // Brings the base and every key's value within +-valueLimit and leaves
    // out the keys more than timeLimit from 0; true when anything changed.
    bool bound(double valueLimit, double timeLimit);

    // Key names in the JSON form: six decimals, independent of the locale.
    static QString timeKey(double time);

    bool operator==(const AnimatableProperty &) const = default;
};
