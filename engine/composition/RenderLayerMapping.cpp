/*
 * Turns a clip's effects, evaluated at one time, into the plain records a layer carries, and
 * decides whether the placed layer can be drawn within the numeric limits. Keyed values pass
 * through one clamp on their way into the layer. The fit test maps the canvas back onto the
 * picture and may drop warps, so it has to run after the effects and the corner pin have been
 * filled in, with the frame and placement already set.
 */
#include "engine/composition/RenderLayerMapping.h"

#include "engine/composition/LayerPlacement.h"
#include "model/Clip.h"
#include "model/ClipEffect.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <utility>

namespace RenderLayerMapping
{

namespace
{

float paramAt(const ClipEffect &effect, int index, double localTime, double lowest, double highest)
{
    return bounded(effect.params[index].valueAt(localTime), lowest, highest);
}

QMap<QString, float> customParamsAt(const ClipEffect &effect, double localTime)
{
    QMap<QString, float> values;
    for (auto it = effect.customProps.cbegin(); it != effect.customProps.cend(); ++it)
        values.insert(it.key(), bounded(it.value().valueAt(localTime), -Bounds::shaderValue, Bounds::shaderValue));
    return values;
}

bool finite(const QTransform &m)
{
    for (double v : {m.m11(), m.m12(), m.m13(), m.m21(), m.m22(), m.m23(), m.m31(), m.m32(), m.m33()})
        if (!std::isfinite(v))
            return false;
    return true;
}

// The farthest, in frame pixels from the picture's centre along either axis,
// that the pixels of a warped layer are carried, given the farthest they lie
// before (`reach`): the bound of each warp style at `amount` percent.
double warpedReach(double reach, double amount, double canvasW, double canvasH)
{
    // At 50 percent with a reach of 960 on a 1920 x 1080 canvas, bulge gives about 1690, wave
    // 1056, squeeze 1440 and arc 1176. The largest is returned whatever the layer's style, so the
    // bound holds for each of them.
    const double a = std::abs(amount) / 100.0;
    const double toCentre = reach * std::sqrt(1.0 / (canvasW * canvasW) + 1.0 / (canvasH * canvasH));
    const double bulge = reach * (1.0 + a * (0.5 + toCentre));
    const double wave = reach + 0.1 * a * canvasW;
    const double squeeze = reach * (1.0 + a);
    const double arc = reach + 0.2 * a * canvasH * (1.0 + 4.0 * reach * reach / (canvasW * canvasW));
    return std::max({bulge, wave, squeeze, arc});
}

} // namespace

float bounded(double value, double lowest, double highest)
{
    // std::clamp would hand a NaN straight back, since comparisons with it are false. It becomes 0
    // instead, or the nearest limit when the range leaves 0 out; infinities end at a limit.
    if (std::isnan(value))
        return float(std::clamp(0.0, lowest, highest));
    return float(std::clamp(value, lowest, highest));
}

// Returns false when the layer should not be drawn: the canvas is under one pixel or NaN, the
// placement has no finite inverse (a scale of 0, for instance), or an affine placement puts the
// canvas too far out on the picture. May remove the layer's warps while still returning true.
bool fitsCanvas(RenderLayer &layer, double canvasW, double canvasH)
{
    if (!(canvasW >= 1.0) || !(canvasH >= 1.0))
        return false;
    const QTransform placement = LayerPlacement::canvasPlacement(layer, canvasW, canvasH);
    bool invertible = false;
    const QTransform toQuad = finite(placement) ? placement.inverted(&invertible) : QTransform();
    if (!invertible || !finite(toQuad))
        return false;
    // The canvas's pixels back on the picture, in its pixels from its centre.
    // Where the map's divisor keeps its sign over the canvas, the farthest of
    // them is at a corner of the canvas.
    double reach = 0.0, sign = 0.0;
    for (const QPointF corner : {QPointF(0, 0), QPointF(canvasW, 0), QPointF(0, canvasH), QPointF(canvasW, canvasH)}) {
        // The divisor of the projective map, 1 everywhere for an affine one. If it is zero at a
        // corner or changes sign between corners, the horizon touches the canvas and the corners
        // no longer bound the reach, so the layer is accepted without the tests below.
        const double w = toQuad.m13() * corner.x() + toQuad.m23() * corner.y() + toQuad.m33();
        if (w == 0.0 || sign * w < 0.0)
            return true;
        sign = w;
        // Quad units times half the canvas give pixels of a picture as large as the canvas. A
        // canvas-filling picture at scale 0.5 on 1920 x 1080 has the canvas corners at -2 and 2,
        // so the reach is 1920.
        const double u = (toQuad.m11() * corner.x() + toQuad.m21() * corner.y() + toQuad.m31()) / w * canvasW / 2.0;
        const double v = (toQuad.m12() * corner.x() + toQuad.m22() * corner.y() + toQuad.m32()) / w * canvasH / 2.0;
        reach = std::max({reach, std::abs(u), std::abs(v)});
    }
    // Written as a negated comparison so that a NaN counts as too far. Only a projective placement
    // is still accepted here.
    if (!(reach <= Bounds::pictureReach))
        return !toQuad.isAffine();
    const auto warp = [](const LayerEffect &e) { return e.type == LayerEffect::Warp; };
    for (const LayerEffect &effect : layer.effects) {
        if (warp(effect) && !(warpedReach(reach, effect.warpAmount, canvasW, canvasH) <= Bounds::pictureReach)) {
            // One warp beyond the limit removes every warp of the layer, while the other effects
            // stay. The erase invalidates the loop's iterators, so the break must follow it.
            layer.effects.erase(std::remove_if(layer.effects.begin(), layer.effects.end(), warp), layer.effects.end());
            break;
        }
    }
    return true;
}

void applyClipEffects(RenderLayer &layer, const Clip &clip, double localTime, double playhead,
                      const AudioLevels &audio, const PictureLookup &pictureOf)
{
    // Start from nothing, so a layer that is filled again keeps no effects or pin from an earlier
    // time.
    layer.effects.clear();
    layer.cornerPinEnabled = false;
    layer.cornerPin.fill(0.0f);

    for (const ClipEffect &effect : clip.effects) {
        if (!effect.enabled)
            continue;

        LayerEffect out;
        // Chroma key, blur and pixelate keep this number, so it must mean the same in both enums;
        // shader, plug-in and warp set their own below.
        out.type = effect.type;

        switch (effect.type) {
        case ClipEffect::ChromaKey:
            // Colours and shares, as the inspector sets them.
            out.keyR = paramAt(effect, ClipEffect::KeyRed, localTime, 0.0, 1.0);
            out.keyG = paramAt(effect, ClipEffect::KeyGreen, localTime, 0.0, 1.0);
            out.keyB = paramAt(effect, ClipEffect::KeyBlue, localTime, 0.0, 1.0);
            out.similarity = paramAt(effect, ClipEffect::Similarity, localTime, 0.0, 1.0);
            out.smoothness = paramAt(effect, ClipEffect::Smoothness, localTime, 0.0, 1.0);
            out.spill = paramAt(effect, ClipEffect::Spill, localTime, 0.0, 1.0);
            break;
        case ClipEffect::Blur:
            out.blurRadius = paramAt(effect, ClipEffect::BlurRadius, localTime, 0.0, Bounds::blurRadius);
            break;
        case ClipEffect::Pixelate:
            out.pixelSize =
                paramAt(effect, ClipEffect::PixelSize, localTime, Bounds::minPixelSize, Bounds::maxPixelSize);
            break;
        case ClipEffect::CustomShader:
            // Without a path the record stays, but the compositor has nothing to run.
            if (effect.shaderPath.isEmpty())
                break;
            out.type = LayerEffect::CustomShader;
            out.shaderPath = effect.shaderPath;
            out.time = bounded(playhead, -Bounds::shaderValue, Bounds::shaderValue);
            out.audioLow = audio.low;
            out.audioMid = audio.mid;
            out.audioHigh = audio.high;
            out.spectrum.assign(audio.spectrum.cbegin(), audio.spectrum.cend());
            out.params = customParamsAt(effect, localTime);
            for (auto it = effect.imageParams.cbegin(); it != effect.imageParams.cend(); ++it) {
                // An id of -1 means no picture is chosen. Names without a picture are left out of
                // the map rather than stored as null.
                if (it.value() == -1 || !pictureOf)
                    continue;
                if (std::shared_ptr<const QImage> picture = pictureOf(it.value()))
                    out.images.insert(it.key(), std::move(picture));
            }
            break;
        case ClipEffect::NativePlugin:
            // No library, no pass: a record of this clip type would read as a warp.
            if (effect.nativePath.isEmpty())
                continue;
            out.type = LayerEffect::NativePlugin;
            out.pluginPath = effect.nativePath;
            out.time = bounded(playhead, -Bounds::shaderValue, Bounds::shaderValue);
            out.params = customParamsAt(effect, localTime);
            break;
        case ClipEffect::Warp:
            out.type = LayerEffect::Warp;
            out.warpStyle = effect.warpStyle;
            out.warpAmount = bounded(effect.warpAmount.valueAt(localTime), -Bounds::warpAmount, Bounds::warpAmount);
            break;
        case ClipEffect::CornerPin:
            layer.cornerPinEnabled = true;
            // The eight pin parameters follow each other from CornerTLx in the order of the
            // layer's array. The pin belongs to the placement, so no effect record is added, and a
            // later enabled pin overwrites an earlier one.
            for (int i = 0; i < int(layer.cornerPin.size()); ++i)
                layer.cornerPin[i] =
                    paramAt(effect, ClipEffect::CornerTLx + i, localTime, -Bounds::position, Bounds::position);
            continue;
        default:
            // VST3 audio plug-ins and kinds this build does not know: carried, never drawn.
            break;
        }

        layer.effects.push_back(std::move(out));
    }
}

} // namespace RenderLayerMapping
