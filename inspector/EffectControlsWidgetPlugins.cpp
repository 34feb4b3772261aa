// Plug-in cards: the automated parameters of a VST3 effect (keys
// "VST_<id>_<name>" in its custom properties) with the picker that adds
// more, the cache of each module's parameter names, the plug-in's own editor
// window, and loading a native video plug-in with its declared defaults.

#include "inspector/EffectControlsWidget.h"

#include "engine/plugins/VSTHost.h"
#include "engine/plugins/VideoPluginHost.h"
#include "inspector/LabelText.h"
#include "inspector/NoScrollComboBox.h"
#include "inspector/ScrubbingSpinBox.h"
#include "inspector/VSTUIWindow.h"
#include "model/TimelineModel.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>

#include <optional>

namespace {

// Puts VST3 parameters and native video plug-ins on effect cards. An automated VST3 parameter is a
// custom property whose key carries its id and name, as in "VST_7_Cutoff" for id 7. buildVstRows
// makes a row for each such key and offers the other parameters in a picker, from which
// addVstAutomationParam stores a new key. Names and defaults come from vstParamCache, which
// vstParamsOf fills by loading the module; a card must therefore be built before the picker can
// find a default there.
QString automationKey(std::uint32_t id, const QByteArray &name)
{
    return QStringLiteral("VST_%1_%2").arg(id).arg(QString::fromUtf8(name));
}

// The name part of an automation key (all after the second "_"); none when
// the key is not one.
std::optional<QString> automationName(const QString &key)
{
    if (!key.startsWith(QLatin1String("VST_")))
        return std::nullopt;
    const QStringList pieces = key.split(QLatin1Char('_'));
    // A key needs prefix, id and name, so "VST_12" is refused. Joining the rest again keeps
    // underscores within a name: "VST_12_Low_Gain" gives "Low_Gain".
    if (pieces.size() < 3)
        return std::nullopt;
    return pieces.mid(2).join(QLatin1Char('_'));
}

} // namespace

// Loads a module on the first request for its path and answers from the cache after that. A failed
// load is cached as an empty list, so it is not tried again on each rebuild of the card. The
// returned reference points into the cache; don't hold it across a later insertion.
const std::vector<VstParamInfo> &EffectControlsWidget::vstParamsOf(const QString &modulePath)
{
    auto found = vstParamCache.find(modulePath);
    if (found != vstParamCache.end())
        return found.value();
    std::vector<VstParamInfo> params;
    {
        // The host is needed only to list the parameters; this scope ends it before the result is
        // stored.
        VSTHost host;
        if (host.loadPlugin(modulePath.toStdString(), 48000.0)) {
            for (const VstParameterInfo &info : host.getParameterList())
                params.push_back({info.id, QByteArray::fromStdString(info.title), info.defaultValue});
        }
    }
    return vstParamCache.insert(modulePath, params).value();
}

// Reads the cache without ever loading a module, so it can stay const. The result is empty both
// for a module not yet cached and for an unknown id.
QString EffectControlsWidget::vstParamName(const QString &modulePath, std::uint32_t paramId) const
{
    const auto found = vstParamCache.constFind(modulePath);
    if (found == vstParamCache.constEnd())
        return {};
    for (const VstParamInfo &info : found.value()) {
        if (info.id == paramId)
            return QString::fromUtf8(info.name);
    }
    return {};
}

void EffectControlsWidget::buildVstRows(QFormLayout *form, EffectCardUi &ui, int effectIndex,
                                        const ClipEffect &effect, double t)
{
    for (auto it = effect.customProps.constBegin(); it != effect.customProps.constEnd(); ++it) {
        // Custom properties whose keys are not automation keys get no row.
        if (const auto name = automationName(it.key()))
            addVstParamRow(form, ui, effectIndex, effect, t, it.key(), *name);
    }

    ui.choiceCombo = new NoScrollComboBox(ui.card);
    ui.choiceCombo->setStyleSheet(QStringLiteral("QComboBox { background-color: #333333; color: white; border: 1px "
                                                 "solid #555; border-radius: 3px; padding: 2px; }"));
    ui.choiceCombo->setFocusPolicy(Qt::NoFocus);
    // On this card the members choiceCombo and colorButton serve as the parameter picker and its
    // add button.
    ui.colorButton = new QPushButton(asWritten(uiText("+ Automate Parameter")), ui.card);
    ui.colorButton->setStyleSheet(QStringLiteral(
        "background-color: #333333; color: white; border: 1px solid #555; padding: 4px; border-radius: 3px;"));
    ui.colorButton->setFocusPolicy(Qt::NoFocus);
    auto *pickerRow = new QHBoxLayout;
    pickerRow->addWidget(ui.choiceCombo);
    pickerRow->addWidget(ui.colorButton);
    form->addRow(QString(), pickerRow);

    for (const VstParamInfo &info : vstParamsOf(effect.vst3Path)) {
        const QString key = automationKey(info.id, info.name);
        // Parameters that already have a row are left out, so the picker cannot add one twice and
        // replace its keyframes.
        if (!effect.customProps.contains(key))
            ui.choiceCombo->addItem(QString::fromUtf8(info.name), key);
    }
    // Path and picker are copied for the click handler, which runs long after the effect reference
    // has ended.
    const QString path = effect.vst3Path;
    QComboBox *picker = ui.choiceCombo;
    connect(ui.colorButton, &QPushButton::clicked, this,
            [this, effectIndex, path, picker] { addVstAutomationParam(effectIndex, path, picker); });
}

