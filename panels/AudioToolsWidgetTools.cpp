// The tools behind the audio tools' buttons: beat-synced animation, velocity
// sync, silence detection and removal, visualizers and VST3 loading.

#include "panels/AudioToolsWidget.h"

#include "engine/plugins/VSTHost.h"
#include "inspector/NoScrollComboBox.h"
#include "model/ClipStateCommands.h"
#include "model/TimelineModel.h"
#include "panels/BeatAnimation.h"
#include "panels/ShaderParameters.h"
#include "panels/StripSilenceCommand.h"
#include "panels/VelocitySync.h"
#include "panels/VelocitySyncCommand.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace {

// Message rows of the silence list are plain, without a check box.
void addMessageRow(QListWidget *list, const QString &text)
{
    // Constructing the item with the list as parent appends it and hands it to the list to own. No
    // Qt::UserRole data is set, which is how onStripSilence tells a message from a silence.
    auto *row = new QListWidgetItem(text, list);
    row->setFlags(row->flags() & ~Qt::ItemIsUserCheckable);
}

// Playback speed as a positive divisor for turning source durations into timeline durations. The
// sign is dropped, so -2.0 gives 2.0; a speed within 0.0001 of zero counts as 1.0, which keeps the
// division finite.
double magnitudeOf(const Clip &clip)
{
    const double s = std::abs(clip.speed);
    return s < 0.0001 ? 1.0 : s;
}

void fillVisualizerParameters(ClipEffect &effect)
{
    // Parameters of the shader used before must go first: insert replaces a value only where the
    // names match, so the others would stay on the effect.
    effect.customProps.clear();
    for (const auto &[name, value] : declaredShaderParameters(effect.shaderPath, ShaderParameterValue::Default))
        effect.customProps.insert(name, AnimatableProperty(value));
}

} // namespace

// Beat-synced animation -------------------------------------------------------

void AudioToolsWidget::onBeatTargetChanged(int idx)
{
    // A negative index means that no row is current, so there is no key to look up.
    if (idx < 0)
        return;
    const QString key = beatTargetCombo->itemData(idx).toString();
    applyBeatButton->setEnabled(!key.isEmpty());
    const auto [peak, step] = defaultPeakForKey(key);
    // The suggested peak is set with the spin box's signals blocked, so that listeners do not take
    // it for a value the user typed.
    const QSignalBlocker block(peakValueSpin);
    peakValueSpin->setValue(peak);
    peakValueSpin->setSingleStep(step);
}

void AudioToolsWidget::onApplyBeatAnim()
{
    if (!model)
        return;
    const QString key = beatTargetCombo->currentData().toString();
    if (key.isEmpty()) {
        // A header row names no property: nothing to animate.
        applyBeatButton->setEnabled(false);
        emit statusMessage(tr_("Choose a property to animate under Target Property first."), 5000);
        return;
    }
    BeatPulse pulse;
    pulse.peak = peakValueSpin->value();
    pulse.attack = attackSpin->value();
    pulse.decay = decaySpin->value();
    // The spin box holds a double and int() drops the fraction, so 2.9 is passed as 2. The command
    // may come back null, in which case nothing is pushed and no signal goes out.
    std::unique_ptr<QUndoCommand> command = makeBeatAnimationCommand(model, key, int(beatEverySpin->value()), pulse);
    if (!command || !undoStack)
        return;
    // The stack takes ownership, hence release(), and push runs the command at once. The signals
    // follow it so that their receivers find the model already changed.
    undoStack->push(command.release());
    emit selectionChanged();
    emit editCompleted();
}

// Velocity sync ----------------------------------------------------------------

bool AudioToolsWidget::playheadSourceTime(double &sourceTime) const
{
    const Clip *clip = model && videoClipId != -1 ? model->clipById(videoClipId) : nullptr;
    return clip && cycleSourceTime(*clip, playheadTime, sourceTime);
}

void AudioToolsWidget::onSetCycleIn()
{
    double source = 0.0;
    if (!playheadSourceTime(source)) {
        emit statusMessage(tr_("Move the playhead over the selected video clip first."), 5000);
        return;
    }
    // The cycle point is kept as source time, not as the playhead's timeline time. In and Out can
    // be set in either order, since neither slot looks at the other's value;
    // missingForVelocitySync judges whether the tool can run.
    cycleIn = source;
    showCycle();
    updateVelocitySyncButton();
}

void AudioToolsWidget::onSetCycleOut()
{
    double source = 0.0;
    if (!playheadSourceTime(source)) {
        emit statusMessage(tr_("Move the playhead over the selected video clip first."), 5000);
        return;
    }
    cycleOut = source;
    showCycle();
    updateVelocitySyncButton();
}

