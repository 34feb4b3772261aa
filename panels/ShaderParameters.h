#pragma once

// The float parameters a custom shader declares, as the engine's one reader
// (ShaderSource::declaredParams) finds them in a package manifest or in the
// "// @param float" lines of a single file. Image parameters are left out. A
// file that cannot be used declares nothing.

#include <QString>

#include <utility>
#include <vector>

enum class ShaderParameterValue { Minimum, Default };

// Name and chosen value of each declared parameter, in declaration order; the
// default is the value a clip starts with.
std::vector<std::pair<QString, double>> declaredShaderParameters(const QString &path, ShaderParameterValue which);
