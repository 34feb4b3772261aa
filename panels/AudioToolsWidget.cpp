/*
 * Builds the audio tools panel and keeps its controls in step with the targeted clips, the undo
 * stack and the language. The constructor creates the controls once; setTargetClips is the central
 * refresh, which enables buttons, refills the beat target list and selects the visualizer row, and
 * retranslateUI ends by calling it again. The cycle label shows either the IN and OUT marks or a
 * message about a sync; velocitySyncIndex and syncMessageClips decide when such a message gives
 * way to the marks.
 */
#include "panels/AudioToolsWidget.h"

#include "inspector/ButtonLook.h"
#include "inspector/LabelText.h"
#include "inspector/NoScrollComboBox.h"
#include "inspector/ScrubbingSpinBox.h"
#include "model/TimelineModel.h"
#include "timeline/LibraryFolders.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char *const spinStyle =
    "QDoubleSpinBox { background-color: #333333; color: white; padding-left: 24px; padding-right: 24px; }"
    "QDoubleSpinBox:focus { border: 1px solid #2a82da; }";
const char *const primaryButton = "QPushButton { background-color: #2a82da; color: white; font-weight: bold; }";
const char *const plainButton = "QPushButton { background-color: #333; color: white; }";

// Shader files first, then packages (sub-folders with a manifest), each sorted
// ignoring case; `visit` gets the row text and the path.
void listShaders(const QString &folder, const std::function<void(const QString &, const QString &)> &visit,
                 bool fileNamesKeepUnderscores)
{
    // A folder that does not exist yields empty lists, so `visit` is simply not called.
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.frag"), QStringLiteral("*.glsl")}, QDir::Files,
                                                  QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &file : files) {
        // baseName() stops at the first dot, so `glow.v2.frag` is listed as `glow`. Rows may
        // therefore share a text; the path passed with it tells them apart.
        QString name = file.baseName();
        if (!fileNamesKeepUnderscores)
            name.replace(QLatin1Char('_'), QLatin1Char(' '));
        visit(name, file.absoluteFilePath());
    }
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &sub : folders) {
        // A sub-folder counts as a package only if it holds this file, and the path handed on is
        // the manifest's, not the folder's. Package names lose their underscores whatever the flag
        // says.
        const QFileInfo manifest(QDir(sub.absoluteFilePath()).filePath(QStringLiteral("manifest.json")));
        if (manifest.exists())
            visit(sub.fileName().replace(QLatin1Char('_'), QLatin1Char(' ')), manifest.absoluteFilePath());
    }
}

QGroupBox *makeGroup(const QString &title, QWidget *parent)
{
    auto *group = new QGroupBox(asWritten(title), parent);
    group->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid #444; border-radius: 4px; margin-top: 1.2em; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 6px; color: #2a82da; font-weight: bold; }"));
    return group;
}

} // namespace

