#pragma once

// Asks for an export's output file, format, size, frame rate and bit rate.
// The format only rewrites the file name's extension, and a name typed or
// chosen without one of the formats' extensions gets the chosen format's (a
// device such as /dev/null keeps its name); the exporter decides container
// and codecs from the name. A size the format's pictures cannot
// have is said below the fields, and cannot be exported. Fixed English
// texts, built in code.

#include "model/ProjectSettings.h"

#include <QDialog>
#include <QString>

#include <memory>

class FormatFields;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    ExportDialog(const ProjectSettings &settings, QWidget *parent = nullptr);
    ~ExportDialog() override;

    QString outputPath() const;
    int exportWidth() const;
    int exportHeight() const;
    double fps() const;
    int bitrate() const;
    // The path is the one the file chooser returned, whose own question
    // already covered replacing an existing file.
    bool pathChosenInBrowser() const;

    // The widgets, for tests and for the window's own look.
    std::unique_ptr<FormatFields> fields; // preset, width, height, frame rate
    QLineEdit *pathEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QComboBox *formatCombo = nullptr;
    QComboBox *bitrateCombo = nullptr;
    QLabel *sizeNote = nullptr; // why the size cannot be exported; hidden while it can
    QPushButton *exportButton = nullptr;

public slots:
    void onPresetChanged(int index);
    void onFormatChanged(int index);
    void onBrowseClicked();

private:
    void checkSize(); // the size note and the export button, for the size and format chosen
    int formatIndex() const; // the format chosen, 0 (MP4) while none is

    ProjectSettings settings;
    QString browsedPath;
};
