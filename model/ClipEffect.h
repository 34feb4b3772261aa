#pragma once

// One effect of a clip, whatever its kind: every effect carries the 21 fixed
// parameters, the warp values and the named parameters; each kind reads its
// own. Records of unknown kinds are kept and copied untouched.

#include "model/AnimatableProperty.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <QJsonObject>

#include <array>
#include <cstdint>

struct ClipEffect
{
    enum Type {
        ChromaKey = 0,
        Blur = 1,
        Pixelate = 2,
        CustomShader = 3,
        Vst3Plugin = 5,
        NativePlugin = 6,
        CornerPin = 8,
        Warp = 9,
    };

    // Indices into params.
    enum Param {
        KeyRed = 0, KeyGreen, KeyBlue, Similarity, Smoothness, Spill,
        BlurRadius, PixelSize,
        Brightness, Contrast, Saturation, Temperature, Tint,
        CornerTLx, CornerTLy, CornerTRx, CornerTRy,
        CornerBLx, CornerBLy, CornerBRx, CornerBRy,
        ParamCount
    };
    static constexpr std::array<double, ParamCount> paramDefaults{
        0.0, 1.0, 0.0, 0.4, 0.08, 0.1, 0.0, 10.0,
        0.0, 1.0, 1.0, 0.0, 0.0,
        0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

    // Which effect this is while the program runs. A new effect gets an
    // identity of its own and copies keep it, so the states before and after
    // an edit name the same effect through removals, undo and redo. It is no
    // part of the effect's value: effects alike in every value compare equal
    // whatever their identities, and project files do not hold it.
    struct Identity
    {
        std::uint64_t value = 0; // 0 names no effect
        bool operator==(const Identity &) const { return true; }
    };

    ClipEffect();

    Identity identity;
    int type = ChromaKey;
    bool enabled = true;
    QString shaderPath;
    QString vst3Path;
    QString nativePath;
    QByteArray vst3State;
    QMap<QString, AnimatableProperty> customProps;
    QMap<QString, int> imageParams;
    std::array<AnimatableProperty, ParamCount> params;
    int warpStyle = 0; // 0 bulge or pinch, 1 wave, 2 squeeze, 3 arc
    AnimatableProperty warpAmount{0.0};

    // Whether the parameter at this index takes part in keyframe navigation:
    // brightness to tint are carried but never edited or drawn.
    static bool isNavigableParam(int index) { return index < Brightness || index > Tint; }

    QJsonObject toJson() const;
    void fromJson(const QJsonObject &json);

    bool operator==(const ClipEffect &) const = default;
};