AudioToolsWidget::AudioToolsWidget(QWidget *parent, Translator translate)
    : QWidget(parent)
    , translate(std::move(translate))
{
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);
    setStyleSheet(QStringLiteral("QComboBox { background-color: #333; color: white; }"));

    infoLabel = fixedLabel("Select an Audio clip to apply VSTs, or a Video clip for visualizers.", this);
    infoLabel->setWordWrap(true);
    infoLabel->setStyleSheet(QStringLiteral("color: grey; font-style: italic;"));
    layout->addWidget(infoLabel);

    // Shared by the push buttons so that they look and behave alike. With NoFocus a click leaves
    // the keyboard focus where it was.
    auto button = [this](const char *text, const char *style) {
        auto *b = new QPushButton(asWritten(tr_(text)), this);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(withDisabledLook(QString::fromLatin1(style)));
        return b;
    };

    QGroupBox *beatGroup = titledGroup("✨ Auto-Animate: Sync to Beats");
    auto *beatForm = new QFormLayout(beatGroup);
    beatTargetCombo = new NoScrollComboBox(beatGroup);
    // The combo is still empty when this is connected, so each later refill would fire the signal;
    // setTargetClips blocks it for that reason.
    connect(beatTargetCombo, &QComboBox::currentIndexChanged, this, &AudioToolsWidget::onBeatTargetChanged);
    beatForm->addRow(fixedLabel("Target Property:", beatGroup, beatTargetCombo), beatTargetCombo);
    beatEverySpin = makeSpinBox(1, 32, 1, 1);
    // makeSpinBox sets two decimals; a beat count must be whole.
    beatEverySpin->setDecimals(0);
    beatForm->addRow(fixedLabel("Trigger Every X Beats:", beatGroup, beatEverySpin), beatEverySpin);
    peakValueSpin = makeSpinBox(-10000, 10000, 0.05, 1.15);
    beatForm->addRow(fixedLabel("Peak Value:", beatGroup, peakValueSpin), peakValueSpin);
    attackSpin = makeSpinBox(0, 1, 0.01, 0.05);
    beatForm->addRow(fixedLabel("Attack (sec):", beatGroup, attackSpin), attackSpin);
    decaySpin = makeSpinBox(0, 2, 0.05, 0.2);
    beatForm->addRow(fixedLabel("Decay Time (sec):", beatGroup, decaySpin), decaySpin);
    applyBeatButton = button("Apply Beat Keyframes", primaryButton);
    connect(applyBeatButton, &QPushButton::clicked, this, &AudioToolsWidget::onApplyBeatAnim);
    beatForm->addRow(applyBeatButton);
    layout->addWidget(beatGroup);

    QGroupBox *visualizerGroup = titledGroup("🎵 Audio Visualizer");
    auto *visualizerForm = new QFormLayout(visualizerGroup);
    visualizerCombo = new NoScrollComboBox(visualizerGroup);
    // Filled before the signal is connected, so that adding the first row does not run
    // onVisualizerChanged.
    fillVisualizerList();
    connect(visualizerCombo, &QComboBox::currentIndexChanged, this, &AudioToolsWidget::onVisualizerChanged);
    visualizerForm->addRow(fixedLabel("Style:", visualizerGroup, visualizerCombo), visualizerCombo);
    QLabel *note = fixedLabel("Parameters can be tweaked in the Effect Controls tab.", visualizerGroup);
    note->setStyleSheet(QStringLiteral("color: grey; font-style: italic; font-size: small;"));
    visualizerForm->addRow(note);
    layout->addWidget(visualizerGroup);

    silenceGroup = titledGroup("✂️ Auto-Silence Remover (Jump Cuts)");
    auto *silenceLayout = new QVBoxLayout(silenceGroup);
    // Created without a parent; addLayout below hands it to the group's layout, which then owns
    // it.
    auto *silenceForm = new QFormLayout();
    thresholdSpin = makeSpinBox(0, 50, 1, 2);
    thresholdSpin->setSuffix(QStringLiteral("%"));
    silenceForm->addRow(fixedLabel("Volume Threshold:", silenceGroup, thresholdSpin), thresholdSpin);
    minDurationSpin = makeSpinBox(0.1, 10, 0.1, 0.5);
    minDurationSpin->setSuffix(QStringLiteral("s"));
    silenceForm->addRow(fixedLabel("Min Duration:", silenceGroup, minDurationSpin), minDurationSpin);
    paddingSpin = makeSpinBox(0, 2, 0.05, 0.15);
    paddingSpin->setSuffix(QStringLiteral("s"));
    silenceForm->addRow(fixedLabel("Padding (Margin):", silenceGroup, paddingSpin), paddingSpin);
    silenceLayout->addLayout(silenceForm);
    analyzeButton = button("Analyze Selected Clip", plainButton);
    connect(analyzeButton, &QPushButton::clicked, this, &AudioToolsWidget::onAnalyzeSilence);
    silenceLayout->addWidget(analyzeButton);
    silenceList = new QListWidget(silenceGroup);
    silenceList->setFixedHeight(120);
    silenceLayout->addWidget(silenceList);
    rippleCheck = new QCheckBox(asWritten(tr_("Ripple (Collapse Gaps)")), silenceGroup);
    rippleCheck->setChecked(true);
    silenceLayout->addWidget(rippleCheck);
    removeSilencesButton =
        button("Remove Selected Silences", "QPushButton { background-color: #cc4444; color: white; font-weight: bold; }");
    // The silence list starts empty, so there is nothing to remove yet. setTargetClips leaves this
    // button's state alone.
    removeSilencesButton->setEnabled(false);
    connect(removeSilencesButton, &QPushButton::clicked, this, &AudioToolsWidget::onStripSilence);
    silenceLayout->addWidget(removeSilencesButton);
    layout->addWidget(silenceGroup);

    QGroupBox *syncGroup = titledGroup("🏃 Action Beat Sync");
    auto *syncLayout = new QVBoxLayout(syncGroup);
    // The three steps form one string, so the translator receives them whole, line breaks
    // included.
    QLabel *steps = fixedLabel("1. Move playhead to action start, click Set IN.\n2. Move to action end, click Set "
                               "OUT.\n3. Apply to map action pace to audio beats.",
                               syncGroup);
    steps->setWordWrap(true);
    steps->setStyleSheet(QStringLiteral("color: grey;"));
    syncLayout->addWidget(steps);
    // Made directly and not through fixedLabel, because retranslateUI would otherwise overwrite
    // the current reading with the fixed "Not Set" text.
    cycleLabel = new QLabel(tr_("Cycle: Not Set"), syncGroup);
    cycleLabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    cycleLabel->setWordWrap(true); // it also says why a sync was not made
    syncLayout->addWidget(cycleLabel);
    auto *marks = new QHBoxLayout();
    setInButton = button("Set IN", plainButton);
    connect(setInButton, &QPushButton::clicked, this, &AudioToolsWidget::onSetCycleIn);
    setOutButton = button("Set OUT", plainButton);
    connect(setOutButton, &QPushButton::clicked, this, &AudioToolsWidget::onSetCycleOut);
    marks->addWidget(setInButton);
    marks->addWidget(setOutButton);
    syncLayout->addLayout(marks);
    auto *gapRow = new QHBoxLayout();
    gapRow->addWidget(fixedLabel("Min Beat Gap (sec):", syncGroup));
    minBeatGapSpin = makeSpinBox(0.1, 2, 0.05, 0.35);
    gapRow->addWidget(minBeatGapSpin);
    syncLayout->addLayout(gapRow);
    velocitySyncButton = button("Slice & Sync to Beats", primaryButton);
    connect(velocitySyncButton, &QPushButton::clicked, this, &AudioToolsWidget::onApplyVelocitySync);
    syncLayout->addWidget(velocitySyncButton);
    layout->addWidget(syncGroup);

    QGroupBox *vstGroup = titledGroup("🎹 VST3 Audio Plugins");
    auto *vstLayout = new QVBoxLayout(vstGroup);
    loadVstButton = button("Load VST3 Plugin...", primaryButton);
    connect(loadVstButton, &QPushButton::clicked, this, &AudioToolsWidget::onAddVstPlugin);
    vstLayout->addWidget(loadVstButton);
    layout->addWidget(vstGroup);

    layout->addSpacing(15);
    autoSubtitleButton = button("📝 Auto-Subtitle with AI (Whisper)", primaryButton);
    connect(autoSubtitleButton, &QPushButton::clicked, this, &AudioToolsWidget::onAutoSubtitleClicked);
    layout->addWidget(autoSubtitleButton);
    // No clip is targeted yet: the tools wait for one.
    setTargetClips(-1, -1);
}

