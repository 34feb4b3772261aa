#pragma once

// The clip inspector of the "Effect Controls" dock: shows one clip, the
// target, with its transform rows, tracking controls, mask cards and effect
// and transition cards beside the keyframe lanes, and turns edits of its
// fields into undo steps over every selected clip of the target's kind. It
// does not own the model or the undo stack, and never reads the playhead by
// itself: the host hands it the time.
//
// The implementation is split by concern:
//   EffectControlsWidget.cpp          construction, targeting, translation,
//                                     small setters, row factories
//   EffectControlsWidgetRefresh.cpp   refresh and playhead re-evaluation
//   EffectControlsWidgetEdits.cpp     value edits, scrubs, bulk undo
//   EffectControlsWidgetKeyframes.cpp keyframe buttons
//   EffectControlsWidgetMasks.cpp     mask cards
//   EffectControlsWidgetEffects.cpp   effect and transition cards
//   EffectControlsWidgetEffectEdits.cpp the cards' control handlers
//   EffectControlsWidgetParams.cpp    custom shader and native plug-in rows
//   EffectControlsWidgetPlugins.cpp   VST3 automation rows, editor window,
//                                     native plug-in loading
//   EffectControlsWidgetTracking.cpp  tracking controls and auto-fill
//   EffectControlsWidgetText.cpp      generated text editing
//   EffectControlsWidgetLanes.cpp     keyframe lanes level with the form rows

#include "inspector/EffectCardUi.h"
#include "inspector/MaskCardUi.h"
#include "model/Clip.h"
#include "model/TransformKeyframeSet.h"

#include <QColor>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

struct VstParamInfo
{
    std::uint32_t id = 0;
    QByteArray name;
    float defaultValue = 0.0f;
};

class KeyframeTimelineWidget;
struct FieldBinding;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QDialog;
class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;
class QGroupBox;
class QSplitter;
class QToolButton;
class QUndoCommand;
class QUndoStack;
class QVBoxLayout;
class ScrubbingSpinBox;
class TimelineModel;
struct TextProperties;

class EffectControlsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit EffectControlsWidget(QWidget *parent = nullptr);
    ~EffectControlsWidget() override;

    void setModel(TimelineModel *newModel, QUndoStack *stack);
    // The clip of the model with the target id; null when there is none.
    Clip *findTargetClip() const;
    void setPlayheadTime(double seconds);
    void setTrackingProgress(int percent);
    // True only for an effect of the target clip whose card's "⏱ Automate"
    // box is checked (the card found by the effect's identity).
    bool isAutomationArmed(int clipId, int effectIndex) const;

    // Runs the text editor dialog on the given properties; true when the
    // user accepted (the properties then hold the result). Unset: the
    // generated-text button does nothing.
    std::function<bool(TextProperties &)> editTextProperties;

    // Looks up the translation of a UI text; identity when empty.
    std::function<QString(const QString &)> translateText;

    // The host's modal dialogs. Unset, a question counts as cancelled and a
    // warning is not shown.
    // Asks for a colour; invalid when cancelled.
    std::function<QColor(QWidget *parent, const QColor &initial, const QString &title)> askColor;
    // Asks for a file to open: caption, start folder, filter; empty when cancelled.
    std::function<QString(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)>
        askOpenFile;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> warn;

    TimelineModel *model = nullptr;
    QUndoStack *undoStack = nullptr;
    int targetClipId = -1;
    double playheadTime = 0.0;
    bool scrubActive = false;
    std::vector<TransformKeyframeSet> scrubTransformSnapshots;
    std::vector<Clip> scrubClipSnapshots;

    QLabel *hintLabel = nullptr;
    QPushButton *editTextButton = nullptr;
    QSplitter *splitter = nullptr;
    QWidget *formContainer = nullptr;
    QVBoxLayout *formLayout = nullptr;
    KeyframeTimelineWidget *keyframeLanes = nullptr;
    QCheckBox *constrainCheck = nullptr;
    QPushButton *autoFillButton = nullptr;
    QPushButton *clearAutoFillButton = nullptr;
    QToolButton *posKeyButton = nullptr;
    QToolButton *scaleKeyButton = nullptr;
    QToolButton *rotationKeyButton = nullptr;
    QToolButton *opacityKeyButton = nullptr;
    QToolButton *radiusKeyButton = nullptr;
    ScrubbingSpinBox *posXBox = nullptr;
    ScrubbingSpinBox *posYBox = nullptr;
    ScrubbingSpinBox *scaleXBox = nullptr;
    ScrubbingSpinBox *scaleYBox = nullptr;
    ScrubbingSpinBox *rotationBox = nullptr;
    ScrubbingSpinBox *opacityBox = nullptr;
    ScrubbingSpinBox *radiusBox = nullptr;
    QGroupBox *trackingGroup = nullptr;
    QCheckBox *trackPosCheck = nullptr;
    QCheckBox *trackRotCheck = nullptr;
    QCheckBox *trackScaleCheck = nullptr;
    QCheckBox *showTrackingBoxCheck = nullptr;
    QPushButton *startTrackingButton = nullptr;
    QPushButton *manualTrackButton = nullptr;
    QProgressBar *trackingProgress = nullptr;
    QComboBox *trackingActionCombo = nullptr;
    QVBoxLayout *maskCardsLayout = nullptr;
    std::vector<MaskCardUi> maskCards;
    QVBoxLayout *effectCardsLayout = nullptr;
    std::vector<EffectCardUi> effectCards;
    // Labels, buttons and boxes of fixed text outside the cards (section and
    // row titles), with their English text; the cards are made again instead.
    std::vector<std::pair<QWidget *, const char *>> sectionTexts;

    // What the effect cards were last built for, besides the effects' types
    // and paths: the clip, its transition types, the effects' identities and
    // the automated parameters of each effect. Any difference rebuilds the
    // cards.
    struct EffectCardsBasis
    {
        int clipId = -1;
        std::vector<std::uint64_t> effectIds;
        int inTransitionType = -1;
        int outTransitionType = -1;
        std::vector<QStringList> automatedParams;
        bool operator==(const EffectCardsBasis &) const = default;
    };
    EffectCardsBasis effectCardsBasis;
    // The identities of the target clip's effects armed for recording, as the
    // cards stood when last rebuilt; an effect removed stays listed, so that
    // the card an undo brings back is ticked as it was.
    std::vector<std::uint64_t> armedEffectIds;
    static EffectCardsBasis effectCardsBasisOf(const Clip &clip);

    // Row factories; every number box is wired to the value road. A box's
    // step is what an arrow click adds and a pixel of drag moves: a pixel
    // for values in pixels (positions, sizes, radii, feathers, corner
    // offsets), a hundredth for scales and for values from 0 to 1, a degree,
    // a percent, one of a plain count.
    static constexpr double pixelStep = 1.0;
    static constexpr double scaleStep = 0.01;
    ScrubbingSpinBox *makeTransformSpinBox(double minimum, double maximum, double step, double initial,
                                           const QString &suffix);
    ScrubbingSpinBox *makeMaskSpinBox(double minimum, double maximum, double step);
    ScrubbingSpinBox *makeParamSpinBox(double minimum, double maximum, double step, int decimals);
    QWidget *makeKeyframeRow(QWidget *valueWidget, QToolButton *&button);
    static constexpr int cardKeyButtonSize = 22;
    static QToolButton *makeKeyframeButton(QWidget *parent);
    static QWidget *makeParamRow(QToolButton *button, QWidget *valueWidget);
    void connectTransformKeyframeToggle(QToolButton *button);

    // Card builders, run by refresh when the cards no longer match the clip.
    void rebuildMasksUI();
    void rebuildEffectsUI();
    // Takes every item out of a card layout; the widgets go on the next pass
    // of the event loop, so a card control whose signal led to a rebuild is
    // not destroyed while its signal is delivered.
    static void clearCardLayout(QLayout *layout);

    // Effect and transition cards.
    void buildTransitionCard(const QString &labelPrefix, const ClipTransition &transition, bool isIn);
    void pickChromaKeyColor(int effectIndex);
    void toggleEffectParamKeyframes(int effectIndex, QToolButton *button, bool on);
    void toggleCornerPinKeyframes(int effectIndex, QToolButton *button, bool on);
    void connectEffectParamKeyframeToggle(int effectIndex, QToolButton *button);
    void onEffectEnabledToggled(int effectIndex, bool checked);
    void onRemoveEffect(int effectIndex);
    void onBlurRadiusKeyframeToggled(int effectIndex, bool on);
    void onPixelSizeKeyframeToggled(int effectIndex, bool on);
    void onWarpStyleChanged(int effectIndex, int index);
    void onWarpAmountKeyframeToggled(int effectIndex, bool on);
    void onRemoveTransition(bool isIn);
    void onTransitionDurationChanged(bool isIn, double seconds);
    QPointer<ScrubbingSpinBox> inTransitionDurationBox;
    QPointer<ScrubbingSpinBox> outTransitionDurationBox;

    // Custom shader and native plug-in parameter rows, added to the card
    // being built.
    void buildParamRows(QFormLayout *form, EffectCardUi &ui, int effectIndex, const ClipEffect &effect, double t);
    void buildVstRows(QFormLayout *form, EffectCardUi &ui, int effectIndex, const ClipEffect &effect, double t);
    void addShaderFloatParamRow(QFormLayout *form, EffectCardUi &ui, int effectIndex, const ClipEffect &effect,
                                double t, const QString &name, double minimum, double maximum, double defaultValue);
    void addImageParamRow(QFormLayout *form, EffectCardUi &ui, int effectIndex, const ClipEffect &effect,
                          const QString &name);
    // One keyframeable number row for the custom property `key`: its value
    // at t (the default when not stored) and its keyframe switch.
    struct CustomParamRow
    {
        QString key;
        QString label;
        double minimum = 0.0;
        double maximum = 1.0;
        double step = 0.01;
        double defaultValue = 0.5;
    };
    void addCustomParamRow(QFormLayout *form, EffectCardUi &ui, int effectIndex, const ClipEffect &effect, double t,
                           const CustomParamRow &row);
    void ensureCustomParamDefault(int effectIndex, const QString &name, double value);
    void pickShaderColor(int effectIndex, const QString &red, const QString &green, const QString &blue);
    void toggleShaderColorKeyframes(int effectIndex, const QString &red, const QString &green,
                                    const QString &blue, bool on);
    void toggleCustomParamKeyframes(int effectIndex, const QString &name, bool on);
    void onImageParamChanged(int effectIndex, const QString &name, QComboBox *combo, int index);

    // VST3 automation rows and the parameter names shared with the window.
    void addVstParamRow(QFormLayout *form, EffectCardUi &ui, int effectIndex, const ClipEffect &effect, double t,
                        const QString &key, const QString &label, double defaultValue = 0.5);
    void addVstAutomationParam(int effectIndex, const QString &modulePath, QComboBox *picker);
    QString vstParamName(const QString &modulePath, std::uint32_t paramId) const;
    const std::vector<VstParamInfo> &vstParamsOf(const QString &modulePath);
    QMap<QString, std::vector<VstParamInfo>> vstParamCache;
    // Closes every open plug-in editor window without writing its state
    // (before the model is replaced).
    void closeVstEditorsWithoutWriting();

    // Auto-fill: thins a sampled key list (time order) by the straight-line rule.
    static QMap<double, double> simplifyKeyframes(const QMap<double, double> &keys, double tolerance);

    // The control road: the target clip's copy is handed to `change` (false
    // stops without a step), one "Change Clip State" step is pushed, then
    // the inspector refreshes or repaints the lanes and emits clipUpdated.
    enum class AfterPush { Refresh, RepaintLanes };
    bool pushTargetChange(const std::function<bool(Clip &)> &change, AfterPush after);
    // The same for one effect of the target; nothing when the index is gone.
    bool pushEffectChange(int effectIndex, const std::function<void(Clip &, ClipEffect &)> &change, AfterPush after);
    void addMask(int shape);
    // A mask card's step: pushes the change, reports `selectedAfter`, then
    // refreshes and emits clipUpdated. False when the mask index is gone.
    bool changeMask(int maskIndex, int selectedAfter, const std::function<void(Clip &)> &change);

