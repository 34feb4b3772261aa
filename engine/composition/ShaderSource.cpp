/*
 * Finds out what a custom shader declares and adds the input declarations its text lacks before it
 * is compiled. A path ending in "manifest.json" goes through readPackage, which parses the JSON
 * and checks each named file against the package folder; another path is read as plain text and
 * scanned for "// @param" lines. Both routes build ShaderParam values and pass float ranges
 * through usableRange, so callers get the same guarantees from either. prepareFragmentSource works
 * on text already read: it collects the missing declarations, then finds a place for them behind
 * the leading directives. Nothing is kept between calls, so each one reads its file anew.
 */
#include "engine/composition/ShaderSource.h"

#include "engine/files/BoundedFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ShaderSource {

namespace {

// A manifest is a few lines of JSON and a shader a few pages of text;
// anything far larger is not one.
constexpr qint64 MaximumManifestSize = 16 * 1024 * 1024;
constexpr qint64 MaximumShaderSize = 4 * 1024 * 1024;

// An input the host supplies: the text whose presence shows that a shader already declares it, and
// the line to add when it does not. The two differ where a declaration may vary: "float
// iAudioSpectrum[" stops at the bracket, so an array of another size still counts as declared.
struct StandardInput
{
    const char *searchText;
    const char *declaration;
};

// The order here is the order of the inserted lines. The picture input must stay first, because
// missingDeclarations leaves it out for a transition by starting at index 1.
constexpr StandardInput standardInputs[] = {
    {"sampler2D texRGB", "uniform sampler2D texRGB;"},
    {"float opacity", "uniform float opacity;"},
    {"vec2 texRes", "uniform vec2 texRes;"},
    {"vec2 iResolution", "uniform vec2 iResolution;"},
    {"float iTime", "uniform float iTime;"},
    {"vec3 iAudio", "uniform vec3 iAudio;"},
    {"float iAudioSpectrum[", "uniform float iAudioSpectrum[64];"},
    {"vec2 vTexCoord", "varying vec2 vTexCoord;"},
    {"vec2 vFragCoord", "varying vec2 vFragCoord;"},
};

constexpr StandardInput transitionInputs[] = {
    {"sampler2D texA", "uniform sampler2D texA;"},
    {"sampler2D texB", "uniform sampler2D texB;"},
    {"float progress", "uniform float progress;"},
};

bool finiteNumber(const QString &word, double &value)
{
    bool ok = false;
    value = word.toDouble(&ok);
    return ok && std::isfinite(value);
}

// Cleaning folds ".." away as text, so "../x.frag" in /packs/glow becomes /packs/x.frag and the
// prefix test in isWithin can be relied on to see it. A name that is already absolute is not
// joined to the folder.
QString absolutePath(const QDir &folder, const QString &relative)
{
    return QDir::cleanPath(folder.absoluteFilePath(relative));
}

// The added slash keeps a sibling with a longer name out: /packs/glow2/a.frag starts with
// /packs/glow but not with /packs/glow/. The folder itself does not count as within.
bool isWithin(const QString &folder, const QString &path)
{
    return path.startsWith(folder + QLatin1Char('/'));
}

// `path` with every symbolic link resolved, as far as it exists: the part
// that does not exist yet is appended to the resolved part that does.
QString resolvedPath(const QString &path)
{
    QString existing = path;
    QString rest;
    // Moves one path segment at a time from `existing` to the front of `rest`. With only /p
    // present, /p/a/b.frag gives "/b.frag", then "/a/b.frag", and /p is what gets resolved.
    while (!QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        // No parent is left to try, so the path is returned as it came.
        if (slash <= 0)
            return path;
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
    return QFileInfo(existing).canonicalFilePath() + rest;
}

// Whether a path named by a manifest (already made absolute and cleaned)
// stays inside the package folder, once symbolic links are followed.
bool insidePackage(const QString &folder, const QString &canonicalFolder, const QString &path)
{
    return isWithin(folder, path) && isWithin(canonicalFolder, resolvedPath(path));
}

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Skips whitespace and comments from `pos`; returns the first other position.
qsizetype skipBlanksAndComments(const QString &s, qsizetype pos)
{
    const qsizetype n = s.size();
    while (pos < n) {
        const QChar c = s.at(pos);
        if (c.isSpace()) {
            ++pos;
        } else if (c == QLatin1Char('/') && pos + 1 < n && s.at(pos + 1) == QLatin1Char('/')) {
            const qsizetype end = s.indexOf(QLatin1Char('\n'), pos);
            pos = end < 0 ? n : end + 1;
        } else if (c == QLatin1Char('/') && pos + 1 < n && s.at(pos + 1) == QLatin1Char('*')) {
            const qsizetype end = s.indexOf(QLatin1String("*/"), pos + 2);
            pos = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    return pos;
}

// The directive name at `pos` ("version" for "#  version 120"), or empty
// when no directive starts there.
QString directiveAt(const QString &s, qsizetype pos)
{
    if (pos >= s.size() || s.at(pos) != QLatin1Char('#'))
        return {};
    ++pos;
    while (pos < s.size() && (s.at(pos) == QLatin1Char(' ') || s.at(pos) == QLatin1Char('\t')))
        ++pos;
    const qsizetype start = pos;
    while (pos < s.size() && isIdentifierChar(s.at(pos)))
        ++pos;
    return s.mid(start, pos - start);
}

// Just past the end of the directive line at `pos`: its first line break
// outside a block comment, since a comment opened on the line continues it;
// the source's end when there is none.
qsizetype directiveLineEnd(const QString &s, qsizetype pos)
{
    const qsizetype n = s.size();
    while (pos < n) {
        const QChar c = s.at(pos);
        if (c == QLatin1Char('\n'))
            return pos + 1;
        if (c == QLatin1Char('/') && pos + 1 < n && s.at(pos + 1) == QLatin1Char('*')) {
            const qsizetype end = s.indexOf(QLatin1String("*/"), pos + 2);
            pos = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('/') && pos + 1 < n && s.at(pos + 1) == QLatin1Char('/')) {
            const qsizetype end = s.indexOf(QLatin1Char('\n'), pos);
            return end < 0 ? n : end + 1;
        } else {
            ++pos;
        }
    }
    return n;
}

// Where declarations may go: after a leading "#version" line and the
// "#extension" lines that follow it, otherwise at the very start.
qsizetype insertionPoint(const QString &s)
{
    // `insertAt` moves only past accepted directives, while `pos` also runs over blanks and
    // comments. Comments that follow the last accepted directive therefore end up after the
    // inserted declarations.
    qsizetype insertAt = 0;
    qsizetype pos = 0;
    bool first = true;
    for (;;) {
        pos = skipBlanksAndComments(s, pos);
        const QString directive = directiveAt(s, pos);
        // "version" is accepted only as the first directive and "extension" only after it, so a
        // source that opens with "#extension" gives 0.
        const bool accepted = (first && directive == QLatin1String("version"))
                              || (!first && directive == QLatin1String("extension"));
        if (!accepted)
            break;
        pos = directiveLineEnd(s, pos);
        insertAt = pos;
        first = false;
    }
    return insertAt;
}

ShaderParam packageParam(const QJsonObject &object)
{
    ShaderParam p;
    p.kind = ShaderParam::Kind::Float;
    p.name = object.value(QLatin1String("name")).toString();
    const QJsonValue min = object.value(QLatin1String("min"));
    const QJsonValue max = object.value(QLatin1String("max"));
    const QJsonValue def = object.value(QLatin1String("default"));
    p.minimum = min.isDouble() ? min.toDouble() : 0.0;
    p.maximum = max.isDouble() ? max.toDouble() : 1.0;
    p.hasDefault = def.isDouble();
    p.defaultValue = p.hasDefault ? def.toDouble() : 0.5;
    return p;
}

// The rule every declaration follows: finite numbers, a range that is not
// reversed, a default inside it.
bool usableRange(ShaderParam &p)
{
    // This check must come before the clamp, as std::clamp requires bounds in order. A default of
    // 5 in the range 0 to 2 becomes 2 rather than losing the parameter.
    if (!std::isfinite(p.minimum) || !std::isfinite(p.maximum) || !std::isfinite(p.defaultValue)
        || p.minimum > p.maximum)
        return false;
    p.defaultValue = std::clamp(p.defaultValue, p.minimum, p.maximum);
    return true;
}

} // namespace

QList<ShaderParam> parseParams(const QString &source)
{
    QList<ShaderParam> params;
    QSet<QString> names;
    const QStringList lines = source.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1String("// @param ")))
            continue;
        // Simplifying leaves single spaces, so the positions are fixed: 0 is "//", 1 "@param", 2
        // the kind, 3 the name, and 4 to 6 the minimum, maximum and default.
        const QStringList words = line.simplified().split(QLatin1Char(' '));
        ShaderParam p;
        if (words.size() >= 7 && words.at(2) == QLatin1String("float")) {
            p.kind = ShaderParam::Kind::Float;
            if (!finiteNumber(words.at(4), p.minimum) || !finiteNumber(words.at(5), p.maximum)
                || !finiteNumber(words.at(6), p.defaultValue) || !usableRange(p))
                continue;
        } else if (words.size() >= 4 && words.at(2) == QLatin1String("image")) {
            p.kind = ShaderParam::Kind::Image;
        } else {
            continue;
        }
        p.name = words.at(3);
        // The name is claimed only after the line has passed its checks, so a malformed line does
        // not block a later correct one of the same name. Floats and images share one set of
        // names.
        if (names.contains(p.name))
            continue;
        names.insert(p.name);
        params.append(p);
    }
    return params;
}

