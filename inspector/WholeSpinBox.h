#pragma once

// A whole-number field that writes and reads its numbers as the whole window
// does (NumberText): Latin digits, no group separators, so that "720,5" is
// never read as 7205. A typed number is brought into the range; a text that
// holds no number, or holds a mark (a point or a comma), is refused when
// committed, and the value from before the typing shows again (the value
// changes on the commit alone). Otherwise a plain QSpinBox.

#include <QSpinBox>

class WholeSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit WholeSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;
    int valueFromText(const QString &text) const override;
    QString textFromValue(int value) const override;
};
