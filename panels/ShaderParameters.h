#pragma once

// The float parameters a custom shader declares, read from its package
// manifest ("parameters" array) or from "// @param float" lines of a single
// file. Image parameters are not read. A file that cannot be opened declares
// nothing.

#include <QString>

#include <utility>
#include <vector>

enum class ShaderParameterValue { Minimum, Default };

// Name and chosen value of each declared parameter, in declaration order.
std::vector<std::pair<QString, double>> declaredShaderParameters(const QString &path, ShaderParameterValue which);
