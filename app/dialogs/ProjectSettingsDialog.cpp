/*
 * Shows a project's size and frame rate in the shared format rows and reads them back as a new
 * settings value. A user's preset choice goes through onPresetChanged, while setSettings sets the
 * same widgets with that signal held back.
 */
#include "app/dialogs/ProjectSettingsDialog.h"

#include "app/dialogs/FormatFields.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

ProjectSettingsDialog::ProjectSettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Project Settings"));
    resize(350, 200);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    // No leading entries, so the fixed sizes start at index 0 and the list opens on 1920 x 1080,
    // the size set below.
    fields = std::make_unique<FormatFields>(form, this, QStringList());
    FormatFields::addButtons(layout, this, QStringLiteral("OK"));
    connect(fields->presetCombo, &QComboBox::currentIndexChanged, this, &ProjectSettingsDialog::onPresetChanged);

    fields->setSize(1920, 1080);
}

ProjectSettingsDialog::~ProjectSettingsDialog() = default;

void ProjectSettingsDialog::onPresetChanged(int index)
{
    fields->applyPreset(index);
}

void ProjectSettingsDialog::setSettings(const ProjectSettings &settings)
{
    fields->fpsSpin->setValue(settings.fps);
    const int index = fields->presetIndexOf(settings.width, settings.height);
    {
        // Held back so that applyPreset runs exactly once, from the call below. The signal could
        // not replace that call, as it stays silent when the index is already current.
        const QSignalBlocker blocker(fields->presetCombo);
        fields->presetCombo->setCurrentIndex(index);
    }
    fields->applyPreset(index);
    // Needed for "Custom", which carries no size: 1000 x 500 matches no preset, so index 5 only
    // unlocks the fields and the numbers come from here.
    fields->setSize(settings.width, settings.height);
}

ProjectSettings ProjectSettingsDialog::getSettings() const
{
    ProjectSettings settings;
    settings.width = fields->widthSpin->value();
    settings.height = fields->heightSpin->value();
    settings.fps = fields->fpsSpin->value();
    return settings;
}