AudioToolsWidget::~AudioToolsWidget() = default;

void AudioToolsWidget::setModel(TimelineModel *newModel, QUndoStack *newUndoStack)
{
    // Without this, steps on the former stack would still reach onUndoIndexChanged and be compared
    // with an index that belongs to the new one.
    if (undoStack)
        disconnect(undoStack, nullptr, this, nullptr);
    model = newModel;
    undoStack = newUndoStack;
    showCycle();
    // The remembered choices are keyed by clip id, and ids of one model mean nothing in another.
    // Setting beatTargetClipId to -1 also keeps the next setTargetClips from filing the row still
    // on show under a former clip.
    beatTargets.clear();
    lastBeatTarget.clear();
    beatTargetClipId = -1;
    if (undoStack)
        connect(undoStack, &QUndoStack::indexChanged, this, &AudioToolsWidget::onUndoIndexChanged);
}

// A negative velocitySyncIndex means that no message depends on an undo step. With the index at 7,
// a signal carrying 7 keeps the message, while 6 (undone) or 8 (another step done) brings the
// cycle reading back.
void AudioToolsWidget::onUndoIndexChanged(int index)
{
    // "Applied" holds only while the sync is the step last done.
    if (velocitySyncIndex < 0 || index == velocitySyncIndex)
        return;
    showCycle();
}

void AudioToolsWidget::showSyncMessage(const QString &text, std::vector<int> clips)
{
    // Detaches the text from the undo stack, so moving through the steps does not wipe it.
    velocitySyncIndex = -1;
    // The message goes when a video clip outside this list is targeted. With an empty list a
    // change of target does not remove it, but a language change does.
    syncMessageClips = std::move(clips);
    cycleLabel->setText(text);
}