public slots:
    void setTargetClip(int clipId);
    void refresh();
    void retranslateUI();
    void setSnapByDefault(bool snap);
    void setManualTrackMode(bool enabled);
    void onUniformScaleToggled(bool checked);
    void onValueChanged();
    void onScrubStarted();
    void onScrubEnded();
    void onTimelineKeyframesModified(const Clip &before, const Clip &after);
    void notifyMaskSelection();
    void toggleTransformKeyframes(QToolButton *button, bool checked);
    void toggleMaskKeyframes(int maskIndex, QToolButton *button, bool checked);
    void onAddChromaKey();
    void onAddCustomShader();
    void onAddRectMask();
    void onAddEllipseMask();
    void removeMask(int maskIndex);
    void onMaskShapeChanged(int maskIndex, int index);
    void onMaskInvertToggled(int maskIndex, bool checked);
    void onMaskConstrainToggled(int maskIndex, bool checked);
    void onTrackBtnClicked();
    void onShowTrackingBoxToggled(bool checked);
    void onTrackingActionChanged(int index);
    void onTrackingEnabledToggled(bool checked);
    // Gives "Start Object Tracking" back after a failed or refused run.
    void onTrackingAbandoned();
    void onAutoScaleFill();
    void onClearAutoScale();
    void onEditTextClicked();
    void openVstUI(int clipId, int pluginIdx);
    void onAddNativeVideoPlugin();