void AudioToolsWidget::onApplyVelocitySync()
{
    // This is a public slot, so it checks the conditions itself instead of relying on the button
    // being disabled, and brings the button back in line when they do not hold.
    if (const QString missing = missingForVelocitySync(); !missing.isEmpty()) {
        updateVelocitySyncButton();
        emit statusMessage(missing, 5000);
        return;
    }
    if (!model)
        return;
    const Clip *found = model->clipById(videoClipId);
    if (!found)
        return;
    // Work on a copy: the command and the messages need the clip as it was, while pushing the
    // command changes the model that `found` came from.
    const Clip clip = *found;
    const std::vector<double> beats = beatsUnderClip(*model, clip, minBeatGapSpin->value());
    // One interval needs two beats; with fewer there is nothing to fit the cycle into.
    if (beats.size() < 2) {
        showSyncMessage(QStringLiteral("Error: Not enough distinct beats under clip."), {clip.id});
        return;
    }
    std::vector<Clip> pieces = velocitySyncPieces(*model, clip, beats, cycleIn, cycleOut);
    // Pieces can be empty for several reasons; asking for room for a single id singles out the
    // case where the model has run out of them.
    if (pieces.empty() && !model->hasIdsFor(1))
        emit statusMessage(tr_(TimelineModel::idsUsedUpText), 5000);
    if (pieces.empty() || !undoStack)
        return;
    // Only the beat intervals the cycle fits are re-timed, the others play at
    // plain speed; with none re-timed, slicing would only cut the clip up.
    const double cycle = cycleOut - cycleIn;
    // These count beat intervals, not pieces. Beats at 1.0, 1.5 and 2.5 give two intervals, 0.5
    // and 1.0, so `shortest` ends as 0.5 and `longest` as 1.0.
    int retimed = 0;
    int plain = 0;
    double shortest = 0.0;
    double longest = 0.0;
    for (size_t i = 0; i + 1 < beats.size(); ++i) {
        // The test for a piece is exact equality, so it depends on velocitySyncPieces copying beat
        // times into `start` unchanged. Rounding or recomputing them there would end this loop
        // early and miscount the intervals.
        if (std::none_of(pieces.begin(), pieces.end(), [&](const Clip &piece) { return piece.start == beats[i]; }))
            break; // the source ran out
        const double interval = beats[i + 1] - beats[i];
        // The first interval seeds the minimum; compared with the initial 0.0, no interval could
        // ever be the shortest.
        shortest = i == 0 ? interval : std::min(shortest, interval);
        longest = std::max(longest, interval);
        (cycleFitsBeatInterval(cycle, interval) ? retimed : plain) += 1;
    }
    // Refusals happen before anything is pushed, so the model and the undo history stay as they
    // were. The label's message is tied to the refused clip.
    const auto refuse = [this, &clip](const QString &why) {
        showSyncMessage(why, {clip.id});
        emit statusMessage(why, 8000);
    };
    // Both counts are zero only if the loop stopped at the first beat, with no piece starting
    // there.
    if (retimed + plain == 0) {
        refuse(QStringLiteral("Not synced: the clip's source ends before the first beat interval; no clip was changed."));
        return;
    }
    if (retimed == 0) {
        // The speed needed is cycle / interval, so the longest interval asks for the least. If
        // even that exceeds the limit, every interval does: a 2.0s cycle in intervals of at most
        // 0.5s needs 4x or more. Otherwise the message quotes the shortest interval, the one that
        // needs the highest speed.
        const bool tooLong = cycle / longest > maxSyncSpeed;
        const QString why =
            tooLong ? QStringLiteral("Not synced: the %1s cycle would play faster than %2x between beats %3s apart. "
                                     "Set a shorter cycle; no clip was changed.")
                          .arg(cycle, 0, 'f', 2)
                          .arg(maxSyncSpeed)
                          .arg(longest, 0, 'f', 2)
                    : QStringLiteral("Not synced: the %1s cycle would play slower than %2x between beats %3s apart. "
                                     "Set a longer cycle; no clip was changed.")
                          .arg(cycle, 0, 'f', 2)
                          .arg(minSyncSpeed)
                          .arg(shortest, 0, 'f', 2);
        refuse(why);
        return;
    }
    // The ids are collected before the pieces are moved into the command, because the vector
    // cannot be read afterwards.
    std::vector<int> made;
    for (const Clip &piece : pieces)
        made.push_back(piece.id);
    undoStack->push(new VelocitySyncCommand(model, clip, std::move(pieces)));
    // The message stays while one of the pieces is targeted.
    showSyncMessage(plain == 0 ? QStringLiteral("Velocity Sync Applied!")
                               : QStringLiteral("Velocity Sync Applied! %1 beat interval(s) the cycle does not "
                                                "fit kept plain speed.")
                                     .arg(plain),
                    std::move(made));
    // Read after the push, when the index already counts the new command: a stack at 4 gives 5
    // here. Label and index are both set before the signals below, so their receivers see a
    // consistent state.
    velocitySyncIndex = undoStack->index();
    emit selectionChanged();
    emit editCompleted();
}

