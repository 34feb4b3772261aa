/*
 * Builds a form for styled text and converts between its controls and a TextProperties value. A
 * caller loads a value with setTextProperties, runs the dialog and reads the result with
 * getTextProperties; if nothing is loaded, the constructor's defaults apply. Text, numbers and
 * switches live in their controls, but the colours live in members and their buttons are only
 * painted swatches, so a colour change has to update both. The value last loaded stays in props,
 * which supplies the fields that have no control.
 */
#include "app/dialogs/TextEditorDialog.h"

#include "app/shell/DialogSeam.h"
#include "app/shell/Localization.h"
#include "app/shell/TextBoxKeys.h"
#include "inspector/ScrubbingSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QString translated(const char *text)
{
    return translateText(QString::fromUtf8(text));
}

// The number fields: whole numbers unless `decimals` says otherwise.
QDoubleSpinBox *numberField(QWidget *parent, double minimum, double maximum, int decimals, double value)
{
    // Dragged like the inspector's fields (no arrows, centred, no keyboard
    // tracking); the dialog connects none of its scrub signals.
    auto *spin = new ScrubbingSpinBox(parent);
    // Range and decimals are set before the value because a spin box clamps and rounds what it is
    // given. Its default maximum is 99.99, so a start value of 200 set first would be cut; with
    // two decimals, 12.346 is held as 12.35.
    spin->setRange(minimum, maximum);
    spin->setSingleStep(1.0);
    spin->setDecimals(decimals);
    spin->setValue(value);
    spin->setStyleSheet(QStringLiteral(
        "QDoubleSpinBox { background: #111111; color: #dcdcdc; border: 1px solid #333333; border-radius: 3px; "
        "padding-left: 24px; padding-right: 24px; height: 24px; } "
        "QDoubleSpinBox:focus { border: 1px solid #2a82da; }"));
    return spin;
}

QPushButton *colourButton(QWidget *parent, const QColor &colour)
{
    auto *button = new QPushButton(parent);
    button->setFixedSize(60, 24);
    TextEditorDialog::updateColorButton(button, colour);
    return button;
}

} // namespace

TextEditorDialog::TextEditorDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(translated("Text Generator"));
    resize(450, 500);
    auto *layout = new QVBoxLayout(this);

    textEdit = new QTextEdit(this);
    textEdit->setPlaceholderText(translated("Enter your text here..."));
    textEdit->setMinimumHeight(80);
    TextBoxKeys::install(textEdit);
    layout->addWidget(textEdit);

    auto *form = new QFormLayout();
    auto *fontRow = new QHBoxLayout();
    fontCombo = new QFontComboBox(this);
    sizeSpin = numberField(this, 10, 500, 0, 72);
    fontRow->addWidget(fontCombo);
    fontRow->addWidget(sizeSpin);
    form->addRow(translated("Font:"), fontRow);

    auto *styleRow = new QHBoxLayout();
    // Member initialisers run before the constructor body, so textColor already holds its default
    // here and the swatch starts out matching it.
    colorButton = colourButton(this, textColor);
    boldCheck = new QCheckBox(translated("Bold"), this);
    boldCheck->setChecked(true);
    italicCheck = new QCheckBox(translated("Italic"), this);
    styleRow->addWidget(colorButton);
    styleRow->addWidget(boldCheck);
    styleRow->addWidget(italicCheck);
    styleRow->addStretch();
    form->addRow(translated("Color & Style:"), styleRow);

    alignCombo = new QComboBox(this);
    // The position in this list is the number stored in TextProperties::align: 0 left, 1 centre, 2
    // right. Reordering the entries would change the meaning of values already stored.
    alignCombo->addItems({translated("Left"), translated("Center"), translated("Right")});
    alignCombo->setCurrentIndex(1);
    form->addRow(translated("Alignment:"), alignCombo);

    auto *outlineGroup = new QGroupBox(translated("Outline / Stroke"), this);
    auto *outlineForm = new QFormLayout(outlineGroup);
    outlineCheck = new QCheckBox(translated("Enable Outline"), outlineGroup);
    outlineCheck->setChecked(true);
    outlineColorButton = colourButton(outlineGroup, outlineColor);
    outlineWidthSpin = numberField(outlineGroup, 1, 50, 0, 3);
    outlineForm->addRow(QString(), outlineCheck);
    outlineForm->addRow(translated("Color:"), outlineColorButton);
    outlineForm->addRow(translated("Thickness:"), outlineWidthSpin);
    form->addRow(outlineGroup);

    auto *shadowGroup = new QGroupBox(translated("Drop Shadow"), this);
    auto *shadowForm = new QFormLayout(shadowGroup);
    shadowCheck = new QCheckBox(translated("Enable Shadow"), shadowGroup);
    shadowCheck->setChecked(true);
    shadowColorButton = colourButton(shadowGroup, shadowColor);
    shadowForm->addRow(QString(), shadowCheck);
    shadowForm->addRow(translated("Color:"), shadowColorButton);
    form->addRow(shadowGroup);

    auto *animGroup = new QGroupBox(translated("Dynamic Generator Animation"), this);
    auto *animForm = new QFormLayout(animGroup);
    animStyleCombo = new QComboBox(animGroup);
    // As with the alignment, the index is what is stored: 0 static, 1 typewriter, 2 rolling
    // credits. New styles belong at the end.
    animStyleCombo->addItems({translated("Static (No Animation)"), translated("Typewriter"), translated("Rolling Credits (Up)")});
    animSpeedSpin = numberField(animGroup, 1, 500, 2, 15);
    animForm->addRow(translated("Style:"), animStyleCombo);
    animForm->addRow(translated("Speed:"), animSpeedSpin);
    form->addRow(animGroup);

    layout->addLayout(form);
    layout->addStretch();

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *cancel = new QPushButton(translated("Cancel"), this);
    auto *ok = new QPushButton(translated("OK / Apply"), this);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // Cancel does not put the controls back. getTextProperties would still return the edited
    // state, so the caller has to go by the dialog's result.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(colorButton, &QPushButton::clicked, this, &TextEditorDialog::onColorBtnClicked);
    connect(outlineColorButton, &QPushButton::clicked, this, &TextEditorDialog::onOutlineColorBtnClicked);
    connect(shadowColorButton, &QPushButton::clicked, this, &TextEditorDialog::onShadowColorBtnClicked);
}

