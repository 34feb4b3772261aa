/*
 * Lists the float parameters a shader declares as pairs of name and value, in declared order; the
 * caller chooses between each one's minimum and its clip default.
 */
#include "panels/ShaderParameters.h"

#include "engine/composition/ShaderSource.h"

std::vector<std::pair<QString, double>> declaredShaderParameters(const QString &path, ShaderParameterValue which)
{
    std::vector<std::pair<QString, double>> parameters;
    for (const ShaderSource::ShaderParam &p : ShaderSource::declaredParams(path).params) {
        if (p.kind != ShaderSource::ShaderParam::Kind::Float)
            continue;
        parameters.emplace_back(p.name, which == ShaderParameterValue::Minimum ? p.minimum : p.clipDefault());
    }
    return parameters;
}
