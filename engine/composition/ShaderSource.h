#pragma once

// Custom shader files and packages as text: parameter declarations, package
// manifests, the pass list of an effect and the fragment source handed to the
// compiler. Compiling, textures and uniforms are the compositor's business.
//
// How a custom shader sees the picture, the same in the preview, snapshots,
// the effects library's previews and the export, and at any place in the
// effect chain: vTexCoord runs from (0, 0) at the picture's top-left corner
// to (1, 1) at its bottom-right corner, so y grows downwards, as in an image
// file. texRGB, image parameters and picture assets are sampled at such
// coordinates the right way up (texture2D(texRGB, vTexCoord) is the pixel
// under the fragment), and vFragCoord (and gl_FragCoord) count pixels from
// the top-left corner too. A bar rising from the bottom edge therefore
// grows with 1.0 - vTexCoord.y. A transition shader reads texA and texB the
// same way.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace ShaderSource {

// One parameter a shader declares. Float parameters arrive as a float uniform
// of their name, image parameters as a sampler2D of their name.
struct ShaderParam
{
    enum class Kind { Float, Image };

    Kind kind = Kind::Float;
    QString name;
    // Float parameters only, always finite with minimum <= maximum and the
    // default inside that range. A package parameter that leaves out "min",
    // "max" or "default" gets 0, 1 and 0.5 here (what the inspector shows),
    // and hasDefault false: a clip the package is applied to then starts at
    // 0, or at the end of the range nearest to it.
    double minimum = 0.0;
    double maximum = 1.0;
    double defaultValue = 0.5;
    bool hasDefault = true;

    // The value a parameter takes when the effect is applied to a clip.
    double clipDefault() const { return hasDefault ? defaultValue : std::clamp(0.0, minimum, maximum); }

    bool operator==(const ShaderParam &) const = default;
};

// The parameters declared in one shader file's text, in file order:
//   "// @param float <name> <min> <max> <default>"
//   "// @param image <name>"
// Each line is trimmed first and must begin with "// @param " followed by the
// word "float" or "image". A float line needs all four values (further words
// are ignored); they must be finite numbers with minimum <= maximum, and the
// default is clamped into that range. An image line needs the name. Other
// lines declare nothing, nor does a later line reusing a declared name.
QList<ShaderParam> parseParams(const QString &source);

// A shader package: a folder holding "manifest.json". All paths are absolute
// and cleaned, resolved against the manifest's folder.
struct ShaderPackage
{
    bool valid = false;             // false: refused (see problem), so no passes
    QString problem;                // why an invalid package was refused, for the user
    QString folder;                 // the manifest's absolute folder
    QString name;                   // "name", empty when missing
    QString thumbnail;              // "thumbnail", empty when missing
    QStringList passes;             // "passes", run in this order
    QMap<QString, QString> assets;  // "assets": sampler uniform name -> file (a ".cube" is a 3D LUT)
    QList<ShaderParam> parameters;  // "parameters", all of kind Float
    QStringList imageParams;        // "imageParams"
};

// Whether an effect's shader path names a package: it ends with
// "manifest.json" (case-sensitive). Otherwise it is a single fragment file.
bool isPackageManifest(const QString &shaderPath);

// Reads a package's "manifest.json". Entries of the wrong JSON type (a pass
// that is not a string, a parameter without a name...) are left out, and so
// are parameters breaking the rule of parseParams and names already taken
// (the first wins); the rest is kept. A file that cannot be read, is
// unreasonably large or is not a JSON object gives an invalid package, and
// so does a thumbnail, pass or asset that does not lie inside the
// manifest's folder once ".." and symbolic links are resolved.
ShaderPackage readPackage(const QString &manifestPath);

// The parameters a custom shader declares, the one reader behind every
// place that needs them: a package's float parameters followed by its image
// parameters, or the "// @param" lines of a single shader file. ok is false,
// with the problem for the user, when the file or package is refused.
struct DeclaredParams
{
    bool ok = false;
    QString problem;
    QList<ShaderParam> params;
};
DeclaredParams declaredParams(const QString &shaderPath);

// What an effect with this shader path runs: the fragment files in order
// and the asset map. A package gives its passes and assets (none when its
// manifest is invalid); any other path is one pass, itself, with no assets.
// Files are not checked for existence here.
struct EffectPasses
{
    QStringList passes;
    QMap<QString, QString> assets;
};
EffectPasses effectPasses(const QString &shaderPath);

// The fragment source to compile for a custom shader's text: every standard
// input whose search text occurs nowhere in `source` is declared, one line
// each, in this order:
//   "sampler2D texRGB"        -> uniform sampler2D texRGB;
//   "float opacity"           -> uniform float opacity;
//   "vec2 texRes"             -> uniform vec2 texRes;
//   "vec2 iResolution"        -> uniform vec2 iResolution;
//   "float iTime"             -> uniform float iTime;
//   "vec3 iAudio"             -> uniform vec3 iAudio;
//   "float iAudioSpectrum["   -> uniform float iAudioSpectrum[64];
//   "vec2 vTexCoord"          -> varying vec2 vTexCoord;
//   "vec2 vFragCoord"         -> varying vec2 vFragCoord;
// The declarations go in front of the source, except that a leading
// "#version" line (possibly after blank lines and comments) and any
// "#extension" lines right after it stay first, as GLSL requires; a block
// comment opened on one of those lines belongs to it, up to the comment's end.
// A transition's stage reads two pictures and the transition's progress in
// place of one picture: "sampler2D texRGB" is not declared for it, and after
// the list above come
//   "sampler2D texA"          -> uniform sampler2D texA;
//   "sampler2D texB"          -> uniform sampler2D texB;
//   "float progress"          -> uniform float progress;
enum class Stage { Effect, Transition };
QString prepareFragmentSource(const QString &source, Stage stage = Stage::Effect);

// The declaration lines prepareFragmentSource would insert for `source`.
QStringList missingDeclarations(const QString &source, Stage stage = Stage::Effect);

// Reads a shader file as text; empty with *ok false, and the reason in
// *problem, when it cannot be read, is not a regular file or is far larger
// than any shader.
QString readShaderFile(const QString &path, bool *ok = nullptr, QString *problem = nullptr);

} // namespace ShaderSource