void AudioToolsWidget::showCycle()
{
    velocitySyncIndex = -1;
    syncMessageClips.clear();
    // A negative mark is one not set. Once this test fails at least one mark is there, so a
    // negative cycleOut in the next test means IN alone. IN 2.00 with OUT 3.50 reads "Cycle:
    // 1.50s".
    if (cycleIn < 0.0 && cycleOut < 0.0)
        cycleLabel->setText(tr_("Cycle: Not Set"));
    else if (cycleOut < 0.0)
        cycleLabel->setText(QStringLiteral("Cycle IN: %1s").arg(cycleIn, 0, 'f', 2));
    else if (cycleIn >= 0.0 && cycleIn < cycleOut)
        cycleLabel->setText(QStringLiteral("Cycle: %1s").arg(cycleOut - cycleIn, 0, 'f', 2));
    else
        cycleLabel->setText(QStringLiteral("Error: OUT must be after IN"));
}

// Returns the first missing step in the order the user has to take them, or an empty text when the
// sync can run. Both marks are known to be set by the time they are compared.
QString AudioToolsWidget::missingForVelocitySync() const
{
    if (videoClipId == -1)
        return tr_("Select a video clip first.");
    if (cycleIn < 0.0)
        return tr_("Set IN at the action's start first.");
    if (cycleOut < 0.0)
        return tr_("Set OUT at the action's end first.");
    if (cycleIn >= cycleOut)
        return tr_("Set OUT after IN first.");
    return {};
}

void AudioToolsWidget::updateVelocitySyncButton()
{
    const QString missing = missingForVelocitySync();
    velocitySyncButton->setEnabled(missing.isEmpty());
    // An empty text also removes the reason shown earlier.
    velocitySyncButton->setToolTip(missing);
}

void AudioToolsWidget::setFileChooser(FileChooser chooser)
{
    chooseFile = std::move(chooser);
}

QLabel *AudioToolsWidget::fixedLabel(const char *text, QWidget *parent, QWidget *buddy)
{
    auto *label = new QLabel(tr_(text), parent);
    if (buddy)
        label->setBuddy(buddy);
    // The English text is kept beside the label because retranslateUI must translate from it
    // again; the text on show may already be in another language.
    fixedLabels.emplace_back(label, text);
    return label;
}

QGroupBox *AudioToolsWidget::titledGroup(const char *title)
{
    QGroupBox *group = makeGroup(tr_(title), this);
    // makeGroup has already put the title through asWritten; retranslateUI has to repeat that,
    // since it sets the title directly.
    groupTitles.emplace_back(group, title);
    return group;
}

void AudioToolsWidget::setWarner(Warner warner)
{
    warn = std::move(warner);
}

QString AudioToolsWidget::tr_(const char *text) const
{
    // The source texts contain emoji, so they must be read as UTF-8 and not as Latin-1. Without a
    // translator the English text is used as it is.
    const QString english = QString::fromUtf8(text);
    return translate ? translate(english) : english;
}

QDoubleSpinBox *AudioToolsWidget::makeSpinBox(double minimum, double maximum, double step, double value)
{
    // Dragged like the inspector's fields; the tools read the values when they run.
    auto *spin = new ScrubbingSpinBox(this);
    spin->setDecimals(2);
    // setValue clamps to the range in force, so the range has to come first.
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    spin->setValue(value);
    spin->setStyleSheet(QString::fromLatin1(spinStyle));
    return spin;
}

void AudioToolsWidget::fillVisualizerList()
{
    const QString folder = LibraryFolders::visualizerFolder();
    // Creates the folder if it is absent, so users have a place to put their own shaders even when
    // the list is empty.
    QDir().mkpath(folder);
    // "None" must stay at row 0: setTargetClips falls back to that index, and retranslateUI
    // renames that row.
    visualizerCombo->addItem(tr_("None"), QString());
    listShaders(
        folder, [this](const QString &name, const QString &path) { visualizerCombo->addItem(name, path); }, true);
}

