#include "inspector/WholeSpinBox.h"

#include "inspector/NumberText.h"

WholeSpinBox::WholeSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    // The value changes on the commit alone: a text refused then leaves the
    // value it had before typing, not that of a part typed on the way.
    setKeyboardTracking(false);
}

QValidator::State WholeSpinBox::validate(QString &text, int &) const
{
    return NumberText::state(NumberText::bare(text, prefix(), suffix()), minimum(), maximum(), 0);
}

void WholeSpinBox::fixup(QString &text) const
{
    const std::optional<double> number =
        NumberText::fitted(NumberText::bare(text, prefix(), suffix()), minimum(), maximum(), 0);
    if (number)
        text = prefix() + textFromValue(int(*number)) + suffix();
}

int WholeSpinBox::valueFromText(const QString &text) const
{
    const std::optional<double> number =
        NumberText::fitted(NumberText::bare(text, prefix(), suffix()), minimum(), maximum(), 0);
    return number ? int(*number) : value();
}

QString WholeSpinBox::textFromValue(int number) const
{
    return NumberText::shown(number, 0);
}