bool isPackageManifest(const QString &shaderPath)
{
    return shaderPath.endsWith(QLatin1String("manifest.json"));
}

ShaderPackage readPackage(const QString &manifestPath)
{
    ShaderPackage package;
    const BoundedFile file = BoundedFile::read(manifestPath, MaximumManifestSize);
    if (!file.ok) {
        package.problem = file.problem;
        return package;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes);
    if (!document.isObject()) {
        package.problem = QStringLiteral("\"%1\" is not a shader package manifest (a JSON object).")
                              .arg(QDir::toNativeSeparators(manifestPath));
        return package;
    }
    const QJsonObject manifest = document.object();

    const QFileInfo info(manifestPath);
    const QDir folder(info.absolutePath());
    const QString folderPath = QDir::cleanPath(info.absolutePath());
    // The folder may itself be reached through a link, so resolved files are compared with its
    // resolved form and not with `folderPath`.
    const QString canonicalFolder = QFileInfo(folderPath).canonicalFilePath();
    QStringList outside;
    // Every file a manifest names must lie inside the package folder.
    auto inside = [&](const QString &named) {
        // An outside name is noted and reading goes on, so that the refusal below can list several
        // at once. The path returned for it is dropped with the whole package.
        const QString path = absolutePath(folder, named);
        if (!insidePackage(folderPath, canonicalFolder, path))
            outside.append(named);
        return path;
    };

    package.folder = folderPath;
    package.name = manifest.value(QLatin1String("name")).toString();
    const QString thumbnail = manifest.value(QLatin1String("thumbnail")).toString();
    if (!thumbnail.isEmpty())
        package.thumbnail = inside(thumbnail);

    // A missing or mistyped section converts to an empty array or object, so its loop does not
    // run. A manifest without passes is still valid.
    for (const QJsonValue &pass : manifest.value(QLatin1String("passes")).toArray())
        if (pass.isString() && !pass.toString().isEmpty())
            package.passes.append(inside(pass.toString()));

    const QJsonObject assets = manifest.value(QLatin1String("assets")).toObject();
    for (auto it = assets.begin(); it != assets.end(); ++it)
        if (!it.key().isEmpty() && it.value().isString() && !it.value().toString().isEmpty())
            package.assets.insert(it.key(), inside(it.value().toString()));

    if (!outside.isEmpty()) {
        package = ShaderPackage();
        // At most three names are shown; with five, the list ends in ", ...".
        const QString named = outside.mid(0, 3).join(QStringLiteral(", ")) + (outside.size() > 3 ? QStringLiteral(", ...") : QString());
        package.problem = QStringLiteral("The shader package \"%1\" was refused: it names files outside its folder (%2).")
                              .arg(QDir::toNativeSeparators(folderPath), named);
        return package;
    }
    package.valid = true;

    QSet<QString> names;
    for (const QJsonValue &value : manifest.value(QLatin1String("parameters")).toArray()) {
        if (!value.isObject())
            continue;
        ShaderParam p = packageParam(value.toObject());
        if (p.name.isEmpty() || names.contains(p.name) || !usableRange(p))
            continue;
        names.insert(p.name);
        package.parameters.append(p);
    }

    // `names` still holds the float parameters, so an image parameter with the same name as one of
    // them is left out.
    for (const QJsonValue &value : manifest.value(QLatin1String("imageParams")).toArray())
        if (value.isString() && !value.toString().isEmpty() && !names.contains(value.toString())) {
            names.insert(value.toString());
            package.imageParams.append(value.toString());
        }
    return package;
}

