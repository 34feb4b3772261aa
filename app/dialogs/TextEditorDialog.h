#pragma once

// The "Text Generator" dialog: edits the content and style of a generated
// text medium. It shows no control for the vertical position, highlighting,
// timed words or shadow offsets; those travel through unchanged from
// setTextProperties to getTextProperties. It registers no medium itself.

#include "model/TextProperties.h"

#include <QColor>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QPushButton;
class QTextEdit;

class TextEditorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TextEditorDialog(QWidget *parent = nullptr);

    TextProperties getTextProperties() const;
    void setTextProperties(const TextProperties &props);

    // Paints a colour button with its colour ("#aarrggbb").
    static void updateColorButton(QWidget *button, const QColor &color);

    // The controls, for the window's tests.
    QTextEdit *textEdit = nullptr;
    QFontComboBox *fontCombo = nullptr;
    QDoubleSpinBox *sizeSpin = nullptr;
    QPushButton *colorButton = nullptr;
    QCheckBox *boldCheck = nullptr;
    QCheckBox *italicCheck = nullptr;
    QComboBox *alignCombo = nullptr;
    QCheckBox *outlineCheck = nullptr;
    QPushButton *outlineColorButton = nullptr;
    QDoubleSpinBox *outlineWidthSpin = nullptr;
    QCheckBox *shadowCheck = nullptr;
    QPushButton *shadowColorButton = nullptr;
    QComboBox *animStyleCombo = nullptr;
    QDoubleSpinBox *animSpeedSpin = nullptr;

public slots:
    void onColorBtnClicked();
    void onOutlineColorBtnClicked();
    void onShadowColorBtnClicked();

private:
    void pick(QColor &colour, QPushButton *button, const char *title);

    TextProperties props;
    QColor textColor{255, 255, 255};
    QColor outlineColor{0, 0, 0};
    QColor shadowColor{0, 0, 0, 150};
};
