/*
 * Turns a text clip's look into a JSON file and back, and picks the path a preset is saved under.
 * Reading goes from a size-limited file through the JSON parser into the record, where numbers are
 * brought into range before a clip can receive them. Choosing a save path reads presets already
 * stored, because the name inside a file decides whether it may be replaced.
 */
#include "timeline/TextPresetFile.h"

#include "engine/files/BoundedFile.h"
#include "model/Clip.h"
#include "timeline/LibraryFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Key times count from the clip's start: a key before it belongs to no clip
// the preset makes and is left out.
AnimatableProperty clampedProperty(const QJsonValue &json, double defaultBase, double minimum, double maximum)
{
    AnimatableProperty p = AnimatableProperty::read(json, defaultBase);
    p.value = std::clamp(p.value, minimum, maximum);
    p.keyframes.removeIf([](const auto &key) { return key.key() < 0.0; });
    // Iterating the map yields the key values by reference, so they are clamped in place and their
    // times stay as they are.
    for (double &value : p.keyframes)
        value = std::clamp(value, minimum, maximum);
    return p;
}

} // namespace

// Whole properties are copied, keys included; name, duration and text properties stay untouched
// and are the caller's to fill.
void TextPreset::takeTransforms(const Clip &clip)
{
    posX = clip.posX;
    posY = clip.posY;
    scaleX = clip.scaleX;
    scaleY = clip.scaleY;
    rotation = clip.rotation;
    opacity = clip.opacity;
}

void TextPreset::giveTransforms(Clip &clip) const
{
    clip.posX = posX;
    clip.posY = posY;
    clip.scaleX = scaleX;
    clip.scaleY = scaleY;
    clip.rotation = rotation;
    clip.opacity = opacity;
}

void TextPreset::fromJson(const QJsonObject &json)
{
    *this = TextPreset();
    name = json.value(QLatin1String("name")).toString();
    const double d = json.value(QLatin1String("duration")).toDouble(5.0);
    // The finite test comes first because a NaN would pass through the clamp unchanged. A stored 0
    // or -3 becomes 5 s, 0.02 becomes 0.1 s.
    duration = std::clamp(std::isfinite(d) && d > 0.0 ? d : 5.0, 0.1, MaximumDuration);
    textProps.fromJson(json.value(QLatin1String("textProps")).toObject());
    // A word ends no earlier than it starts, and none starts before the clip.
    for (SubtitleWord &word : textProps.words) {
        // The start is raised first, so the end is compared with the corrected value: a word from
        // -2 to -1 becomes 0 to 0.
        word.start = std::max(word.start, 0.0);
        word.end = std::max(word.end, word.start);
    }
    const QJsonObject t = json.value(QLatin1String("transforms")).toObject();
    // The ranges of the inspector's transform fields.
    posX = clampedProperty(t.value(QLatin1String("posX")), 0.0, -10000.0, 10000.0);
    posY = clampedProperty(t.value(QLatin1String("posY")), 0.0, -10000.0, 10000.0);
    scaleX = clampedProperty(t.value(QLatin1String("scX")), 1.0, -100.0, 100.0);
    scaleY = clampedProperty(t.value(QLatin1String("scY")), 1.0, -100.0, 100.0);
    rotation = clampedProperty(t.value(QLatin1String("rot")), 0.0, -3600.0, 3600.0);
    opacity = clampedProperty(t.value(QLatin1String("opac")), 1.0, 0.0, 1.0);
}

QJsonObject TextPreset::toJson() const
{
    // These short names are the ones `fromJson` looks up; a name changed on one side only would
    // make that transform load as its default.
    QJsonObject transforms{
        {QStringLiteral("posX"), posX.toJson()},     {QStringLiteral("posY"), posY.toJson()},
        {QStringLiteral("scX"), scaleX.toJson()},    {QStringLiteral("scY"), scaleY.toJson()},
        {QStringLiteral("rot"), rotation.toJson()},  {QStringLiteral("opac"), opacity.toJson()},
    };
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("TextPreset")},
        {QStringLiteral("name"), name},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("textProps"), textProps.toJson()},
        {QStringLiteral("transforms"), transforms},
    };
}

bool TextPreset::read(const QString &path, QString *problem)
{
    // A refused file returns before `fromJson`, so the record keeps what it held. On success
    // *problem is emptied, which clears a message left from an earlier call.
    const BoundedFile file = BoundedFile::read(path, MaximumFileSize);
    if (problem)
        *problem = file.problem.isEmpty() ? QString() : QStringLiteral("Text preset refused: ") + file.problem;
    if (!file.ok)
        return false;
    fromJson(QJsonDocument::fromJson(file.bytes).object());
    return true;
}

bool TextPreset::write(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QJsonDocument(toJson()).toJson(QJsonDocument::Indented)) >= 0;
}

QString textPresetFileName(const QString &name)
{
    static const QRegularExpression other(QStringLiteral("[^a-zA-Z0-9_-]"));
    // "My title!" becomes "My_title_.kvtext", and so does "My title?".
    return QString(name).replace(other, QStringLiteral("_")) + QStringLiteral(".kvtext");
}

QStringList textPresetFolders()
{
    return LibraryFolders::subFolders(QStringLiteral("presets"));
}

QString textPresetSavePath(const QString &name)
{
    const QStringList folders = textPresetFolders();
    // Relies on the search order ending with the per-user folder.
    const QString userFolder = folders.last();
    const QString plain = textPresetFileName(name);
    const QString stem = plain.chopped(int(qstrlen(".kvtext")));
    // If the user's folder holds "A_.kvtext" with the stored name "A?", saving "A!" moves on to
    // "A__2.kvtext".
    for (int n = 1;; ++n) {
        const QString fileName = n == 1 ? plain : stem + QStringLiteral("_%1.kvtext").arg(n);
        bool usable = true;
        for (const QString &folder : folders) {
            const QString path = folder + QLatin1Char('/') + fileName;
            if (!QFileInfo::exists(path))
                continue;
            if (folder != userFolder) {
                usable = false; // it would hide the saved file
                break;
            }
            TextPreset stored;
            // An existing file that `read` refuses counts as taken, so the next number is tried
            // instead of replacing it.
            usable = stored.read(path) && stored.name == name;
        }
        if (usable)
            return userFolder + QLatin1Char('/') + fileName;
    }
}