DeclaredParams declaredParams(const QString &shaderPath)
{
    DeclaredParams result;
    if (isPackageManifest(shaderPath)) {
        const ShaderPackage package = readPackage(shaderPath);
        result.ok = package.valid;
        result.problem = package.problem;
        result.params = package.parameters;
        for (const QString &name : package.imageParams) {
            ShaderParam p;
            p.kind = ShaderParam::Kind::Image;
            p.name = name;
            result.params.append(p);
        }
        return result;
    }
    // A failed read leaves `ok` false and empty text, from which parseParams finds no parameters.
    const QString source = readShaderFile(shaderPath, &result.ok, &result.problem);
    result.params = parseParams(source);
    return result;
}

// The reason for a refused package is not passed on here; declaredParams gives it.
EffectPasses effectPasses(const QString &shaderPath)
{
    EffectPasses result;
    if (!isPackageManifest(shaderPath)) {
        result.passes.append(shaderPath);
        return result;
    }
    const ShaderPackage package = readPackage(shaderPath);
    result.passes = package.passes;
    result.assets = package.assets;
    return result;
}

QStringList missingDeclarations(const QString &source, Stage stage)
{
    QStringList lines;
    auto add = [&](const StandardInput &input) {
        if (!source.contains(QLatin1String(input.searchText)))
            lines.append(QLatin1String(input.declaration));
    };
    // The first standard input is the effect's one picture.
    for (size_t i = stage == Stage::Transition ? 1 : 0; i < std::size(standardInputs); ++i)
        add(standardInputs[i]);
    if (stage == Stage::Transition)
        for (const StandardInput &input : transitionInputs)
            add(input);
    return lines;
}