TextProperties TextEditorDialog::getTextProperties() const
{
    // Starting from the loaded value, not an empty one, is what carries the fields without a
    // control through; the lines below overwrite only what the dialog edits.
    TextProperties out = props;
    out.text = textEdit->toPlainText();
    out.fontFamily = fontCombo->currentText();
    // The field has no decimals, so the cast to int loses nothing.
    out.fontSize = int(sizeSpin->value());
    out.color = textColor;
    out.bold = boldCheck->isChecked();
    out.italic = italicCheck->isChecked();
    out.align = alignCombo->currentIndex();
    // Colour and width are returned even when the outline is off, so switching it on again later
    // finds the earlier style.
    out.outline = outlineCheck->isChecked();
    out.outlineColor = outlineColor;
    out.outlineWidth = int(outlineWidthSpin->value());
    out.shadow = shadowCheck->isChecked();
    out.shadowColor = shadowColor;
    out.animStyle = animStyleCombo->currentIndex();
    out.animSpeed = animSpeedSpin->value();
    return out;
}

void TextEditorDialog::setTextProperties(const TextProperties &value)
{
    // Keeps the whole value, including what the form cannot show, for getTextProperties to start
    // from.
    props = value;
    textEdit->setPlainText(value.text);
    // The font box is editable, so the name of a family that is not installed stays as its text
    // and is returned unchanged.
    fontCombo->setCurrentText(value.fontFamily);
    // The field clamps to its range of 10 to 500: a loaded size of 600 shows as 500 and is
    // returned as 500.
    sizeSpin->setValue(value.fontSize);
    textColor = value.color;
    // The swatch does not follow the member by itself; without this call it would keep showing the
    // previous colour.
    updateColorButton(colorButton, textColor);
    boldCheck->setChecked(value.bold);
    italicCheck->setChecked(value.italic);
    alignCombo->setCurrentIndex(value.align);
    outlineCheck->setChecked(value.outline);
    outlineColor = value.outlineColor;
    updateColorButton(outlineColorButton, outlineColor);
    outlineWidthSpin->setValue(value.outlineWidth);
    shadowCheck->setChecked(value.shadow);
    shadowColor = value.shadowColor;
    updateColorButton(shadowColorButton, shadowColor);
    animStyleCombo->setCurrentIndex(value.animStyle);
    animSpeedSpin->setValue(value.animSpeed);
}

void TextEditorDialog::updateColorButton(QWidget *button, const QColor &color)
{
    // HexArgb puts the alpha first, the order style sheets read in eight-digit colours: the
    // default shadow (0, 0, 0, alpha 150) becomes "#96000000".
    button->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #555; border-radius: 3px;")
                              .arg(color.name(QColor::HexArgb)));
}

void TextEditorDialog::onColorBtnClicked()
{
    pick(textColor, colorButton, "Text Color");
}

void TextEditorDialog::onOutlineColorBtnClicked()
{
    pick(outlineColor, outlineColorButton, "Outline Color");
}

void TextEditorDialog::onShadowColorBtnClicked()
{
    pick(shadowColor, shadowColorButton, "Shadow Color");
}

// The colour is taken by reference so that one routine serves each swatch and writes straight into
// the member passed in. The title arrives untranslated and is translated here.
void TextEditorDialog::pick(QColor &colour, QPushButton *button, const char *title)
{
    const QColor chosen = Dialogs::getColor(colour, this, translated(title), true);
    // A cancelled picker gives an invalid colour; returning here leaves both member and swatch as
    // they were.
    if (!chosen.isValid())
        return;
    colour = chosen;
    updateColorButton(button, colour);
}
