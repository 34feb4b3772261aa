// The effect and transition cards: rebuilt when the effects' kinds or
// sources, the clip's transitions, the automated plug-in parameters or the
// target clip change (refresh decides). Built-in effects get fixed bodies;
// shader and plug-in cards list their parameters (Params and Plugins files).

#include "inspector/EffectControlsWidget.h"

#include "inspector/LabelText.h"
#include "inspector/PropertyEdits.h"
#include "inspector/NoScrollComboBox.h"
#include "inspector/ScrubbingSpinBox.h"
#include "model/TimelineModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A QFrame selector in Qt also matches subclasses such as QLabel, so labels inside a card take on
// this look wherever they set nothing of their own.
const char *const cardStyle =
    "QFrame { background-color: #2a2a2a; border: 1px solid #444; border-radius: 4px; margin-top: 5px; }";
const char *const removeStyle =
    "QPushButton { background-color: #aa3333; color: white; border: none; border-radius: 2px; "
    "font-weight: bold; padding: 0px; } QPushButton:hover { background-color: #cc4444; }";
const char *const cardComboStyle = "QComboBox { background-color: #333333; color: white; border: 1px solid #555; "
                                   "border-radius: 3px; padding: 2px; }";
const char *const transitionDurationStyle =
    "QDoubleSpinBox { background-color: #333333; color: #ffffff; border: 1px solid #555555; border-radius: 3px; "
    "padding-left: 24px; padding-right: 24px; height: 24px; }";

// The file name without its folder, up to its first dot.
QString baseName(const QString &path)
{
    // Cutting at the first dot drops everything after it: "fx/film_grain.v2.frag" gives
    // "film_grain".
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

QString underscoresToSpaces(QString text)
{
    // The text is taken by value, so the replacement works on a copy and the caller's string stays
    // as it was.
    return text.replace(QLatin1Char('_'), QLatin1Char(' '));
}

// The texts of the cards, in the language of the moment.
using UiText = std::function<QString(const char *)>;

// Effects loaded from a file are named after it once a path is set, and by a generic text until
// then. Shader names have their underscores turned into spaces, so "film_grain.frag" reads "film
// grain"; plug-in names are kept as spelled.
QString effectTitle(const ClipEffect &effect, const UiText &tr)
{
    switch (effect.type) {
    case ClipEffect::ChromaKey:
        return tr("Chroma Key");
    case ClipEffect::Blur:
        return tr("Blur");
    case ClipEffect::Pixelate:
        return tr("Pixelate");
    case ClipEffect::CustomShader:
        return effect.shaderPath.isEmpty() ? tr("Custom Shader")
                                           : underscoresToSpaces(baseName(effect.shaderPath));
    case ClipEffect::Vst3Plugin:
        return effect.vst3Path.isEmpty() ? tr("VST3 Plugin") : baseName(effect.vst3Path);
    case ClipEffect::NativePlugin:
        return effect.nativePath.isEmpty() ? tr("Native Video Plugin") : baseName(effect.nativePath);
    case ClipEffect::CornerPin:
        return tr("Corner Pin");
    default:
        return tr("Effect");
    }
}

// Type 3 without a shader path, like a type not listed here, falls through to the generic name.
// Type 0 does not arrive from buildTransitionCard, which returns before asking for a name.
QString transitionName(const ClipTransition &transition, const UiText &tr)
{
    if (transition.type == 1)
        return tr("Crossfade");
    if (transition.type == 2)
        return tr("Dip to Black");
    if (transition.type == 3 && !transition.shaderPath.isEmpty())
        return underscoresToSpaces(baseName(transition.shaderPath));
    return tr("Custom Transition");
}

QPushButton *removeButton(QWidget *parent)
{
    auto *button = new QPushButton(QStringLiteral("X"), parent);
    button->setFixedSize(20, 20);
    button->setStyleSheet(QString::fromLatin1(removeStyle));
    return button;
}

// The frame every card shares: a vertical layout holding the header row and
// then a form body.
QFrame *cardFrame(QWidget *parent, QHBoxLayout *&header, QFormLayout *&body)
{
    // The header and body are handed back through the reference parameters and belong to the card
    // through its layout. The caller fills them and must add the card to effectCardsLayout itself.
    auto *card = new QFrame(parent);
    card->setStyleSheet(QString::fromLatin1(cardStyle));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(5, 5, 5, 5);
    header = new QHBoxLayout;
    layout->addLayout(header);
    body = new QFormLayout;
    body->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(body);
    return card;
}

} // namespace