QString prepareFragmentSource(const QString &source, Stage stage)
{
    const QStringList declarations = missingDeclarations(source, stage);
    if (declarations.isEmpty())
        return source;
    QString prefix;
    for (const QString &line : declarations)
        prefix += line + QLatin1Char('\n');

    const qsizetype at = insertionPoint(source);
    // The directive may end with the source, with no line break after it. Without this one, the
    // first declaration would join the directive's line.
    if (at > 0 && source.at(at - 1) != QLatin1Char('\n'))
        prefix.prepend(QLatin1Char('\n'));
    QString prepared = source;
    // For "#version 120" and a line break, `at` is 13, the start of the second line. Each
    // declaration pushes the shader's later lines down by one, which shows in the line numbers of
    // compile messages.
    prepared.insert(at, prefix);
    return prepared;
}

QString readShaderFile(const QString &path, bool *ok, QString *problem)
{
    // Text mode is asked for so that Windows line ends arrive as a plain line feed, the one
    // character the scanning above looks for.
    const BoundedFile file = BoundedFile::read(path, MaximumShaderSize, QIODevice::Text);
    if (ok)
        *ok = file.ok;
    if (problem)
        *problem = file.problem;
    return QString::fromUtf8(file.bytes);
}

} // namespace ShaderSource
