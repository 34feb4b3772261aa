#include "panels/ShaderParameters.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

std::vector<std::pair<QString, double>> declaredShaderParameters(const QString &path, ShaderParameterValue which)
{
    std::vector<std::pair<QString, double>> parameters;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return parameters;

    if (path.endsWith(QLatin1String("manifest.json"))) {
        const QJsonArray list = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("parameters")).toArray();
        const QLatin1String key = which == ShaderParameterValue::Minimum ? QLatin1String("min") : QLatin1String("default");
        for (const QJsonValue &entry : list) {
            const QJsonObject object = entry.toObject();
            parameters.emplace_back(object.value(QLatin1String("name")).toString(), object.value(key).toDouble(0.0));
        }
        return parameters;
    }

    // "// @param float <name> <min> <max> <default>"
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const int valuePart = which == ShaderParameterValue::Minimum ? 4 : 6;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.startsWith(QLatin1String("// @param float")))
            continue;
        const QStringList parts = line.split(spaces, Qt::SkipEmptyParts);
        if (parts.size() > 6)
            parameters.emplace_back(parts[3], parts[valuePart].toDouble());
    }
    return parameters;
}
