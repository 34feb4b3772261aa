/*
 * Builds and takes apart the paths that hold a generated medium's content in the path text itself.
 */
#include "model/GeneratedMediaPath.h"

#include "model/TextProperties.h"

#include <QColor>

namespace GeneratedMediaPath {

bool isText(const QString &path)
{
    return path.startsWith(textPrefix);
}

bool isColor(const QString &path)
{
    return path.startsWith(colorPrefix);
}

QString withoutSuffix(const QString &path)
{
    // Neither Base64 nor "#aarrggbb" contains a question mark, so the first one starts the suffix:
    // "#ff112233?uid=7" is cut to "#ff112233".
    const qsizetype cut = path.indexOf(QLatin1Char('?'));
    return cut < 0 ? path : path.left(cut);
}

QString content(const QString &path)
{
    const QString bare = withoutSuffix(path);
    if (isText(bare))
        return bare.mid(textPrefix.size());
    if (isColor(bare))
        return bare.mid(colorPrefix.size());
    // A path with neither prefix has no generated content.
    return QString();
}

namespace {
QString withUid(QString path, const QString &uid)
{
    if (!uid.isEmpty())
        path += QStringLiteral("?uid=") + uid;
    return path;
}
} // namespace

QString forText(const TextProperties &props, const QString &uid)
{
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
    return withUid(textPrefix + QString::fromLatin1(props.toBase64Payload()), uid);
}

QString forColor(const QColor &colour, const QString &uid)
{
    return withUid(colorPrefix + colour.name(QColor::HexArgb), uid);
}

} // namespace GeneratedMediaPath
