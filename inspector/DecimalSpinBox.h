#pragma once

// A number field with decimals that writes and reads its numbers as the
// whole window does (NumberText): Latin digits and a point, a typed point or
// comma taken as the decimal mark, never as a group separator. Any number
// typed is taken, brought into the range and to the decimals shown (a field
// that shows none takes no mark); a text that holds no number is refused when
// committed, and the value from before the typing shows again (the value
// changes on the commit alone). Otherwise a plain QDoubleSpinBox.

#include <QDoubleSpinBox>

class DecimalSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit DecimalSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;
    double valueFromText(const QString &text) const override;
    QString textFromValue(double value) const override;
};