void EffectControlsWidget::addVstParamRow(QFormLayout *form, EffectCardUi &ui, int effectIndex,
                                          const ClipEffect &effect, double t, const QString &key,
                                          const QString &label, double defaultValue)
{
    // VST3 parameter values are normalised, hence the fixed range of 0 to 1 with steps of 0.01.
    addCustomParamRow(form, ui, effectIndex, effect, t, {key, label + QLatin1Char(':'), 0.0, 1.0, 0.01, defaultValue});
}

void EffectControlsWidget::addVstAutomationParam(int effectIndex, const QString &modulePath, QComboBox *picker)
{
    // The picker is empty when the module lists no parameters or all of them are automated
    // already.
    if (!picker || picker->count() == 0)
        return;
    const QString key = picker->currentData().toString();
    double defaultValue = 0.5;
    // Finds the default by rebuilding each key and comparing it with the chosen one. The 0.5 set
    // above remains if the module is not in the cache or no key matches.
    for (const VstParamInfo &info : vstParamCache.value(modulePath)) {
        if (automationKey(info.id, info.name) == key)
            defaultValue = info.defaultValue;
    }
    pushEffectChange(
        effectIndex,
        [&](Clip &clip, ClipEffect &effect) {
            effect.customProps.insert(key, AnimatableProperty(defaultValue));
        },
        AfterPush::Refresh);
}

// Opens the plug-in's own editor on a new host, separate from the one vstParamsOf uses to list
// parameters. The host is made on the heap because the window goes on using it after this call; if
// loading fails there is no window, and it is deleted here.
void EffectControlsWidget::openVstUI(int clipId, int pluginIdx)
{
    if (!model)
        return;
    const Clip *clip = model->clipById(clipId);
    if (!clip || pluginIdx < 0 || pluginIdx >= clip->effects.size())
        return;
    const ClipEffect &effect = clip->effects[pluginIdx];
    auto *host = new VSTHost;
    if (!host->loadPlugin(effect.vst3Path.toStdString(), 48000.0)) {
        delete host;
        return;
    }
    // The saved state is handed over before the window is made, so the editor opens with the
    // clip's settings.
    if (!effect.vst3State.isEmpty())
        host->setState(std::vector<char>(effect.vst3State.begin(), effect.vst3State.end()));
    // 800 x 600 applies unless getEditorSize replaces it.
    int width = 800;
    int height = 600;
    host->getEditorSize(width, height);
    auto *window = new VSTUIWindow(host, clipId, pluginIdx, this, model, undoStack, width, height);
    window->show();
}

void EffectControlsWidget::closeVstEditorsWithoutWriting()
{
    // findChildren returns a list of its own, so windows that leave this widget while closing do
    // not disturb the loop.
    for (VSTUIWindow *window : findChildren<VSTUIWindow *>(Qt::FindDirectChildrenOnly))
        window->closeWithoutWriting();
}

// Asks for a library, loads it once to check it and read its defaults, and appends a finished
// effect to the target clip. Only clips with track type 0 are accepted.
void EffectControlsWidget::onAddNativeVideoPlugin()
{
    const Clip *clip = findTargetClip();
    if (!clip || clip->trackType != 0)
        return;
    QSettings settings(QStringLiteral("Kelvane"), QStringLiteral("Kelvane"));
    const QString startDir = settings.value(QStringLiteral("Paths/LastNativePluginDir"), QString()).toString();
    // Without a file dialog callback the name stays empty, which ends the call just as a cancelled
    // dialog does.
    const QString file = askOpenFile ? askOpenFile(this, QStringLiteral("Select Native Video Plugin"), startDir,
                                                   QStringLiteral("Native Video Plugins (*.dll *.so)"))
                                     : QString();
    if (file.isEmpty())
        return;
    // The folder is remembered before the library is tried, so the next dialog starts there even
    // if this file is refused.
    settings.setValue(QStringLiteral("Paths/LastNativePluginDir"), QFileInfo(file).absolutePath());

    ClipEffect effect;
    effect.type = ClipEffect::NativePlugin;
    effect.nativePath = file;
    effect.enabled = true;
    {
        // A library without the frame entry point is no plug-in: nothing is added.
        VideoPluginHost host;
        if (!host.load(file.toStdString())) {
            if (warn)
                warn(this, uiText("Load Native Video Plugin"),
                     uiText("\"%1\" is not a native video plug-in that can be loaded.").arg(QFileInfo(file).fileName()));
            return;
        }
        // The defaults are stored under the parameter names, the same keys that buildParamRows
        // looks up for its rows.
        for (const VideoPluginParameter &param : host.getParameters())
            effect.customProps.insert(QString::fromStdString(param.name), AnimatableProperty(double(param.defaultValue)));
    }
    // The effect is complete by now, so plug-in and defaults reach the clip in a single change.
    pushTargetChange(
        [&](Clip &copy) {
            copy.effects.append(effect);
            return true;
        },
        AfterPush::Refresh);
}
