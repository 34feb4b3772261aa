/*
 * Creates the size and frame rate rows inside a form supplied by a dialog, and translates between
 * preset indexes and pixel sizes. The index arithmetic starts from firstSize, the number of
 * entries the dialog puts before the fixed sizes. Nothing here listens to the preset box: the
 * dialog must connect it and call applyPreset itself. The widgets belong to the parent passed in,
 * not to this object.
 */
#include "app/dialogs/FormatFields.h"

#include "inspector/DecimalSpinBox.h"
#include "inspector/WholeSpinBox.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>

#include <array>

namespace {

struct SizePreset
{
    const char *text;
    int width;
    int height;
};

// The position in this table is the preset's index less firstSize, so the order here is also the
// order in the list.
constexpr std::array<SizePreset, 5> sizePresets{{{"1080p HD (1920x1080)", 1920, 1080},
                                                 {"Vertical / TikTok (1080x1920)", 1080, 1920},
                                                 {"4K UHD (3840x2160)", 3840, 2160},
                                                 {"720p HD (1280x720)", 1280, 720},
                                                 {"Square / Instagram (1080x1080)", 1080, 1080}}};

} // namespace

FormatFields::FormatFields(QFormLayout *form, QWidget *parent, const QStringList &leading)
    : firstSize(int(leading.size()))
{
    presetCombo = new QComboBox(parent);
    presetCombo->addItems(leading);
    for (const SizePreset &preset : sizePresets)
        presetCombo->addItem(QString::fromUtf8(preset.text));
    presetCombo->addItem(QStringLiteral("Custom"));
    form->addRow(QStringLiteral("Preset:"), presetCombo);
    widthSpin = new WholeSpinBox(parent);
    heightSpin = new WholeSpinBox(parent);
    for (QSpinBox *spin : {widthSpin, heightSpin}) {
        // Also limits setSize: values outside 100 to 8192 are pulled to the nearest bound. The
        // range has to come first, as a plain QSpinBox stops at 99.
        spin->setRange(100, 8192);
        spin->setEnabled(false);
    }
    form->addRow(QStringLiteral("Width:"), widthSpin);
    form->addRow(QStringLiteral("Height:"), heightSpin);
    fpsSpin = new DecimalSpinBox(parent);
    fpsSpin->setRange(1, 240);
    // Three decimals keep rates such as 23.976, which the default two would round to 23.98.
    fpsSpin->setDecimals(3);
    fpsSpin->setSingleStep(1);
    form->addRow(QStringLiteral("Framerate (FPS):"), fpsSpin);
}

int FormatFields::customIndex() const
{
    // "Custom" follows the last size: index 5 with no leading entries, 6 with one.
    return firstSize + int(sizePresets.size());
}

int FormatFields::presetIndexOf(int width, int height) const
{
    // Both sides must match exactly. With one leading entry, 1280 x 720 is found at i = 3 and
    // gives 4, while 1280 x 721 gives the custom index.
    for (size_t i = 0; i < sizePresets.size(); ++i)
        if (sizePresets[i].width == width && sizePresets[i].height == height)
            return firstSize + int(i);
    return customIndex();
}

void FormatFields::applyPreset(int index)
{
    const bool custom = index == customIndex();
    widthSpin->setEnabled(custom);
    heightSpin->setEnabled(custom);
    // Leading entries and "Custom" leave the numbers as they are, so switching to "Custom" starts
    // from the size last shown.
    if (index >= firstSize && index < customIndex()) {
        const SizePreset &preset = sizePresets[size_t(index - firstSize)];
        setSize(preset.width, preset.height);
    }
}

void FormatFields::setSize(int width, int height)
{
    widthSpin->setValue(width);
    heightSpin->setValue(height);
}

QPushButton *FormatFields::addButtons(QBoxLayout *layout, QDialog *dialog, const QString &acceptText)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    auto *accept = new QPushButton(acceptText, dialog);
    accept->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    // Handed back so that a dialog can disable it while its input is unusable.
    return accept;
}
