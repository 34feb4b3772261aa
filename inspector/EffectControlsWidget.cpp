// Construction of the inspector's panel, its targeting, its texts in the
// current language, its small setters and the factories of its rows.

#include "inspector/EffectControlsWidget.h"

#include "inspector/ButtonLook.h"
#include "inspector/LabelText.h"
#include "inspector/NoScrollComboBox.h"
#include "inspector/ScrubbingSpinBox.h"
#include "model/TimelineModel.h"
#include "timeline/KeyframeLanes.h"
#include "timeline/KeyframeTimelineWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Height of a form row and side of its square key button, in pixels. The form's top margin takes
// half of it, 13, to put the middle of the first row level with the middle of the first lane.
constexpr int fieldRowHeight = 26;

// The English texts are also the keys that uiText passes to translateText, so rewording one here
// changes what is looked up.
const char *const hintText = "Select a single clip to edit properties.";
const char *const editTextText = "✎ Edit Generated Text";
const char *const constrainText = "Constrain Proportions";
const char *const autoFillText = "Auto-Fill Black Bars";
const char *const clearAutoFillText = "Clear Auto-Fill";
const char *const trackingTitle = "Object Tracking & Auto-Framing";
const char *const showBoxText = "Show Tracking Box Overlay";
const char *const actionNoneText = "Action: None";
const char *const actionCenterText = "Action: Center Object";
const char *const startTrackingText = "Start Object Tracking";
// retranslateUI compares the start button's text with this one to tell whether it is waiting for a
// line.
const char *const waitingForLineText = "Draw a line on the object...";
const char *const manualTrackText = "Manual Tracking (Pivot Tool)";
const char *const masksSectionText = "Clip Masks";
const char *const effectsSectionText = "Applied Effects and Transitions";
const char *const rectMaskText = " Rectangle Mask";
const char *const ellipseMaskText = " Ellipse Mask";
const char *const nativePluginText = "Load Native Video Plugin (.dll)...";

const char *const spinBoxStyle =
    "QDoubleSpinBox { background-color: #333333; color: #ffffff; border: 1px solid #555555; border-radius: 3px; "
    "padding-left: 24px; padding-right: 24px; height: 24px; }"
    "QDoubleSpinBox:focus { border: 1px solid #2a82da; }";
const char *const rowKeyButtonStyle =
    "QToolButton { background-color: #333333; border: 1px solid #555555; border-radius: 3px; color: #ffffff; "
    "padding: 0px; }"
    "QToolButton:checked { background-color: #2a82da; border: 1px solid #1c63a6; font-weight: bold; }";
const char *const cardKeyButtonStyle =
    " QToolButton { background-color: #333; border: 1px solid #555; border-radius: 3px; color: #fff; "
    "padding: 0px; } QToolButton:checked { background-color: #2a82da; border: 1px solid #1c63a6; "
    "font-weight: bold; } ";
const char *const sectionStyle = "color: #a0a0a0; font-weight: bold; text-transform: uppercase; margin-top: 10px; "
                                 "border-bottom: 1px solid #444; padding-bottom: 5px;";
const char *const comboStyle =
    "QComboBox { background-color: #333; color: white; border: 1px solid #555; border-radius: 3px; }";
// Bare declarations without a selector: addButton passes them through pushButtonSheet, which wraps
// them in a QPushButton rule. The sheets above that name their selectors are set as they are.
const char *const maskButtonStyle =
    "background-color: #333333; color: #ffffff; border: 1px solid #555; padding: 4px; border-radius: 3px;";

// Read as UTF-8 because some of the texts hold characters outside Latin-1, such as the pencil of
// the edit button.
QString text(const char *english)
{
    return QString::fromUtf8(english);
}

// Shared by the form rows and the cards, which differ in size and style sheet only. Without focus
// the buttons stay out of the tab order, so Tab does not stop at them between two fields.
QToolButton *keyframeToggle(QWidget *parent, int size, const char *style)
{
    auto *button = new QToolButton(parent);
    button->setText(QStringLiteral("⏱"));
    button->setCheckable(true);
    button->setFixedSize(size, size);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(text(style));
    return button;
}

// Between a key button and the field it keys.
constexpr int keyButtonGap = 5;

