#pragma once

// The "Audio Tools" panel: beat-synced keyframe animation, velocity sync to
// beats, silence detection and removal, audio visualizers, VST3 loading and
// the automatic-subtitle request. It reads the model and the analysis stored
// in the media records, changes clips only through undo commands, and never
// waits for a worker. GUI thread only. Its definition is split:
//   AudioToolsWidget.cpp        layout, targets, translation
//   AudioToolsWidgetTools.cpp   the tools behind the buttons

#include "panels/SilenceRemoval.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QGroupBox;
class QPushButton;
class QUndoStack;
class NoScrollComboBox;
class TimelineModel;
struct Clip;

class AudioToolsWidget : public QWidget
{
    Q_OBJECT

public:
    using Translator = std::function<QString(const QString &)>;
    // Asks for a ".vst3" module: parent, caption, start folder, filter; an
    // empty answer cancels.
    using FileChooser = std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;
    // Shows a warning: parent, title, text.
    using Warner = std::function<void(QWidget *, const QString &, const QString &)>;

    // `translate` looks up UI texts (none: English).
    explicit AudioToolsWidget(QWidget *parent = nullptr, Translator translate = {});
    ~AudioToolsWidget() override;

    void setModel(TimelineModel *model, QUndoStack *undoStack);
    // The host's modal dialogs: where "Load VST3 Plugin..." asks for its
    // file, and where it says that a file is no plug-in. Without a chooser
    // the question counts as cancelled.
    void setFileChooser(FileChooser chooser);
    void setWarner(Warner warner);

    TimelineModel *model = nullptr;
    QUndoStack *undoStack = nullptr;
    int videoClipId = -1;
    int audioClipId = -1;
    double playheadTime = 0.0;
    double cycleIn = -1.0;
    double cycleOut = -1.0;
    // The undo index right after a velocity sync, while the label reports
    // it; -1 when it reports nothing.
    int velocitySyncIndex = -1;
    // The clips the cycle label's message is about (the clip refused, or the
    // pieces a sync made); empty while the label shows the cycle.
    std::vector<int> syncMessageClips;
    QLabel *infoLabel = nullptr;
    QComboBox *beatTargetCombo = nullptr;
    QDoubleSpinBox *beatEverySpin = nullptr;
    QDoubleSpinBox *peakValueSpin = nullptr;
    QDoubleSpinBox *attackSpin = nullptr;
    QDoubleSpinBox *decaySpin = nullptr;
    QPushButton *applyBeatButton = nullptr;
    NoScrollComboBox *visualizerCombo = nullptr;
    QLabel *cycleLabel = nullptr;
    QPushButton *setInButton = nullptr;
    QPushButton *setOutButton = nullptr;
    QDoubleSpinBox *minBeatGapSpin = nullptr;
    QPushButton *velocitySyncButton = nullptr;
    QPushButton *loadVstButton = nullptr;
    QPushButton *autoSubtitleButton = nullptr;
    QGroupBox *silenceGroup = nullptr;
    QDoubleSpinBox *thresholdSpin = nullptr;
    QDoubleSpinBox *minDurationSpin = nullptr;
    QDoubleSpinBox *paddingSpin = nullptr;
    QPushButton *analyzeButton = nullptr;
    QListWidget *silenceList = nullptr;
    QCheckBox *rippleCheck = nullptr;
    QPushButton *removeSilencesButton = nullptr;
    std::vector<SilenceRange> silences;
    // The property chosen to animate, by video clip id (empty: a header row),
    // and the last one chosen on any clip; the clip the list was filled for.
    QHash<int, QString> beatTargets;
    QString lastBeatTarget;
    int beatTargetClipId = -1;
    bool updatingVisualizerCombo = false;

signals:
    void editCompleted();
    void selectionChanged();
    void vstPluginLoaded(int clipId, int pluginIdx);
    void autoSubtitleRequested(int clipId);
    // A tool was refused; for the host's status bar.
    void statusMessage(const QString &text, int timeoutMs);

public slots:
    void setTargetClips(int videoClipId, int audioClipId);
    void updatePlayheadTime(double time);
    void retranslateUI();
    void onApplyBeatAnim();
    void onBeatTargetChanged(int idx);
    void onVisualizerChanged(int idx);
    void onSetCycleIn();
    void onSetCycleOut();
    void onApplyVelocitySync();
    void onAddVstPlugin();
    void onAnalyzeSilence();
    void onStripSilence();

private:
    void onAutoSubtitleClicked();
    void onUndoIndexChanged(int index);
    // The cycle label shows a message about `clips`, or the cycle set so far.
    void showSyncMessage(const QString &text, std::vector<int> clips);
    void showCycle();
    // What Slice & Sync still waits for, as the user is told it; empty when
    // it can run. The button is enabled only then.
    QString missingForVelocitySync() const;
    void updateVelocitySyncButton();
    QDoubleSpinBox *makeSpinBox(double minimum, double maximum, double step, double value);
    QString tr_(const char *text) const;
    // A label, or a group box of this panel, whose English text is kept so
    // that retranslateUI can set it again in the current language.
    QLabel *fixedLabel(const char *text, QWidget *parent, QWidget *buddy = nullptr);
    QGroupBox *titledGroup(const char *title);
    void fillVisualizerList();
    void fillBeatTargets();
    // The first selected clip of the list, of either track type; null when none.
    const Clip *firstSelectedClip() const;
    // The target video clip's source time under the playhead; false when
    // there is no such clip or the playhead lies outside it.
    bool playheadSourceTime(double &sourceTime) const;

    Translator translate;
    FileChooser chooseFile;
    std::vector<std::pair<QLabel *, const char *>> fixedLabels;
    std::vector<std::pair<QGroupBox *, const char *>> groupTitles;
    Warner warn;
};
