/*
 * Collects the look of generated subtitles and packs it into one SubtitleSettings value. Font,
 * sizes, highlighting and position live in their widgets until settings() reads them. The three
 * colours live in members instead, because a button can only display one: each swatch is tied to
 * its member, and pickSubtitleColor updates both together. Nothing is stored or applied here, so
 * the caller reads settings() after the dialog is accepted.
 */
#include "app/dialogs/SubtitleSettingsDialog.h"

#include "app/shell/DialogSeam.h"
#include "app/shell/Localization.h"
#include "app/dialogs/TextEditorDialog.h"
#include "inspector/WholeSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QString translated(const char *text)
{
    return translateText(QString::fromUtf8(text));
}

QSpinBox *intField(QWidget *parent, int minimum, int maximum, int value)
{
    auto *spin = new WholeSpinBox(parent);
    // The range goes first because setValue clamps to the range in force; a plain QSpinBox ends at
    // 99, below the 300 allowed for the font size.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

} // namespace

SubtitleSettingsDialog::SubtitleSettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(translated("Auto-Subtitle Settings"));
    resize(400, 300);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout();

    // Takes the colour by reference and passes that reference on to the click handler, so it must
    // be given a member of the dialog. A local colour would be gone by the time the button is
    // clicked.
    const auto swatch = [this](QColor &colour) {
        auto *button = new QPushButton(this);
        button->setFixedSize(60, 24);
        TextEditorDialog::updateColorButton(button, colour);
        connect(button, &QPushButton::clicked, this, [this, &colour, button] { pickSubtitleColor(colour, button); });
        return button;
    };

    fontCombo = new QFontComboBox(this);
    sizeSpin = intField(this, 10, 300, 70);
    textColorButton = swatch(textColor);
    outlineColorButton = swatch(outlineColor);
    highlightCheck = new QCheckBox(translated("Enable Word Highlighting"), this);
    highlightCheck->setChecked(true);
    highlightColorButton = swatch(highlightColor);
    maxCharsSpin = intField(this, 10, 100, 30);
    positionCombo = new QComboBox(this);
    // settings() switches on these positions, so reordering the entries means changing its cases
    // too.
    positionCombo->addItems({translated("Bottom (TikTok/Shorts Style)"), translated("Center"), translated("Top")});

    form->addRow(translated("Font:"), fontCombo);
    form->addRow(translated("Size:"), sizeSpin);
    form->addRow(translated("Text Color:"), textColorButton);
    form->addRow(translated("Outline Color:"), outlineColorButton);
    form->addRow(translated("Highlight Active Word:"), highlightCheck);
    form->addRow(translated("Highlight Color:"), highlightColorButton);
    form->addRow(translated("Max Chars Per Segment:"), maxCharsSpin);
    form->addRow(translated("Position:"), positionCombo);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

SubtitleSettings SubtitleSettingsDialog::settings(int projectHeight) const
{
    SubtitleSettings s;
    s.fontFamily = fontCombo->currentText();
    s.fontSize = sizeSpin->value();
    s.textColor = textColor;
    s.outlineColor = outlineColor;
    s.highlight = highlightCheck->isChecked();
    // Filled in even when highlighting is off; the highlight flag tells whether it applies.
    s.highlightColor = highlightColor;
    s.maxChars = maxCharsSpin->value();
    switch (positionCombo->currentIndex()) {
    // The vertical position scales with the project: at a height of 1080, bottom gives 810 and top
    // gives 162.
    case 0: s.posY = projectHeight * 0.75; break;
    case 2: s.posY = projectHeight * 0.15; break;
    // "Center" and a missing selection give -1.0, which is not a position from the project height,
    // so the reader of posY must treat it separately.
    default: s.posY = -1.0; break;
    }
    return s;
}

void SubtitleSettingsDialog::pickSubtitleColor(QColor &colour, QPushButton *swatch)
{
    const QColor chosen = Dialogs::getColor(colour, this, translated("Select Color"), true);
    // An invalid colour means that none was chosen, and both the member and its button stay as
    // they were.
    if (!chosen.isValid())
        return;
    // Writes through the reference into the dialog's member, which settings() later copies. The
    // button is repainted afterwards so that it shows the new value.
    colour = chosen;
    TextEditorDialog::updateColorButton(swatch, colour);
}