// "X:" or "Y:" and its box. The two labels take the same width, so that the
// boxes of a pair line up whatever the font draws them.
QWidget *labelledBox(QWidget *parent, const QString &label, QWidget *box)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *name = new QLabel(label, holder);
    // Polishing applies the widget's style and a font set by a style sheet. Metrics read before it
    // could belong to another font, and the fixed width would then cut the label or leave it too
    // wide.
    name->ensurePolished();
    const QFontMetrics metrics = name->fontMetrics();
    name->setFixedWidth(std::max(metrics.horizontalAdvance(QStringLiteral("X:")),
                                 metrics.horizontalAdvance(QStringLiteral("Y:"))));
    layout->addWidget(name);
    layout->addWidget(box);
    return holder;
}

// The second field of a keyed pair, laid out as the first one's row with
// empty room where that row has its key button, so the box sits under the
// box above.
QWidget *indentedRow(QWidget *parent, const QString &label, QWidget *box)
{
    auto *row = new QWidget(parent);
    row->setFixedHeight(fieldRowHeight);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // An empty widget the size of the key button. With the gap after it the label starts 26 + 5 =
    // 31 pixels in, just as it does in the row above, where the button takes that room.
    auto *room = new QWidget(row);
    room->setFixedSize(fieldRowHeight, fieldRowHeight);
    layout->addWidget(room);
    layout->addSpacing(keyButtonGap);
    layout->addWidget(labelledBox(row, label, box));
    return row;
}

// An icon from the "icons" folder beside the program, when it is there.
void setIconFile(QPushButton *button, const QString &name)
{
    // Looked for beside the executable and not in the working directory, so it does not matter
    // where the program is started from. Without the file the button shows its text alone.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/icons/") + name;
    if (QFileInfo::exists(path))
        button->setIcon(QIcon(path));
}

// The area takes ownership of the content, which is why the callers create it without a parent.
// Being resizable, the area stretches the content to its own width instead of leaving it at its
// size hint.
QScrollArea *transparentScrollArea(QWidget *parent, QWidget *content)
{
    auto *area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral("QScrollArea { background-color: transparent; }"));
    area->setWidget(content);
    return area;
}

} // namespace

// Builds the widgets once; later calls only show, hide and fill them. The hint and the splitter
// share the top layout, and setTargetClip shows one and hides the other. The lanes have to exist
// before the connections below, and the form layout before the build methods, which append to it.
EffectControlsWidget::EffectControlsWidget(QWidget *parent)
    : QWidget(parent)
{
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);

    hintLabel = new QLabel(text(hintText), this);
    hintLabel->setWordWrap(true);
    hintLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hintLabel->setStyleSheet(QStringLiteral("color: #888888; font-style: italic; padding: 10px;"));
    top->addWidget(hintLabel);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setHandleWidth(2);
    top->addWidget(splitter);
    formContainer = new QWidget;
    formLayout = new QVBoxLayout(formContainer);
    // The first row lies below the lanes' ruler, level with their first row.
    formLayout->setContentsMargins(10, KeyframeLanes::firstRowCenter - fieldRowHeight / 2, 10, 10);
    formLayout->setAlignment(Qt::AlignTop);
    keyframeLanes = new KeyframeTimelineWidget;
    placeLanesBesideForm();
    QScrollArea *formArea = transparentScrollArea(splitter, formContainer);
    QScrollArea *lanesArea = transparentScrollArea(splitter, keyframeLanes);
    splitter->addWidget(formArea);
    splitter->addWidget(lanesArea);
    // Form rows and keyframe lanes scroll together.
    connect(formArea->verticalScrollBar(), &QScrollBar::valueChanged, lanesArea->verticalScrollBar(),
            &QScrollBar::setValue);
    // The two connections do not chase each other: a scroll bar emits valueChanged only when its
    // value really changes, so the echo of a scroll ends at the bar that started it.
    connect(lanesArea->verticalScrollBar(), &QScrollBar::valueChanged, formArea->verticalScrollBar(),
            &QScrollBar::setValue);
    // Passed on as this widget's own signal of the same name, so that listeners need not know
    // about the lanes.
    connect(keyframeLanes, &KeyframeTimelineWidget::seekRequested, this, &EffectControlsWidget::seekRequested);
    connect(keyframeLanes, &KeyframeTimelineWidget::clipStateModified, this,
            &EffectControlsWidget::onTimelineKeyframesModified);
    // The form starts with about two thirds of the width, as far as the minimum widths of the two
    // sides allow.
    splitter->setSizes({600, 300});

    editTextButton = new QPushButton(text(editTextText), formContainer);
    editTextButton->setStyleSheet(QStringLiteral(
        "background-color: #333333; color: white; font-weight: bold; padding: 6px; border-radius: 3px; "
        "margin-bottom: 10px; border: 1px solid #555;"));
    // Hidden until setTargetClip finds a clip whose medium is a generated text.
    editTextButton->hide();
    connect(editTextButton, &QPushButton::clicked, this, &EffectControlsWidget::onEditTextClicked);
    formLayout->addWidget(editTextButton);

    // The order of these calls is the order on the panel, since each one appends to the end of
    // formLayout.
    buildTransformRows();
    buildTrackingGroup();
    buildCardSections();
}