void AudioToolsWidget::fillBeatTargets()
{
    // A header is a row with an empty key. setTargetClips relies on this to tell headings from
    // real targets and to keep Apply disabled on them.
    auto header = [this](const char *text) { beatTargetCombo->addItem(tr_(text), QString()); };
    auto row = [this](const QString &text, const QString &key) { beatTargetCombo->addItem(text, key); };

    header("--- Base Transforms ---");
    row(tr_("Scale (Bounce)"), QStringLiteral("scale"));
    row(tr_("Opacity (Flash)"), QStringLiteral("opacity"));
    row(tr_("Rotation (Shake)"), QStringLiteral("rotation"));
    row(tr_("Position Y (Jump)"), QStringLiteral("pos_y"));

    if (const Clip *clip = model->clipById(videoClipId); clip && !clip->effects.isEmpty()) {
        header("--- Currently Applied Effects ---");
        for (int i = 0; i < clip->effects.size(); ++i) {
            const ClipEffect &effect = clip->effects[i];
            if (!effect.enabled)
                continue;
            const QString label = QStringLiteral("Effect %1").arg(i + 1);
            // The key carries the position among all the clip's effects, disabled ones included,
            // while the label counts from 1. If effect 0 is disabled and effect 1 is a blur, the
            // row reads "Effect 2 (Blur Radius)" with the key `fx_1_radius`.
            const QString key = QStringLiteral("fx_%1_").arg(i);
            if (effect.type == ClipEffect::Blur) {
                row(label + QStringLiteral(" (Blur Radius)"), key + QStringLiteral("radius"));
            } else if (effect.type == ClipEffect::Pixelate) {
                row(label + QStringLiteral(" (Pixel Size)"), key + QStringLiteral("pixelSize"));
            } else if (effect.type == ClipEffect::CustomShader || effect.type == ClipEffect::NativePlugin) {
                // The native path supplies the name only when there is no shader path.
                const QString source = effect.shaderPath.isEmpty() && !effect.nativePath.isEmpty() ? effect.nativePath
                                                                                                   : effect.shaderPath;
                const QString name = QFileInfo(source).baseName().replace(QLatin1Char('_'), QLatin1Char(' '));
                // One row for each custom property: `speed` on the first effect gets the key
                // `fx_0_cp_speed`. The property's own name goes into the key unchanged.
                for (auto it = effect.customProps.cbegin(); it != effect.customProps.cend(); ++it)
                    row(name + QStringLiteral(": ") + it.key(), key + QStringLiteral("cp_") + it.key());
            }
        }
    }

    header("--- Add New Effect From Library ---");
    row(tr_("Add: Blur"), QStringLiteral("add_blur"));
    row(tr_("Add: Pixelate"), QStringLiteral("add_pixelate"));
    for (const QString &effects : LibraryFolders::subFolders(QStringLiteral("effects"))) {
        if (!QFileInfo(effects).isDir())
            continue;
        // Several folders may offer a shader of the same name, so the key holds the full path
        // after `add_shader:`.
        listShaders(
            effects,
            [&row](const QString &name, const QString &path) {
                row(QStringLiteral("Add: ") + name, QStringLiteral("add_shader:") + path);
            },
            false);
    }
}