signals:
    void clipUpdated();
    void seekRequested(double globalTime, bool fastSeek);
    void maskSelected(int maskIndex);
    void startTrackingRequested(int clipId, bool trackPos, bool trackRot, bool trackScale);
    void mediaPropertiesChanged(int mediaId);
    void manualTrackToggled(bool enabled);
    void liveVstStateChanged(int clipId, int pluginIndex, const QByteArray &state);
    void vstParamTweaked(int clipId, int pluginIdx, std::uint32_t paramId, float value);
    // An edit was refused; for the host's status bar.
    void statusMessage(const QString &text, int timeoutMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The lanes take their rows' heights from the form and follow its
    // layout; a lane whose value has no row shown gets none.
    void placeLanesBesideForm();
    void fitLanesToForm();
    int laneRowCenter(const Clip &clip, int lane) const;
    const QWidget *laneRow(const Clip &clip, int lane) const;
    bool laneFitPending = false;

    void buildTransformRows();
    void buildTrackingGroup();
    void buildCardSections();
    QString uiText(const char *english) const;

    // One reached clip's changes, compared against a transform set and a
    // clip copy taken before the edit (now, or at scrub start).
    struct ClipEdit
    {
        TransformKeyframeSet beforeSet;
        TransformKeyframeSet afterSet;
        Clip beforeClip;
        Clip afterClip;
        bool transformChanged = false;
        bool cardsChanged = false;
    };
    ClipEdit collectEdit(const Clip &live, const TransformKeyframeSet &beforeSet, const Clip &beforeClip) const;
    void applyLinkedFields(QObject *source);
    // Pushes "Edit Keyframes" when a transform changed, then the parent when
    // it has children (deleting it otherwise). True when anything changed.
    bool pushEdits(const std::vector<ClipEdit> &edits);
    bool isReached(const Clip &clip, int trackType) const;

    // The seven transform fields and the properties of `set` they show.
    std::vector<FieldBinding> transformFields(TransformKeyframeSet &set) const;
    // Shows each field's property at t; with `respectFocus` a field with the
    // keyboard focus, and every field during a scrub, keeps what it shows.
    void showFields(const std::vector<FieldBinding> &fields, double t, bool respectFocus) const;
    bool effectCardsMatch(const Clip &clip) const;
};