EffectControlsWidget::~EffectControlsWidget() = default;

// Makes the boxes first, then lays them out in rows. Position and scale have one key button for
// both axes: it stands in the X row, and the Y row leaves its place empty.
void EffectControlsWidget::buildTransformRows()
{
    auto *rows = new QFormLayout;
    rows->setSpacing(10);
    formLayout->addLayout(rows);

    // The bounds are what can be typed or scrubbed. Scale goes below zero as well as above it,
    // while opacity is held to 0 to 100 and starts at 100 percent.
    posXBox = makeTransformSpinBox(-10000, 10000, pixelStep, 0, QString());
    posYBox = makeTransformSpinBox(-10000, 10000, pixelStep, 0, QString());
    scaleXBox = makeTransformSpinBox(-100, 100, scaleStep, 1, QString());
    scaleYBox = makeTransformSpinBox(-100, 100, scaleStep, 1, QString());
    rotationBox = makeTransformSpinBox(-3600, 3600, 1, 0, QString());
    opacityBox = makeTransformSpinBox(0, 100, 1, 100, QStringLiteral("%"));
    radiusBox = makeTransformSpinBox(0, 10000, pixelStep, 0, QStringLiteral("px"));

    // Row titles are kept with their English text, to be shown in the language of the moment.
    auto title = [this](const char *english) {
        auto *label = new QLabel(text(english), this);
        // Only the pointer to the English text is kept, so callers must pass a text that outlives
        // the panel, as a string literal does.
        sectionTexts.push_back({label, english});
        return label;
    };
    rows->addRow(title("Position:"),
                 makeKeyframeRow(labelledBox(this, QStringLiteral("X:"), posXBox), posKeyButton));
    rows->addRow(QString(), indentedRow(this, QStringLiteral("Y:"), posYBox));
    rows->addRow(title("Scale:"),
                 makeKeyframeRow(labelledBox(this, QStringLiteral("X:"), scaleXBox), scaleKeyButton));
    rows->addRow(QString(), indentedRow(this, QStringLiteral("Y:"), scaleYBox));

    constrainCheck = new QCheckBox(text(constrainText), this);
    // Checked before the signal is connected, so this starting state does not run
    // onUniformScaleToggled; later changes do.
    constrainCheck->setChecked(true);
    constrainCheck->setFixedHeight(fieldRowHeight);
    constrainCheck->setFocusPolicy(Qt::NoFocus);
    constrainCheck->setStyleSheet(QStringLiteral("color: #aaaaaa;"));
    connect(constrainCheck, &QCheckBox::toggled, this, &EffectControlsWidget::onUniformScaleToggled);
    autoFillButton = new QPushButton(text(autoFillText), this);
    autoFillButton->setStyleSheet(pushButtonSheet(QStringLiteral(
        "background-color: #2a82da; color: white; border-radius: 3px; padding: 4px 8px; font-weight: bold;")));
    clearAutoFillButton = new QPushButton(text(clearAutoFillText), this);
    clearAutoFillButton->setStyleSheet(pushButtonSheet(QStringLiteral(
        "background-color: #aa3333; color: white; border-radius: 3px; padding: 4px 8px; font-weight: bold;")));
    connect(autoFillButton, &QPushButton::clicked, this, &EffectControlsWidget::onAutoScaleFill);
    connect(clearAutoFillButton, &QPushButton::clicked, this, &EffectControlsWidget::onClearAutoScale);
    // The box and the two buttons take a row each: side by side they are
    // wider than the dock of the default window.
    rows->addRow(QString(), constrainCheck);
    auto *fillRow = new QHBoxLayout;
    fillRow->setContentsMargins(0, 0, 0, 0);
    fillRow->addWidget(autoFillButton);
    fillRow->addWidget(clearAutoFillButton);
    fillRow->addStretch();
    rows->addRow(QString(), fillRow);

    rows->addRow(title("Rotation:"), makeKeyframeRow(rotationBox, rotationKeyButton));
    rows->addRow(title("Opacity:"), makeKeyframeRow(opacityBox, opacityKeyButton));
    rows->addRow(title("Border Radius:"), makeKeyframeRow(radiusBox, radiusKeyButton));

    // Has to come after the rows: makeKeyframeRow creates the buttons and stores them in these
    // members.
    for (QToolButton *button : {posKeyButton, scaleKeyButton, rotationKeyButton, opacityKeyButton, radiusKeyButton})
        connectTransformKeyframeToggle(button);
}

