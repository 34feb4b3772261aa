#pragma once

// The "Auto-Subtitle Settings" dialog: font, size, colours, word highlighting,
// the longest segment and the vertical position of automatic subtitles. It
// only collects the settings; the window runs the transcription.

#include <QColor>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QPushButton;
class QSpinBox;

struct SubtitleSettings
{
    QString fontFamily;
    int fontSize = 70;
    QColor textColor{255, 255, 255};
    QColor outlineColor{0, 0, 0};
    bool highlight = true;
    QColor highlightColor{0, 255, 0};
    double posY = -1.0; // -1 = vertically centred
    int maxChars = 30;
};

class SubtitleSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SubtitleSettingsDialog(QWidget *parent = nullptr);

    // The settings for a picture `projectHeight` pixels high.
    SubtitleSettings settings(int projectHeight) const;

    QFontComboBox *fontCombo = nullptr;
    QSpinBox *sizeSpin = nullptr;
    QPushButton *textColorButton = nullptr;
    QPushButton *outlineColorButton = nullptr;
    QCheckBox *highlightCheck = nullptr;
    QPushButton *highlightColorButton = nullptr;
    QSpinBox *maxCharsSpin = nullptr;
    QComboBox *positionCombo = nullptr;

private:
    // A swatch's click: the colour picker, and on a choice the new colour.
    void pickSubtitleColor(QColor &colour, QPushButton *swatch);

    QColor textColor{255, 255, 255};
    QColor outlineColor{0, 0, 0};
    QColor highlightColor{0, 255, 0};
};