// Takes -1 for a kind that has no target. It may be called again with the same ids to rebuild the
// lists, as retranslateUI does. The model may still be null, which leaves the beat target list
// empty and the visualizer on "None".
void AudioToolsWidget::setTargetClips(int newVideoClipId, int newAudioClipId)
{
    videoClipId = newVideoClipId;
    audioClipId = newAudioClipId;
    const bool video = videoClipId != -1;
    const bool any = video || audioClipId != -1;
    // A message about one clip goes once another is targeted. None targeted
    // keeps it: a click on a clip passes through an empty selection.
    if (video && !syncMessageClips.empty()
        && std::find(syncMessageClips.begin(), syncMessageClips.end(), videoClipId) == syncMessageClips.end())
        showCycle();
    // Has to follow the assignment of videoClipId, which is the first thing the check looks at.
    updateVelocitySyncButton();

    {
        // Each clip keeps the property last chosen on it; a clip without a
        // choice of its own takes the one last made, when it has that row.
        // A header row is no choice, and Apply waits for one.
        const QString chosen = beatTargetCombo->currentData().toString();
        // The combo still shows the previous clip's rows at this point, so the choice is filed
        // under beatTargetClipId and not under the new id. This must happen before clear() below.
        if (beatTargetClipId != -1 && beatTargetCombo->count() > 0) {
            beatTargets[beatTargetClipId] = chosen;
            if (!chosen.isEmpty())
                lastBeatTarget = chosen;
        }
        // Clearing and refilling change the current row, and onBeatTargetChanged must not take
        // that for a user's choice. The block lasts until the enclosing braces end, so it also
        // covers setCurrentIndex.
        const QSignalBlocker block(beatTargetCombo);
        beatTargetCombo->clear();
        if (video && model)
            fillBeatTargets();
        // Records whose rows are now on show; -1 for an empty list makes the next call file
        // nothing.
        beatTargetClipId = beatTargetCombo->count() > 0 ? videoClipId : -1;
        const auto own = beatTargets.constFind(videoClipId);
        // The clip's own choice counts only while its row exists. After the second effect is
        // removed, for example, `fx_1_radius` is no longer found and the choice last made is tried
        // instead.
        const QString wanted = own != beatTargets.cend() && beatTargetCombo->findData(*own) >= 0 ? *own : lastBeatTarget;
        // If that key is not in the list either, the combo stays on its first row, which is a
        // header.
        const int kept = wanted.isEmpty() ? -1 : beatTargetCombo->findData(wanted);
        if (kept >= 0)
            beatTargetCombo->setCurrentIndex(kept);
        // Set here by hand, because the blocked signal does not report the new row.
        applyBeatButton->setEnabled(video && !beatTargetCombo->currentData().toString().isEmpty());
    }

    setInButton->setEnabled(video);
    setOutButton->setEnabled(video);
    visualizerCombo->setEnabled(video);
    analyzeButton->setEnabled(any);
    autoSubtitleButton->setEnabled(any);
    loadVstButton->setEnabled(audioClipId != -1);

    // The signal is not blocked here; the flag marks the changes below as the panel's own. It must
    // be lowered on each way out, the early return included.
    updatingVisualizerCombo = true;
    visualizerCombo->setCurrentIndex(0);
    if (model && video) {
        const Clip *clip = model->clipById(videoClipId);
        if (!clip) {
            updatingVisualizerCombo = false;
            return;
        }
        // The first custom shader that is also in the visualizer list decides the row. Shaders
        // from elsewhere are passed over, and if none matches the combo stays on "None".
        for (const ClipEffect &effect : clip->effects) {
            if (effect.type != ClipEffect::CustomShader)
                continue;
            const int row = visualizerCombo->findData(effect.shaderPath, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (row >= 0) {
                visualizerCombo->setCurrentIndex(row);
                break;
            }
        }
    }
    updatingVisualizerCombo = false;
}

void AudioToolsWidget::updatePlayheadTime(double time)
{
    playheadTime = time;
}

void AudioToolsWidget::onAutoSubtitleClicked()
{
    // When both kinds are targeted the audio clip wins, and a single request is sent.
    if (audioClipId != -1)
        emit autoSubtitleRequested(audioClipId);
    else if (videoClipId != -1)
        emit autoSubtitleRequested(videoClipId);
}

void AudioToolsWidget::retranslateUI()
{
    for (const auto &[label, english] : fixedLabels)
        label->setText(tr_(english));
    for (const auto &[group, english] : groupTitles)
        group->setTitle(asWritten(tr_(english)));
    // A message tied to clips is left in its old wording, as only its finished text is kept. The
    // cycle reading can be rebuilt from the marks.
    if (syncMessageClips.empty())
        showCycle();
    applyBeatButton->setText(asWritten(tr_("Apply Beat Keyframes")));
    // Only the text changes; the row's empty path and the current selection stay as they are.
    visualizerCombo->setItemText(0, tr_("None"));
    fitToItems(visualizerCombo);
    analyzeButton->setText(asWritten(tr_("Analyze Selected Clip")));
    rippleCheck->setText(asWritten(tr_("Ripple (Collapse Gaps)")));
    removeSilencesButton->setText(asWritten(tr_("Remove Selected Silences")));
    setInButton->setText(asWritten(tr_("Set IN")));
    setOutButton->setText(asWritten(tr_("Set OUT")));
    velocitySyncButton->setText(asWritten(tr_("Slice & Sync to Beats")));
    loadVstButton->setText(asWritten(tr_("Load VST3 Plugin...")));
    autoSubtitleButton->setText(asWritten(tr_("📝 Auto-Subtitle with AI (Whisper)")));
    // Runs last to rebuild the beat target rows and the sync button's tooltip in the new language.
    // The selection survives because it is found again by key, and keys are not translated.
    setTargetClips(videoClipId, audioClipId);
}

const Clip *AudioToolsWidget::firstSelectedClip() const
{
    // "First" is by position in the clip list, not by time. A model must be set, and the pointer
    // holds only until that list changes.
    for (const Clip &clip : model->clips)
        if (clip.selected)
            return &clip;
    return nullptr;
}
