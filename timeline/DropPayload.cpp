#include "timeline/DropPayload.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

namespace DropPayload {

Payload parse(const QString &text)
{
    const std::pair<const QString *, Kind> prefixes[] = {
        {&mediaIdsPrefix, Kind::MediaIds},     {&effectPrefix, Kind::Effect},
        {&shaderPrefix, Kind::Shader},         {&transitionPrefix, Kind::Transition},
        {&transitionShaderPrefix, Kind::TransitionShader}, {&presetPrefix, Kind::Preset},
    };
    for (const auto &[prefix, kind] : prefixes)
        if (text.startsWith(*prefix))
            return {kind, text.mid(prefix->size())};
    return {};
}

std::vector<int> mediaIds(const QString &argument)
{
    std::vector<int> ids;
    const QStringList parts = argument.split(QLatin1Char(','));
    for (const QString &part : parts)
        ids.push_back(part.toInt());
    return ids;
}

int effectType(const QString &key)
{
    if (key == QLatin1String("Blur"))
        return 1;
    if (key == QLatin1String("Pixelate"))
        return 2;
    if (key == QLatin1String("Warp"))
        return 9;
    return 0;
}

int transitionType(const QString &key)
{
    if (key == QLatin1String("Crossfade"))
        return 1;
    if (key == QLatin1String("DipToBlack"))
        return 2;
    return 0;
}

QMap<QString, AnimatableProperty> shaderParameters(const QString &path)
{
    QMap<QString, AnimatableProperty> params;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return params;

    if (path.endsWith(QLatin1String("manifest.json"))) {
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        if (!root.value(QLatin1String("parameters")).isArray())
            return params;
        const QJsonArray list = root.value(QLatin1String("parameters")).toArray();
        for (const QJsonValue &v : list) {
            if (!v.isObject())
                continue;
            const QJsonObject p = v.toObject();
            params[p.value(QLatin1String("name")).toString()] =
                AnimatableProperty(p.value(QLatin1String("default")).toDouble(0.0));
        }
        return params;
    }

    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.startsWith(QLatin1String("// @param float")))
            continue;
        const QStringList tokens = line.split(spaces, Qt::SkipEmptyParts);
        if (tokens.size() >= 7)
            params[tokens[3]] = AnimatableProperty(tokens[6].toDouble());
    }
    return params;
}

} // namespace DropPayload