void EffectControlsWidget::buildTrackingGroup()
{
    // Qt reads a single ampersand in a group box title as the mark of a shortcut key and does not
    // draw it. This title holds one, so it goes through asWritten here and again in retranslateUI.
    trackingGroup = new QGroupBox(asWritten(text(trackingTitle)), this);
    trackingGroup->setStyleSheet(QStringLiteral(
        "QGroupBox { font-weight: bold; color: #2a82da; border: 1px solid #444; border-radius: 4px; "
        "margin-top: 10px; padding-top: 15px; }"));
    auto *layout = new QVBoxLayout(trackingGroup);

    auto *channels = new QHBoxLayout;
    trackPosCheck = new QCheckBox(QStringLiteral("Pos"), trackingGroup);
    trackPosCheck->setChecked(true);
    trackRotCheck = new QCheckBox(QStringLiteral("Rot"), trackingGroup);
    trackScaleCheck = new QCheckBox(QStringLiteral("Scale"), trackingGroup);
    // Listed here so that the loop over sectionTexts in retranslateUI translates them. The group's
    // other texts have lines of their own there.
    sectionTexts.insert(sectionTexts.end(), {{trackPosCheck, "Pos"}, {trackRotCheck, "Rot"}, {trackScaleCheck, "Scale"}});
    channels->addWidget(trackPosCheck);
    channels->addWidget(trackRotCheck);
    channels->addWidget(trackScaleCheck);
    layout->addLayout(channels);

    showTrackingBoxCheck = new QCheckBox(text(showBoxText), trackingGroup);
    showTrackingBoxCheck->setStyleSheet(QStringLiteral("color: #aaaaaa;"));
    layout->addWidget(showTrackingBoxCheck);

    trackingActionCombo = new NoScrollComboBox(trackingGroup);
    // The order matters: retranslateUI renames the items by index, "none" at 0 and "center" at 1.
    trackingActionCombo->addItems({text(actionNoneText), text(actionCenterText)});
    trackingActionCombo->setStyleSheet(text(comboStyle));
    layout->addWidget(trackingActionCombo);

    startTrackingButton = new QPushButton(text(startTrackingText), trackingGroup);
    startTrackingButton->setFocusPolicy(Qt::NoFocus);
    startTrackingButton->setStyleSheet(pushButtonSheet(QStringLiteral(
        "background-color: #2a82da; color: white; padding: 6px; font-weight: bold; border-radius: 3px;")));
    layout->addWidget(startTrackingButton);

    manualTrackButton = new QPushButton(text(manualTrackText), trackingGroup);
    manualTrackButton->setCheckable(true);
    manualTrackButton->setFocusPolicy(Qt::NoFocus);
    // This sheet needs a second rule for the checked state, so it is written with selectors and
    // takes the disabled rules through withDisabledLook. pushButtonSheet accepts the declarations
    // of a single rule only.
    manualTrackButton->setStyleSheet(withDisabledLook(QStringLiteral(
        "QPushButton { background-color: #333; color: white; padding: 6px; font-weight: bold; border-radius: 3px; "
        "border: 1px solid #555; } QPushButton:checked { background-color: #d48806; border: 1px solid #ffb300; }")));
    layout->addWidget(manualTrackButton);

    trackingProgress = new QProgressBar(trackingGroup);
    // The range is in percent, as setTrackingProgress receives it. The bar stays hidden until a
    // tracking run shows it.
    trackingProgress->setRange(0, 100);
    trackingProgress->setValue(0);
    trackingProgress->hide();
    layout->addWidget(trackingProgress);
    // Connected after the widgets have their starting state. The first item added to an empty
    // combo box moves its index from -1 to 0 and emits currentIndexChanged, which would otherwise
    // reach onTrackingActionChanged during construction.
    connect(showTrackingBoxCheck, &QCheckBox::toggled, this, &EffectControlsWidget::onShowTrackingBoxToggled);
    connect(trackingActionCombo, &QComboBox::currentIndexChanged, this,
            &EffectControlsWidget::onTrackingActionChanged);
    connect(startTrackingButton, &QPushButton::clicked, this, &EffectControlsWidget::onTrackBtnClicked);
    // Listens to toggled and not to clicked, so the slot also runs when setManualTrackMode changes
    // the button.
    connect(manualTrackButton, &QPushButton::toggled, this, &EffectControlsWidget::onTrackingEnabledToggled);

    formLayout->addWidget(trackingGroup);
}

