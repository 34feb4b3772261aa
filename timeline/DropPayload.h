#pragma once

// The plain-text payloads of drags between the panels and the timeline: a
// fixed prefix naming the kind of object followed directly by its argument
// (media ids, an effect or transition key, or a file path), plus the readers
// for what a payload names. Files from outside arrive as URLs, not payloads.

#include "model/AnimatableProperty.h"

#include <QMap>
#include <QString>

#include <vector>

namespace DropPayload {

enum class Kind { None, MediaIds, Effect, Shader, Transition, TransitionShader, Preset };

inline const QString mediaIdsPrefix = QStringLiteral("vorlix/mediaids:");
inline const QString effectPrefix = QStringLiteral("vorlix/effect:");
inline const QString shaderPrefix = QStringLiteral("vorlix/shader:");
inline const QString transitionPrefix = QStringLiteral("vorlix/transition:");
inline const QString transitionShaderPrefix = QStringLiteral("vorlix/transitionShader:");
inline const QString presetPrefix = QStringLiteral("vorlix/preset:");

struct Payload
{
    Kind kind = Kind::None;
    QString argument;
};

// The kind and argument of a text; Kind::None for any other text.
Payload parse(const QString &text);

// Every comma-separated part as a decimal number, empty, bad and negative
// parts as 0, in payload order.
std::vector<int> mediaIds(const QString &argument);

// ClipEffect type of a built-in effect key (0 for an unknown key).
int effectType(const QString &key);
// ClipTransition type of a built-in transition key (0 for an unknown key).
int transitionType(const QString &key);

// The float parameters a custom shader declares (read by
// ShaderSource::declaredParams), each at the value a clip starts with, as
// static properties. False, with the reason in *problem, when the shader
// file or package is refused; *params is then empty.
bool shaderParameters(const QString &path, QMap<QString, AnimatableProperty> *params, QString *problem = nullptr);

} // namespace DropPayload