// Silence detection and removal -------------------------------------------------

void AudioToolsWidget::onAnalyzeSilence()
{
    // Rows refer to `silences` by index, so both are emptied together. Doing it before the checks
    // means that an early return leaves no old results and a disabled button.
    silenceList->clear();
    silences.clear();
    removeSilencesButton->setEnabled(false);
    if (!model)
        return;
    const Clip *clip = firstSelectedClip();
    if (!clip)
        return;
    const MediaItem *media = model->mediaById(clip->mediaId);
    if (!media || !media->hasAudio) {
        addMessageRow(silenceList, QStringLiteral("Selected clip has no audio."));
        return;
    }
    // The waveform may still be missing although the media has audio. The user is asked to try
    // again, as this panel does not wait for the analysis.
    if (!media->waveformReady || media->waveform.isEmpty()) {
        addMessageRow(silenceList, QStringLiteral("Audio is still analyzing. Please wait a moment and try again."));
        return;
    }

    SilenceCriteria criteria;
    // The threshold is a percentage scaled to a level from 0 to 255, with the fraction dropped:
    // 10% gives 25.5, used as 25. The two durations become sample counts at 100 per second, so
    // 0.5s is 50 samples.
    criteria.level = int(thresholdSpin->value() / 100.0 * 255.0);
    criteria.minSamples = int(minDurationSpin->value() * 100.0);
    criteria.paddingSamples = int(paddingSpin->value() * 100.0);
    silences = detectSilences(*media, *clip, criteria);

    const double s = magnitudeOf(*clip);
    for (size_t j = 0; j < silences.size(); ++j) {
        double localStart = 0.0;
        double localEnd = 0.0;
        localRange(*clip, silences[j], localStart, localEnd);
        const double start = clip->start + localStart;
        // Silences are measured in source time, while the row shows timeline time. Two seconds of
        // silence in a clip at speed 2 or -2 take one second on the timeline. The end shown is
        // derived from this length, not from localEnd.
        const double length = (silences[j].end - silences[j].start) / s;
        auto *row = new QListWidgetItem(QStringLiteral("Silence %1: %2s - %3s (%4s)")
                                            .arg(j + 1)
                                            .arg(start, 0, 'f', 2)
                                            .arg(start + length, 0, 'f', 2)
                                            .arg(length, 0, 'f', 2),
                                        silenceList);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(Qt::Checked);
        // The row carries its index in `silences`, so onStripSilence can find the range without
        // parsing the text.
        row->setData(Qt::UserRole, int(j));
    }
    if (silences.empty())
        addMessageRow(silenceList, QStringLiteral("No silences found matching the criteria."));
    else
        removeSilencesButton->setEnabled(true);
}

void AudioToolsWidget::onStripSilence()
{
    if (!model)
        return;
    std::vector<SilenceRange> chosen;
    for (int r = 0; r < silenceList->count(); ++r) {
        const QListWidgetItem *row = silenceList->item(r);
        const QVariant data = row->data(Qt::UserRole);
        // Message rows are skipped here: they have no check state, which reads as unchecked, and
        // no stored index.
        if (row->checkState() != Qt::Checked || !data.isValid())
            continue;
        const int j = data.toInt();
        if (j >= 0 && size_t(j) < silences.size())
            chosen.push_back(silences[size_t(j)]);
    }
    if (chosen.empty())
        return;
    const Clip *found = firstSelectedClip();
    if (!found)
        return;
    const Clip target = *found;
    std::vector<Clip> toCut;
    // Clips linked to the target are cut with it so that picture and sound stay together. A linkId
    // of 0 means unlinked; without that test, an unlinked target would pull in every other
    // unlinked clip.
    for (const Clip &clip : model->clips)
        if (clip.id == target.id || (target.linkId != 0 && clip.linkId == target.linkId))
            toCut.push_back(clip);
    std::vector<Clip> pieces = silencePieces(*model, target, toCut, chosen, rippleCheck->isChecked());
    if (pieces.empty() && !model->hasIdsFor(1))
        emit statusMessage(tr_(TimelineModel::idsUsedUpText), 5000);
    if (pieces.empty() || !undoStack)
        return;
    undoStack->push(new StripSilenceCommand(model, std::move(toCut), std::move(pieces)));
    // The ranges described the clip before the cut, so they are dropped. Pressing the button again
    // cannot apply them to the new pieces.
    silenceList->clear();
    silences.clear();
    removeSilencesButton->setEnabled(false);
    emit editCompleted();
    emit selectionChanged();
}