// Adds two sections to the form, masks and then effects: a heading, a row of buttons that add an
// entry, and an empty layout for the cards. The headings and buttons stay for the panel's life;
// only what lies in the two card layouts comes and goes with the clip.
void EffectControlsWidget::buildCardSections()
{
    auto addSection = [this](const char *title) {
        auto *label = new QLabel(text(title), formContainer);
        label->setStyleSheet(text(sectionStyle));
        formLayout->addWidget(label);
        sectionTexts.push_back({label, title});
    };
    auto addButton = [this](QLayout *layout, const char *title, const char *style) {
        auto *button = new QPushButton(text(title), formContainer);
        // The style must be plain Latin-1, unlike the title, which is read as UTF-8.
        button->setStyleSheet(pushButtonSheet(QString::fromLatin1(style)));
        layout->addWidget(button);
        // The English title is kept beside the button, so a new button made through this helper is
        // translated without a change to retranslateUI.
        sectionTexts.push_back({button, title});
        return button;
    };

    addSection(masksSectionText);
    auto *maskButtons = new QHBoxLayout;
    QPushButton *rectButton = addButton(maskButtons, rectMaskText, maskButtonStyle);
    QPushButton *ellipseButton = addButton(maskButtons, ellipseMaskText, maskButtonStyle);
    setIconFile(rectButton, QStringLiteral("mask_rect.svg"));
    setIconFile(ellipseButton, QStringLiteral("mask_ellipse.svg"));
    connect(rectButton, &QPushButton::clicked, this, &EffectControlsWidget::onAddRectMask);
    connect(ellipseButton, &QPushButton::clicked, this, &EffectControlsWidget::onAddEllipseMask);
    formLayout->addLayout(maskButtons);
    maskCardsLayout = new QVBoxLayout;
    maskCardsLayout->setSpacing(5);
    formLayout->addLayout(maskCardsLayout);

    addSection(effectsSectionText);
    auto *pluginRow = new QHBoxLayout;
    QPushButton *nativeButton = addButton(pluginRow, nativePluginText,
              "background-color: #2a82da; color: white; border-radius: 3px; padding: 4px 8px; font-weight: bold; "
              "margin-bottom: 5px; margin-top: 5px;");
    connect(nativeButton, &QPushButton::clicked, this, &EffectControlsWidget::onAddNativeVideoPlugin);
    formLayout->addLayout(pluginRow);
    effectCardsLayout = new QVBoxLayout;
    effectCardsLayout->setSpacing(5);
    formLayout->addLayout(effectCardsLayout);
}

// Takes the first item until none is left; taking one moves the others up, so the index stays 0.
// The layout itself remains for new cards.
void EffectControlsWidget::clearCardLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Deleted later and not at once, because the call may come from a signal of a button on
        // that very card, which must survive until its handler returns. Deleting the layout item
        // does not delete its widget.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

// The lanes get the same model, so that both sides resolve the clip id in one place. Nothing is
// redrawn by this method itself, and the target id is kept.
void EffectControlsWidget::setModel(TimelineModel *newModel, QUndoStack *stack)
{
    model = newModel;
    undoStack = stack;
    keyframeLanes->setModel(newModel);
}

