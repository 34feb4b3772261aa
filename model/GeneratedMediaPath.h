#pragma once

// The paths of generated media, which carry their whole content:
//   "vorlix://text/"  + Base64 of the compact text-properties JSON
//   "vorlix://color/" + "#aarrggbb"
// each optionally followed by "?uid=..." that only keeps equal paths apart.

#include <QString>

class QColor;
struct TextProperties;

namespace GeneratedMediaPath {

inline const QString textPrefix = QStringLiteral("vorlix://text/");
inline const QString colorPrefix = QStringLiteral("vorlix://color/");

bool isText(const QString &path);
bool isColor(const QString &path);

// The path without its "?..." suffix.
QString withoutSuffix(const QString &path);
// The content after the prefix, without the suffix.
QString content(const QString &path);

QString forText(const TextProperties &props, const QString &uid = QString());
QString forColor(const QColor &colour, const QString &uid = QString());

} // namespace GeneratedMediaPath