// Visualizers and VST3 plug-ins -------------------------------------------------

void AudioToolsWidget::onVisualizerChanged(int idx)
{
    // While the flag is set, an index change comes from the panel updating the combo box and must
    // not become an undoable edit.
    if (updatingVisualizerCombo || !model || videoClipId == -1)
        return;
    const Clip *found = model->clipById(videoClipId);
    if (!found)
        return;
    const QString path = visualizerCombo->itemData(idx).toString();
    Clip changed = *found;

    // An effect counts as a visualizer if its shader lies in a "visualizers" folder, written with
    // either kind of slash, or if its path is one the combo box offers. Other custom shaders on
    // the clip are left alone.
    auto isVisualizer = [this](const ClipEffect &effect) {
        if (effect.type != ClipEffect::CustomShader)
            return false;
        if (effect.shaderPath.contains(QLatin1String("/visualizers/"))
            || effect.shaderPath.contains(QLatin1String("\\visualizers\\")))
            return true;
        return visualizerCombo->findData(effect.shaderPath, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive)
               >= 0;
    };
    bool replaced = false;
    // Only the first visualizer is handled. Replacing it in place keeps its position among the
    // effects, and the break after a hit means that the loop does not go on with an index that
    // removeAt has shifted.
    for (int i = 0; i < changed.effects.size(); ++i) {
        if (!isVisualizer(changed.effects[i]))
            continue;
        if (path.isEmpty()) {
            changed.effects.removeAt(i);
        } else {
            ClipEffect &effect = changed.effects[i];
            effect.enabled = true;
            effect.shaderPath = path;
            fillVisualizerParameters(effect);
        }
        replaced = true;
        break;
    }
    // A clip without a visualizer gets the chosen one after its existing effects.
    if (!replaced && !path.isEmpty()) {
        ClipEffect effect;
        effect.type = ClipEffect::CustomShader;
        effect.enabled = true;
        effect.shaderPath = path;
        fillVisualizerParameters(effect);
        changed.effects.append(effect);
    }
    if (!undoStack)
        return;
    undoStack->push(
        new ChangeClipStateCommand_Audio(model, found->id, *found, changed, QStringLiteral("Change Audio Visualizer")));
    emit editCompleted();
}

void AudioToolsWidget::onAddVstPlugin()
{
    if (!model || audioClipId == -1)
        return;
    const Clip *found = model->clipById(audioClipId);
    if (!found)
        return;
    QSettings settings(QStringLiteral("Kelvane"), QStringLiteral("Kelvane"));
    const QString folder =
        settings.value(QStringLiteral("Paths/LastVst3Dir"), QStringLiteral("C:/Program Files/Common Files/VST3"))
            .toString();
    const QString file =
        chooseFile ? chooseFile(this, tr_("Select VST3 Plugin"), folder, tr_("VST3 Plugins (*.vst3)")) : QString();
    if (file.isEmpty())
        return;
    // The folder is remembered before the module is tested, so the next dialog opens there even if
    // this file is refused. A cancelled dialog leaves the setting alone.
    settings.setValue(QStringLiteral("Paths/LastVst3Dir"), QFileInfo(file).absolutePath());
    // Only a module the host can run is added: anything else would give a
    // card without parameters and an editor that never opens.
    if (!VSTHost().loadPlugin(file.toStdString(), 48000.0)) {
        if (warn)
            warn(this, tr_("Load VST3 Plugin"),
                 tr_("\"%1\" is not a VST3 plug-in that can be loaded.").arg(QFileInfo(file).fileName()));
        return;
    }

    // The dialog may have let other edits run; look the clip up again.
    found = model->clipById(audioClipId);
    if (!found)
        return;
    // Both states start from the clip as it is now, so undoing this restores edits made while the
    // dialog was open instead of losing them.
    const Clip before = *found;
    Clip changed = before;
    ClipEffect effect;
    effect.type = ClipEffect::Vst3Plugin;
    effect.vst3Path = file;
    effect.enabled = true;
    changed.effects.append(effect);
    if (!undoStack)
        return;
    undoStack->push(
        new ChangeClipStateCommand_Audio(model, before.id, before, changed, QStringLiteral("Change Audio Visualizer")));
    emit editCompleted();
    // The plug-in was appended, so its index is the last one: with three effects before, the size
    // is 4 and the index 3. The signal comes after the push, when the model already holds the
    // effect.
    emit vstPluginLoaded(before.id, int(changed.effects.size()) - 1);
}