// The clip is looked up by its id each time and no pointer to it is stored, since it can be
// removed while it is the target. The result is null without a model or when the model has no such
// clip, and callers must test it.
Clip *EffectControlsWidget::findTargetClip() const
{
    return model ? model->clipById(targetClipId) : nullptr;
}

// -1 means no single clip is selected: the hint takes the panel's place and nothing is refreshed.
// With any other id the form is shown and refreshed, even if the model does not know the clip; the
// text button is then hidden.
void EffectControlsWidget::setTargetClip(int clipId)
{
    targetClipId = clipId;
    keyframeLanes->setTargetClip(clipId);
    if (clipId == -1) {
        hintLabel->show();
        splitter->hide();
        editTextButton->hide();
        emit maskSelected(-1);
        return;
    }
    hintLabel->hide();
    splitter->show();
    const Clip *clip = findTargetClip();
    const MediaItem *medium = clip ? model->mediaById(clip->mediaId) : nullptr;
    editTextButton->setVisible(medium && medium->isText);
    // Sent before the refresh, so that a mask selected in the previous clip is not carried over to
    // this one.
    emit maskSelected(-1);
    refresh();
}

// Without a translator installed the English text is shown. The translator receives the English
// text itself as its key.
QString EffectControlsWidget::uiText(const char *english) const
{
    const QString key = QString::fromUtf8(english);
    return translateText ? translateText(key) : key;
}

// Sets the texts of the fixed widgets again in place, then makes the cards anew. The widgets in
// the table are created by the constructor and never replaced, so they need no null test.
void EffectControlsWidget::retranslateUI()
{
    const std::pair<QAbstractButton *, const char *> buttons[] = {
        {editTextButton, editTextText},     {constrainCheck, constrainText},
        {autoFillButton, autoFillText},     {clearAutoFillButton, clearAutoFillText},
        {showTrackingBoxCheck, showBoxText}, {manualTrackButton, manualTrackText},
    };
    for (const auto &[button, english] : buttons)
        button->setText(asWritten(uiText(english)));
    hintLabel->setText(uiText(hintText));
    trackingGroup->setTitle(asWritten(uiText(trackingTitle)));
    // Renamed in place and not cleared and refilled: the chosen item stays chosen and
    // currentIndexChanged is not emitted, so a change of language does not look like a change of
    // action.
    trackingActionCombo->setItemText(0, uiText(actionNoneText));
    trackingActionCombo->setItemText(1, uiText(actionCenterText));
    fitToItems(trackingActionCombo);
    // A button that asks for a line keeps that text, so a change of language does not make it look
    // idle. The comparison is with the English wording.
    if (startTrackingButton->text() != text(waitingForLineText))
        startTrackingButton->setText(asWritten(uiText(startTrackingText)));
    // Labels take the text as it is, while buttons take it through asWritten, because Qt would
    // read an ampersand in a button's text as a shortcut mark. A widget that is neither is passed
    // over.
    for (const auto &[widget, english] : sectionTexts) {
        if (auto *label = qobject_cast<QLabel *>(widget))
            label->setText(uiText(english));
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            button->setText(asWritten(uiText(english)));
    }
    // The cards are made in the language of the moment: made again.
    if (const Clip *clip = findTargetClip()) {
        rebuildMasksUI();
        rebuildEffectsUI();
        // Taken right after the rebuild and before the refresh, so that it describes the cards
        // that now stand.
        effectCardsBasis = effectCardsBasisOf(*clip);
    }
    refresh();
}

void EffectControlsWidget::setSnapByDefault(bool snap)
{
    keyframeLanes->snapEnabled = snap;
}

// setChecked emits toggled, so a change made here runs onTrackingEnabledToggled just as a click
// does; a call with the present state does nothing.
void EffectControlsWidget::setManualTrackMode(bool enabled)
{
    if (manualTrackButton->isChecked() != enabled)
        manualTrackButton->setChecked(enabled);
}

// 0 to 99 reports a run in progress and only moves the bar. Any other value ends the run, 100 as
// well as a negative one: the start button is enabled again and the bar hidden. A progress bar
// ignores values outside its range, so -1 leaves the bar where it stood.
void EffectControlsWidget::setTrackingProgress(int percent)
{
    trackingProgress->setValue(percent);
    if (percent >= 0 && percent <= 99)
        return;
    startTrackingButton->setEnabled(true);
    startTrackingButton->setText(text(startTrackingText));
    trackingProgress->hide();
}

