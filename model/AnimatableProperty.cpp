#include "model/AnimatableProperty.h"

#include <algorithm>
#include <cmath>

double AnimatableProperty::valueAt(double t) const
{
    if (!animated || keyframes.isEmpty())
        return value;

    auto after = keyframes.lowerBound(t);
    if (after == keyframes.cbegin())
        return after.value();
    if (after == keyframes.cend())
        return std::prev(after).value();

    auto before = std::prev(after);
    const double ta = before.key(), va = before.value();
    const double tb = after.key(), vb = after.value();
    return va + (vb - va) * ((t - ta) / (tb - ta));
}

void AnimatableProperty::shiftKeyframes(double delta)
{
    if (keyframes.isEmpty())
        return;
    QMap<double, double> shifted;
    for (auto it = keyframes.cbegin(); it != keyframes.cend(); ++it)
        shifted.insert(it.key() - delta, it.value());
    keyframes = std::move(shifted);
}

QString AnimatableProperty::timeKey(double time)
{
    // QString::number always formats in the C locale.
    return QString::number(time, 'f', 6);
}

QJsonObject AnimatableProperty::toJson() const
{
    QJsonObject keys;
    // Ascending order: keys that round to the same name keep the later value.
    for (auto it = keyframes.cbegin(); it != keyframes.cend(); ++it)
        keys.insert(timeKey(it.key()), it.value());

    QJsonObject json;
    json.insert(QStringLiteral("base"), value);
    json.insert(QStringLiteral("kf"), animated);
    json.insert(QStringLiteral("keys"), keys);
    return json;
}

void AnimatableProperty::fromJson(const QJsonObject &json, double defaultBase)
{
    const QJsonValue base = json.value(QStringLiteral("base"));
    value = base.isDouble() && std::isfinite(base.toDouble()) ? base.toDouble() : defaultBase;
    animated = json.value(QStringLiteral("kf")).toBool(false);

    keyframes.clear();
    const QJsonObject keys = json.value(QStringLiteral("keys")).toObject();
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        bool ok = false;
        double time = it.key().toDouble(&ok); // C locale, whatever the user's
        const double keyValue = it.value().toDouble(0.0);
        // "inf", "nan" and times beyond a double ("1e400" reads as infinity
        // and not ok) would break the order of keys or overwrite the key at
        // 0: such a key is left out. Other text counts as time 0.
        if (!std::isfinite(time) || !std::isfinite(keyValue))
            continue;
        if (!ok)
            time = 0.0;
        keyframes.insert(time, keyValue);
    }
}

AnimatableProperty AnimatableProperty::read(const QJsonValue &json, double defaultBase)
{
    AnimatableProperty p;
    p.fromJson(json.toObject(), defaultBase);
    return p;
}

bool AnimatableProperty::bound(double valueLimit, double timeLimit)
{
    const auto within = [valueLimit](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -valueLimit, valueLimit); };
    bool changed = !(within(value) == value);
    value = within(value);
    const qsizetype before = keyframes.size();
    keyframes.removeIf([timeLimit](const auto &key) { return !(std::abs(key.key()) <= timeLimit); });
    changed = changed || keyframes.size() != before;
    for (double &v : keyframes) {
        changed = changed || !(within(v) == v);
        v = within(v);
    }
    return changed;
}
