#pragma once

// The picture-format rows that the export and project-settings dialogs share
// (a size preset, width, height, frame rate) and their button row. Sizes
// come only from the presets or, with "Custom", from the fields.

#include <QString>
#include <QStringList>

class QBoxLayout;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QFormLayout;
class QPushButton;
class QSpinBox;
class QWidget;

class FormatFields
{
public:
    // Adds "Preset:" (the `leading` entries, the five sizes, "Custom"),
    // "Width:", "Height:" and "Framerate (FPS):" to `form`; the size fields
    // start disabled.
    FormatFields(QFormLayout *form, QWidget *parent, const QStringList &leading);

    // "Custom" enables the size fields; any other entry disables them and a
    // size entry sets its size.
    void applyPreset(int index);
    void setSize(int width, int height);
    int customIndex() const;
    // The preset of that size, else the custom entry.
    int presetIndexOf(int width, int height) const;

    // A right-aligned "Cancel" (rejects) and a default `acceptText` (accepts),
    // which is returned.
    static QPushButton *addButtons(QBoxLayout *layout, QDialog *dialog, const QString &acceptText);

    QComboBox *presetCombo = nullptr;
    QSpinBox *widthSpin = nullptr;
    QSpinBox *heightSpin = nullptr;
    QDoubleSpinBox *fpsSpin = nullptr;

private:
    int firstSize = 0;
};
