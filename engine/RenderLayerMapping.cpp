/*
 * Samples a clip's enabled effects at one moment and writes the result into a render layer. Each
 * call starts by wiping the layer's earlier effects and corner pin, then walks the clip's list in
 * order, so the records keep the clip's effect order. Keyed values go through two small helpers,
 * one for numbered parameters and one for named ones. A corner pin ends up in the layer's own
 * fields instead of a record.
 */
#include "engine/RenderLayerMapping.h"

#include "model/Clip.h"
#include "model/ClipEffect.h"

#include <utility>

namespace RenderLayerMapping
{

namespace
{

float paramAt(const ClipEffect &effect, int index, double localTime)
{
    return float(effect.params[index].valueAt(localTime));
}

QMap<QString, float> customParamsAt(const ClipEffect &effect, double localTime)
{
    QMap<QString, float> values;
    for (auto it = effect.customProps.cbegin(); it != effect.customProps.cend(); ++it)
        values.insert(it.key(), float(it.value().valueAt(localTime)));
    return values;
}

} // namespace

void applyClipEffects(RenderLayer &layer, const Clip &clip, double localTime, double playhead,
                      const AudioLevels &audio, const PictureLookup &pictureOf)
{
    // The reset comes before the loop, so a layer used again keeps nothing from an effect since
    // disabled or removed.
    layer.effects.clear();
    layer.cornerPinEnabled = false;
    layer.cornerPin.fill(0.0f);

    for (const ClipEffect &effect : clip.effects) {
        if (!effect.enabled)
            continue;

        LayerEffect out;
        // Chroma key, blur and pixelate keep the clip's type number unchanged, while the shader,
        // plug-in and warp cases below replace it with the layer's own.
        out.type = effect.type;

        switch (effect.type) {
        case ClipEffect::ChromaKey:
            out.keyR = paramAt(effect, ClipEffect::KeyRed, localTime);
            out.keyG = paramAt(effect, ClipEffect::KeyGreen, localTime);
            out.keyB = paramAt(effect, ClipEffect::KeyBlue, localTime);
            out.similarity = paramAt(effect, ClipEffect::Similarity, localTime);
            out.smoothness = paramAt(effect, ClipEffect::Smoothness, localTime);
            out.spill = paramAt(effect, ClipEffect::Spill, localTime);
            break;
        case ClipEffect::Blur:
            out.blurRadius = paramAt(effect, ClipEffect::BlurRadius, localTime);
            break;
        case ClipEffect::Pixelate:
            out.pixelSize = paramAt(effect, ClipEffect::PixelSize, localTime);
            break;
        case ClipEffect::CustomShader:
            // Without a path the record stays, but the compositor has nothing to run.
            if (effect.shaderPath.isEmpty())
                break;
            out.type = LayerEffect::CustomShader;
            out.shaderPath = effect.shaderPath;
            // Shader time follows the timeline but parameters follow the clip: with a clip
            // starting at 10 s and the playhead at 12.5 s, time is 12.5 and keys are evaluated at
            // 2.5.
            out.time = float(playhead);
            out.audioLow = audio.low;
            out.audioMid = audio.mid;
            out.audioHigh = audio.high;
            out.spectrum.assign(audio.spectrum.cbegin(), audio.spectrum.cend());
            out.params = customParamsAt(effect, localTime);
            // An image parameter set to -1, or whose lookup returns null, gets no entry in
            // `images`.
            for (auto it = effect.imageParams.cbegin(); it != effect.imageParams.cend(); ++it) {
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
            out.time = float(playhead);
            out.params = customParamsAt(effect, localTime);
            break;
        case ClipEffect::Warp:
            out.type = LayerEffect::Warp;
            out.warpStyle = effect.warpStyle;
            out.warpAmount = float(effect.warpAmount.valueAt(localTime));
            break;
        case ClipEffect::CornerPin:
            layer.cornerPinEnabled = true;
            // Relies on the corner parameters being numbered consecutively from `CornerTLx`, in
            // the order of the layer's array.
            for (int i = 0; i < int(layer.cornerPin.size()); ++i)
                layer.cornerPin[i] = paramAt(effect, ClipEffect::CornerTLx + i, localTime);
            // Adds no record; with several enabled corner pins, the last one's offsets stand.
            continue;
        default:
            // VST3 audio plug-ins and kinds this build does not know: carried, never drawn.
            break;
        }

        layer.effects.push_back(std::move(out));
    }
}

} // namespace RenderLayerMapping
