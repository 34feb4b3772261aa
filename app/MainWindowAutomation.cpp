// Plug-in parameter automation from the main window, and the other links of
// the inspector's cards to the window: parameter moves in a plug-in editor
// reach the playing instance and, where the effect records them, its
// automation keys; the editor's whole state reaches the audio engine; a text
// clip switched to a new medium refreshes the bin and the decoders, and a
// medium reported changed is read again.
//
// Automation keys are written straight into the model, outside the undo
// stack, and mark the project modified.

#include "app/MainWindow.h"

#include "app/BackgroundJobs.h"
#include "inspector/EffectControlsWidget.h"
#include "timeline/KeyframeTimelineWidget.h"

namespace {

// The position of the clip's effect in the audio engine's plug-in chain,
// which holds only the enabled VST3 effects that have a module path; -1
// when the effect is not in the chain.
int livePluginIndex(const Clip &clip, int effectIndex)
{
    int live = 0;
    for (int i = 0; i < clip.effects.size(); ++i) {
        const ClipEffect &effect = clip.effects[i];
        const bool inChain = effect.enabled && effect.type == ClipEffect::Vst3Plugin && !effect.vst3Path.isEmpty();
        if (i == effectIndex)
            return inChain ? live : -1;
        if (inChain)
            ++live;
    }
    return -1;
}

} // namespace

void MainWindow::connectInspectorCards()
{
    connect(effectControls, &EffectControlsWidget::vstParamTweaked, this, &MainWindow::onVstParamTweaked);
    connect(effectControls, &EffectControlsWidget::liveVstStateChanged, this, &MainWindow::forwardLiveVstState);
    // A changed medium is read again: its decoders, frames and bin picture
    // go; with no medium named (-1) the decoders only follow the clips.
    connect(effectControls, &EffectControlsWidget::mediaPropertiesChanged, this, [this](int mediaId) {
        emit mediaListChanged();
        const MediaItem *medium = model.mediaById(mediaId);
        if (!medium) {
            syncDecoders(true, false);
            return;
        }
        backgroundJobs->requestBinThumbnail(mediaId, medium->path, medium->duration / 2.0, projectGeneration);
        invalidateMediaCaches(mediaId);
    });
}

void MainWindow::forwardLiveVstState(int clipId, int pluginIdx, const QByteArray &state)
{
    const Clip *clip = model.clipById(clipId);
    const int live = clip ? livePluginIndex(*clip, pluginIdx) : -1;
    if (live >= 0)
        audioDecoder.setVstState(clipId, live, state);
}

void MainWindow::onVstParamTweaked(int clipId, int pluginIdx, std::uint32_t paramId, float value)
{
    Clip *clip = model.clipById(clipId);
    if (!clip || pluginIdx < 0 || pluginIdx >= clip->effects.size())
        return;
    if (const int live = livePluginIndex(*clip, pluginIdx); live >= 0)
        audioDecoder.setVstParameter(clipId, live, paramId, value);

    ClipEffect &effect = clip->effects[pluginIdx];
    const QString name = effectControls->vstParamName(effect.vst3Path, paramId);
    if (name.isEmpty())
        return;
    const QString key = QStringLiteral("VST_%1_%2").arg(paramId).arg(name);
    const double t = playhead - clip->start;
    const bool isNew = !effect.customProps.contains(key);
    if (effectControls->isAutomationArmed(clipId, pluginIdx)) {
        AnimatableProperty &property = effect.customProps[key];
        property.animated = true;
        property.keyframes.insert(t, value);
    } else if (!isNew) {
        AnimatableProperty &property = effect.customProps[key];
        if (property.animated)
            property.keyframes.insert(t, value);
        else
            property.value = value;
    } else {
        return;
    }
    markModifiedOutsideStack();
    audioDecoder.updateTimeline(&model);
    if (isNew)
        effectControls->refresh();
    effectControls->setPlayheadTime(playhead);
    effectControls->keyframeLanes->update();
}