// Works in a fixed order: save the Automate ticks of the old cards, drop those cards, then build
// the transition cards and one card per effect. Every effect gets an entry in effectCards, even a
// kind without a body, so that position i there matches effects[i], as the handlers in the edits
// file expect.
void EffectControlsWidget::rebuildEffectsUI()
{
    // Recording stays armed on its effect while the same clip's cards are
    // rebuilt (a new automation key, another effect added or removed), and
    // an effect whose card went keeps its tick for an undo that brings it
    // back. Another clip starts with nothing armed.
    std::vector<std::uint64_t> &armed = armedEffectIds;
    // The comparison needs effectCardsBasis to still describe the old cards here. If it already
    // named the new target clip, the ticks of the previous clip would be carried over.
    if (effectCardsBasis.clipId != targetClipId) {
        armed.clear();
    } else {
        // The check boxes hold the current state, so they are read back into the list. Cards
        // without an Automate box are passed over, and ids that have no card at present are left
        // in the list.
        for (const EffectCardUi &card : effectCards) {
            if (!card.automateCheck)
                continue;
            // Searching first keeps an id from being listed twice, which the single erase below
            // depends on.
            const auto at = std::find(armed.begin(), armed.end(), card.effectId);
            if (card.automateCheck->isChecked() && at == armed.end())
                armed.push_back(card.effectId);
            else if (!card.automateCheck->isChecked() && at != armed.end())
                armed.erase(at);
        }
    }
    // Must stay below the loop above, because clearing effectCards drops the pointers through
    // which the ticks are read.
    clearCardLayout(effectCardsLayout);
    effectCards.clear();
    // Reset here because a clip whose transition has type 0 gets no new box, and the pointer would
    // otherwise still refer to the one from the old card.
    inTransitionDurationBox = nullptr;
    outTransitionDurationBox = nullptr;
    const Clip *clip = findTargetClip();
    // Without a target clip the panel stays empty: no cards, and both duration pointers null.
    if (!clip)
        return;
    buildTransitionCard(uiText("In Transition"), clip->inTransition, true);
    buildTransitionCard(uiText("Out Transition"), clip->outTransition, false);

    const UiText tr = [this](const char *english) { return uiText(english); };
    // Clip-local time, negative while the playhead is before the clip. It is passed on to the
    // parameter rows of shader and plug-in cards.
    const double t = playheadTime - clip->start;
    // The handlers below capture i, not the effect, because a reference into the clip would not
    // outlast an edit. The index holds as long as the list keeps its order, so adding or removing
    // an effect has to lead to new cards.
    for (int i = 0; i < clip->effects.size(); ++i) {
        const ClipEffect &effect = clip->effects[i];
        EffectCardUi ui;
        // Arming is tracked by this id and not by position, so removing effect 0 does not move the
        // tick of effect 1 to another plug-in.
        ui.effectId = effect.identity.value;
        ui.effectType = effect.type;
        ui.sourcePath = PropertyEdits::effectIdentityPath(effect);
        QHBoxLayout *header = nullptr;
        QFormLayout *body = nullptr;
        ui.card = cardFrame(this, header, body);

        ui.enabledCheck = new QCheckBox(effectTitle(effect, tr), ui.card);
        // Set before the toggled signal is connected further down; otherwise building a card for a
        // disabled or enabled effect could push an undo step of its own.
        ui.enabledCheck->setChecked(effect.enabled);
        ui.enabledCheck->setStyleSheet(QStringLiteral("color: white; border: none; font-weight: bold;"));
        // The header controls and buttons refuse focus, so clicking them leaves the keyboard focus
        // where it was.
        ui.enabledCheck->setFocusPolicy(Qt::NoFocus);
        header->addWidget(ui.enabledCheck);
        header->addStretch();
        if (effect.type == ClipEffect::Vst3Plugin) {
            ui.automateCheck = new QCheckBox(asWritten(uiText("⏱ Automate")), ui.card);
            ui.automateCheck->setStyleSheet(
                QStringLiteral("QCheckBox { color: white; font-size: 11px; font-weight: bold; } "
                               "QCheckBox::indicator:checked { background-color: red; border: 1px solid white; }"));
            ui.automateCheck->setFocusPolicy(Qt::NoFocus);
            auto *editButton = new QPushButton(asWritten(uiText("⚙️ Edit UI")), ui.card);
            editButton->setStyleSheet(QStringLiteral(
                "background-color: #333333; color: white; border-radius: 2px; padding: 2px 8px; font-weight: bold; "
                "font-size: 11px; border: 1px solid #555;"));
            editButton->setFocusPolicy(Qt::NoFocus);
            // The clip is looked up again at the click, and the editor is opened by clip id and
            // effect index, so no pointer from build time is used.
            connect(editButton, &QPushButton::clicked, this, [this, i] {
                if (findTargetClip())
                    openVstUI(targetClipId, i);
            });
            // Brings back the tick saved at the top of this method. No handler is attached here:
            // the box itself keeps the state until the next rebuild reads it.
            ui.automateCheck->setChecked(std::find(armed.begin(), armed.end(), ui.effectId) != armed.end());
            header->addWidget(ui.automateCheck);
            header->addWidget(editButton);
        }
        ui.removeButton = removeButton(ui.card);
        ui.removeButton->setFocusPolicy(Qt::NoFocus);
        header->addWidget(ui.removeButton);

        switch (effect.type) {
        case ClipEffect::ChromaKey: {
            ui.colorButton = new QPushButton(ui.card);
            ui.colorButton->setFixedSize(120, 24);
            ui.colorButton->setFocusPolicy(Qt::NoFocus);
            ui.colorButton->setStyleSheet(
                QStringLiteral("border: 1px solid #555; border-radius: 3px; background-color: black;"));
            // The loop variable is a reference to the pointer, so the new buttons land in the
            // card's own slots and not in a local copy.
            for (QToolButton *&button : ui.keyButtons)
                button = makeKeyframeButton(ui.card);
            body->addRow(uiText("Key Color:"), makeParamRow(ui.keyButtons[0], ui.colorButton));
            const char *labels[] = {"Similarity:", "Smoothness:", "Spill Reduce:"};
            // Key button 0 belongs to the colour, so the boxes are shifted by one: box 0,
            // Similarity, goes with button 1, and box 2, Spill Reduce, with button 3.
            // toggleEffectParamKeyframes relies on the same numbering.
            for (std::size_t k = 0; k < 3; ++k) {
                ui.valueBoxes[k] = makeParamSpinBox(0, 1, 0.01, 3);
                body->addRow(uiText(labels[k]), makeParamRow(ui.keyButtons[k + 1], ui.valueBoxes[k]));
            }
            connect(ui.colorButton, &QPushButton::clicked, this, [this, i] { pickChromaKeyColor(i); });
            for (QToolButton *button : ui.keyButtons)
                connectEffectParamKeyframeToggle(i, button);
            break;
        }
        case ClipEffect::Blur:
        case ClipEffect::Pixelate: {
            const bool blur = effect.type == ClipEffect::Blur;
            ui.valueBoxes[0] = blur ? makeParamSpinBox(0, 1, 0.01, 3) : makeParamSpinBox(1, 100, 1, 3);
            // Slot 1 is used although there is a single button, which keeps box 0 paired with
            // button 1 as on the chroma key card.
            ui.keyButtons[1] = makeKeyframeButton(ui.card);
            body->addRow(uiText(blur ? "Radius:" : "Pixel Size:"),
                         makeParamRow(ui.keyButtons[1], ui.valueBoxes[0]));
            // The kind is captured as a plain bool, so the handler does not need the effect
            // reference after the rebuild.
            connect(ui.keyButtons[1], &QToolButton::toggled, this, [this, i, blur](bool on) {
                if (blur)
                    onBlurRadiusKeyframeToggled(i, on);
                else
                    onPixelSizeKeyframeToggled(i, on);
            });
            break;
        }
        case ClipEffect::CornerPin: {
            const char *labels[] = {"Top Left:", "Top Right:", "Bot Left:", "Bot Right:"};
            for (std::size_t c = 0; c < 4; ++c) {
                auto *pair = new QWidget(ui.card);
                auto *pairLayout = new QHBoxLayout(pair);
                pairLayout->setContentsMargins(0, 0, 0, 0);
                for (std::size_t axis = 0; axis < 2; ++axis) {
                    // The boxes are stored as x, y pairs: Bot Left has c = 2, so its X box is 4
                    // and its Y box is 5. This is the same order in which toggleCornerPinKeyframes
                    // steps through the parameters.
                    ScrubbingSpinBox *&box = ui.cornerBoxes[2 * c + axis];
                    box = makeParamSpinBox(-10000, 10000, pixelStep, 1);
                    if (axis == 1)
                        pairLayout->addSpacing(5);
                    pairLayout->addWidget(new QLabel(axis == 0 ? QStringLiteral("X:") : QStringLiteral("Y:"), pair));
                    pairLayout->addWidget(box);
                }
                // One button keys both axes of a corner. The local copy of the pointer is what the
                // handler captures, since ui is moved away at the end of this pass.
                QToolButton *button = ui.cornerKeyButtons[c] = makeKeyframeButton(ui.card);
                body->addRow(uiText(labels[c]), makeParamRow(button, pair));
                connect(button, &QToolButton::toggled, this,
                        [this, i, button](bool on) { toggleCornerPinKeyframes(i, button, on); });
            }
            break;
        }
        case ClipEffect::Warp: {
            ui.choiceCombo = new NoScrollComboBox(ui.card);
            ui.choiceCombo->setStyleSheet(QString::fromLatin1(cardComboStyle));
            ui.choiceCombo->setFocusPolicy(Qt::NoFocus);
            // The row number is what gets stored as warpStyle, so reordering these items would
            // change the look of existing clips; new styles belong at the end.
            ui.choiceCombo->addItems({uiText("Bulge / Pinch"), uiText("Wave"), uiText("Squeeze"), uiText("Arc")});
            // Selected before the signal is connected, so showing the stored style does not count
            // as a change by the user.
            ui.choiceCombo->setCurrentIndex(effect.warpStyle);
            connect(ui.choiceCombo, &QComboBox::currentIndexChanged, this,
                    [this, i](int index) { onWarpStyleChanged(i, index); });
            body->addRow(uiText("Warp Style:"), ui.choiceCombo);
            ui.valueBoxes[0] = makeParamSpinBox(-100, 100, 1, 2);
            ui.keyButtons[1] = makeKeyframeButton(ui.card);
            body->addRow(uiText("Amount:"), makeParamRow(ui.keyButtons[1], ui.valueBoxes[0]));
            connect(ui.keyButtons[1], &QToolButton::toggled, this,
                    [this, i](bool on) { onWarpAmountKeyframeToggled(i, on); });
            break;
        }
        case ClipEffect::CustomShader:
        case ClipEffect::NativePlugin:
            // Both kinds list parameters that are not fixed here, so they share one row builder.
            buildParamRows(body, ui, i, effect, t);
            break;
        case ClipEffect::Vst3Plugin:
            buildVstRows(body, ui, i, effect, t);
            break;
        // Other kinds get no body, but their header still lets the user switch the effect off or
        // remove it.
        default:
            break;
        }

        connect(ui.enabledCheck, &QCheckBox::toggled, this,
                [this, i](bool checked) { onEffectEnabledToggled(i, checked); });
        connect(ui.removeButton, &QPushButton::clicked, this, [this, i] { onRemoveEffect(i); });
        effectCardsLayout->addWidget(ui.card);
        // The entry is moved, so ui must not be used after this. The handlers are unaffected
        // because they captured plain pointers and numbers.
        effectCards.push_back(std::move(ui));
    }
}

