#pragma once

// Edits the project's canvas size and frame rate, from size presets or
// freely. Fixed English texts, built in code; changes nothing by itself.

#include "model/ProjectSettings.h"

#include <QDialog>

#include <memory>

class FormatFields;

class ProjectSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProjectSettingsDialog(QWidget *parent = nullptr);
    ~ProjectSettingsDialog() override;

    void setSettings(const ProjectSettings &settings);
    ProjectSettings getSettings() const;

    std::unique_ptr<FormatFields> fields; // preset, width, height, frame rate


public slots:
    void onPresetChanged(int index);

private:
};
