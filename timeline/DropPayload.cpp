/*
 * Splits a dropped text into a kind and its argument, then reads that argument with the function
 * fitting the kind. The caller runs parse first, which leaves the argument unchecked, so bad ids
 * and unknown keys show up only in the readers, as 0.
 */
#include "timeline/DropPayload.h"

#include "engine/composition/ShaderSource.h"

namespace DropPayload {

Payload parse(const QString &text)
{
    const std::pair<const QString *, Kind> prefixes[] = {
        {&mediaIdsPrefix, Kind::MediaIds},     {&effectPrefix, Kind::Effect},
        {&shaderPrefix, Kind::Shader},         {&transitionPrefix, Kind::Transition},
        {&transitionShaderPrefix, Kind::TransitionShader}, {&presetPrefix, Kind::Preset},
    };
    // The order of the table does not matter: the colon belongs to the prefix, so
    // "vorlix/transition:" does not match a text that begins "vorlix/transitionShader:".
    for (const auto &[prefix, kind] : prefixes)
        if (text.startsWith(*prefix))
            return {kind, text.mid(prefix->size())};
    return {};
}

std::vector<int> mediaIds(const QString &argument)
{
    std::vector<int> ids;
    // Empty parts are kept, so positions survive: "7,,-3" gives 7, 0, 0, and an empty argument
    // gives a single 0.
    const QStringList parts = argument.split(QLatin1Char(','));
    for (const QString &part : parts) {
        // No medium has a negative id: such a part is as bad as any other.
        const int id = part.toInt();
        ids.push_back(std::max(id, 0));
    }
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

bool shaderParameters(const QString &path, QMap<QString, AnimatableProperty> *params, QString *problem)
{
    params->clear();
    const ShaderSource::DeclaredParams declared = ShaderSource::declaredParams(path);
    if (problem)
        *problem = declared.problem;
    // Parameters of other kinds are left out without being reported as a problem.
    for (const ShaderSource::ShaderParam &p : declared.params)
        if (p.kind == ShaderSource::ShaderParam::Kind::Float)
            params->insert(p.name, AnimatableProperty(p.clipDefault()));
    return declared.ok;
}

} // namespace DropPayload