// Goes from the index to the effect's identity and from there to its card, because the cards may
// still stand in an older order than the clip's effects. The answer is false for a clip other than
// the target, for an index out of range, and for an effect without a card.
bool EffectControlsWidget::isAutomationArmed(int clipId, int effectIndex) const
{
    const Clip *clip = clipId == targetClipId ? findTargetClip() : nullptr;
    if (!clip || effectIndex < 0 || effectIndex >= clip->effects.size())
        return false;
    // The card of that effect, wherever the cards stand.
    const std::uint64_t id = clip->effects[effectIndex].identity.value;
    for (const EffectCardUi &card : effectCards) {
        // Cards without an automation box have a null pointer here and count as not armed.
        if (card.effectId == id)
            return card.automateCheck && card.automateCheck->isChecked();
    }
    return false;
}

void EffectControlsWidget::onUniformScaleToggled(bool checked)
{
    keyframeLanes->setUniformScale(checked);
}

// The common base of the number fields: each one made here reports its changes and the start and
// end of a scrub to the same three slots, which therefore have to find out which box has sent the
// signal.
ScrubbingSpinBox *EffectControlsWidget::makeParamSpinBox(double minimum, double maximum, double step, int decimals)
{
    auto *box = new ScrubbingSpinBox(this);
    box->setStyleSheet(text(spinBoxStyle));
    // Set before the range, because QDoubleSpinBox rounds the bounds to the decimals it has at
    // that moment.
    box->setDecimals(decimals);
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    // Connected last: a range that leaves out 0 moves the new box's value to the nearest bound,
    // and that must not count as an edit.
    connect(box, &ScrubbingSpinBox::valueChanged, this, &EffectControlsWidget::onValueChanged);
    connect(box, &ScrubbingSpinBox::scrubStarted, this, &EffectControlsWidget::onScrubStarted);
    connect(box, &ScrubbingSpinBox::scrubEnded, this, &EffectControlsWidget::onScrubEnded);
    return box;
}

ScrubbingSpinBox *EffectControlsWidget::makeTransformSpinBox(double minimum, double maximum, double step,
                                                             double initial, const QString &suffix)
{
    ScrubbingSpinBox *box = makeParamSpinBox(minimum, maximum, step, 2);
    // Silences the box while it gets its starting value. The scale X box, for one, goes from 0 to
    // 1 before the scale Y box has been made, and onValueChanged would otherwise run on a
    // half-built panel.
    const QSignalBlocker blocker(box);
    box->setValue(initial);
    if (!suffix.isEmpty())
        box->setSuffix(suffix);
    return box;
}

// Sets no starting value: the box stands at 0, or at the bound nearest to it, until it is filled
// from the mask.
ScrubbingSpinBox *EffectControlsWidget::makeMaskSpinBox(double minimum, double maximum, double step)
{
    return makeParamSpinBox(minimum, maximum, step, 2);
}

// Hands the new key button back through the reference, so the member passed in is valid only after
// this call. The fixed height is the same as that of indentedRow, which keeps the form's rows
// evenly spaced.
QWidget *EffectControlsWidget::makeKeyframeRow(QWidget *valueWidget, QToolButton *&button)
{
    button = keyframeToggle(this, fieldRowHeight, rowKeyButtonStyle);
    QWidget *row = makeParamRow(button, valueWidget);
    row->setParent(this);
    row->setFixedHeight(fieldRowHeight);
    return row;
}

QToolButton *EffectControlsWidget::makeKeyframeButton(QWidget *parent)
{
    return keyframeToggle(parent, cardKeyButtonSize, cardKeyButtonStyle);
}

// The row is made without a parent, so the caller must give it one or put it in a layout. The
// row's layout takes over the button and the value widget as children, whatever parent they had
// before.
QWidget *EffectControlsWidget::makeParamRow(QToolButton *button, QWidget *valueWidget)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    layout->addSpacing(keyButtonGap);
    layout->addWidget(valueWidget);
    return row;
}

// One handler serves the five buttons, and the captured pointer tells it which was switched.
// toggled is emitted for setChecked too, so code that only wants to show a state must block the
// button's signals meanwhile.
void EffectControlsWidget::connectTransformKeyframeToggle(QToolButton *button)
{
    connect(button, &QToolButton::toggled, this,
            [this, button](bool checked) { toggleTransformKeyframes(button, checked); });
}
