/*
 * Builds a form for a project's picture size and frame rate, filled by setSettings and read back
 * by getSettings. The combo lists the size presets in table order and then Custom, so a preset's
 * combo index is also its table index. Choosing a preset runs onPresetChanged, which locks the
 * spin boxes and writes the size into them; setSettings relies on this to find the preset that
 * fits.
 */
#include "app/ProjectSettingsDialog.h"

#include "app/SizePresets.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Equals the number of presets: with five of them, 0 to 4 are sizes and 5 is Custom.
constexpr int customIndex = int(std::size(sizePresets));

} // namespace

ProjectSettingsDialog::ProjectSettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Project Settings"));
    resize(350, 200);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    presetCombo = new QComboBox(this);
    for (const SizePreset &preset : sizePresets)
        presetCombo->addItem(QString::fromUtf8(preset.text));
    presetCombo->addItem(QStringLiteral("Custom"));
    form->addRow(QStringLiteral("Preset:"), presetCombo);
    widthSpin = new QSpinBox(this);
    heightSpin = new QSpinBox(this);
    for (QSpinBox *spin : {widthSpin, heightSpin})
        spin->setRange(100, 8192);
    form->addRow(QStringLiteral("Width:"), widthSpin);
    form->addRow(QStringLiteral("Height:"), heightSpin);
    fpsSpin = new QDoubleSpinBox(this);
    fpsSpin->setRange(1, 240);
    fpsSpin->setDecimals(3);
    fpsSpin->setSingleStep(1);
    form->addRow(QStringLiteral("Framerate (FPS):"), fpsSpin);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(presetCombo, &QComboBox::currentIndexChanged, this, &ProjectSettingsDialog::onPresetChanged);

    // The first item added became current before the signal was connected, so the state of preset
    // 0 is set by hand here.
    widthSpin->setEnabled(false);
    heightSpin->setEnabled(false);
    widthSpin->setValue(1920);
    heightSpin->setValue(1080);
}

void ProjectSettingsDialog::onPresetChanged(int index)
{
    const bool custom = index == customIndex;
    widthSpin->setEnabled(custom);
    heightSpin->setEnabled(custom);
    if (index >= 0 && index < customIndex) {
        widthSpin->setValue(sizePresets[index].width);
        heightSpin->setValue(sizePresets[index].height);
    }
}

void ProjectSettingsDialog::setSettings(const ProjectSettings &settings)
{
    fpsSpin->setValue(settings.fps);
    // Selecting each preset fills the boxes, which are then compared: 1280x720 stops at index 3.
    // If index 0 is already current no signal comes, but the boxes hold its size already.
    for (int index = 0; index < customIndex; ++index) {
        presetCombo->setCurrentIndex(index);
        if (widthSpin->value() == settings.width && heightSpin->value() == settings.height)
            return;
    }
    presetCombo->setCurrentIndex(presetCombo->findText(QStringLiteral("Custom")));
    // Choosing Custom only unlocks the boxes, which still hold the last preset tried.
    widthSpin->setValue(settings.width);
    heightSpin->setValue(settings.height);
}

ProjectSettings ProjectSettingsDialog::getSettings() const
{
    ProjectSettings settings;
    settings.width = widthSpin->value();
    settings.height = heightSpin->value();
    settings.fps = fpsSpin->value();
    return settings;
}
