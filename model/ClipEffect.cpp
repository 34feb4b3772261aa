/*
 * Gives each newly constructed effect its identity and default parameter values, and converts
 * effects to and from JSON. A file-local key table ties a position in params to its JSON name;
 * writing and reading both walk it, so they agree on every fixed parameter. Reading replaces all
 * stored values but leaves the identity as it was.
 */
#include "model/ClipEffect.h"

#include <atomic>

namespace {

// Incremented before use, so the first effect gets 1 and 0 stays free. Being atomic, it gives
// different numbers to effects built on different threads.
std::atomic<std::uint64_t> lastIdentity{0};

// Ordered like Param and paramDefaults: "sim" at position 3 belongs to Similarity, whose default
// is 0.4. Reordering one of them alone would load saved values into the wrong parameters.
const char *const paramKeys[ClipEffect::ParamCount] = {
    "cR", "cG", "cB", "sim", "smo", "spl", "rad", "pxs",
    "ccB", "ccC", "ccS", "ccTemp", "ccTint",
    "cpTLx", "cpTLy", "cpTRx", "cpTRy", "cpBLx", "cpBLy", "cpBRx", "cpBRy"};

} // namespace

ClipEffect::ClipEffect()
{
    identity.value = ++lastIdentity;
    for (int i = 0; i < ParamCount; ++i)
        params[i] = AnimatableProperty(paramDefaults[i]);
}

QJsonObject ClipEffect::toJson() const
{
    QJsonObject json{{"type", type}, {"enabled", enabled}, {"shPath", shaderPath}, {"wStl", warpStyle},
                     {"wAmt", warpAmount.toJson()}};
    // The plugin fields are left out when empty; fromJson turns a missing key back into an empty
    // value.
    if (!vst3Path.isEmpty())
        json.insert("vst3Path", vst3Path);
    if (!nativePath.isEmpty())
        json.insert("nativePath", nativePath);
    if (!vst3State.isEmpty())
        json.insert("vst3State", QString::fromLatin1(vst3State.toBase64()));

    QJsonObject custom;
    for (auto it = customProps.cbegin(); it != customProps.cend(); ++it)
        custom.insert(it.key(), it.value().toJson());
    json.insert("cP", custom);

    QJsonObject images;
    for (auto it = imageParams.cbegin(); it != imageParams.cend(); ++it)
        images.insert(it.key(), it.value());
    json.insert("iP", images);

    for (int i = 0; i < ParamCount; ++i)
        json.insert(QLatin1String(paramKeys[i]), params[i].toJson());
    return json;
}

void ClipEffect::fromJson(const QJsonObject &json)
{
    type = json.value("type").toInt(0);
    enabled = json.value("enabled").toBool(true);
    shaderPath = json.value("shPath").toString();
    vst3Path = json.value("vst3Path").toString();
    nativePath = json.value("nativePath").toString();
    vst3State = QByteArray::fromBase64(json.value("vst3State").toString().toLatin1());

    customProps.clear();
    const QJsonObject custom = json.value("cP").toObject();
    for (auto it = custom.constBegin(); it != custom.constEnd(); ++it)
        customProps.insert(it.key(), AnimatableProperty::read(it.value(), 0.0));

    imageParams.clear();
    const QJsonObject images = json.value("iP").toObject();
    for (auto it = images.constBegin(); it != images.constEnd(); ++it)
        imageParams.insert(it.key(), it.value().toInt(0));

    for (int i = 0; i < ParamCount; ++i)
        params[i] = AnimatableProperty::read(json.value(QLatin1String(paramKeys[i])), paramDefaults[i]);
    warpStyle = json.value("wStl").toInt(0);
    warpAmount = AnimatableProperty::read(json.value("wAmt"), 0.0);
}