// Builds the card for one side of the clip and keeps its duration box in the member for that side.
// The side is captured by the handlers, which look up the clip afresh when they run.
void EffectControlsWidget::buildTransitionCard(const QString &labelPrefix, const ClipTransition &transition,
                                               bool isIn)
{
    // No card is built for type 0, and the duration pointer for this side stays null as
    // rebuildEffectsUI left it.
    if (transition.type == 0)
        return;
    QHBoxLayout *header = nullptr;
    QFormLayout *body = nullptr;
    QFrame *card = cardFrame(this, header, body);
    const UiText tr = [this](const char *english) { return uiText(english); };
    auto *label = new QLabel(labelPrefix + QStringLiteral(": ") + transitionName(transition, tr), card);
    label->setStyleSheet(QStringLiteral("color: #d48806; font-weight: bold;"));
    header->addWidget(label);
    header->addStretch();
    QPushButton *remove = removeButton(card);
    header->addWidget(remove);
    connect(remove, &QPushButton::clicked, this, [this, isIn] { onRemoveTransition(isIn); });

    auto *duration = new ScrubbingSpinBox(card);
    // The range is set before the value, which is held to it: a stored 0.05 would show as 0.10. As
    // valueChanged is connected afterwards, that adjustment does not reach the clip.
    duration->setRange(0.1, 10.0);
    duration->setSingleStep(0.1);
    duration->setDecimals(2);
    duration->setValue(transition.duration);
    duration->setStyleSheet(QString::fromLatin1(transitionDurationStyle));
    connect(duration, &ScrubbingSpinBox::valueChanged, this,
            [this, isIn](double seconds) { onTransitionDurationChanged(isIn, seconds); });
    body->addRow(uiText("Duration (s):"), duration);
    (isIn ? inTransitionDurationBox : outTransitionDurationBox) = duration;
    effectCardsLayout->addWidget(card);
}

void EffectControlsWidget::connectEffectParamKeyframeToggle(int effectIndex, QToolButton *button)
{
    // The button is passed along because the handler identifies the parameter by it. Qt also emits
    // toggled when code changes the checked state, so code that updates these buttons must block
    // their signals or it will trigger an edit.
    connect(button, &QToolButton::toggled, this,
            [this, effectIndex, button](bool on) { toggleEffectParamKeyframes(effectIndex, button, on); });
}
