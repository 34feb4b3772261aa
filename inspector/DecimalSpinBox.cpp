#include "inspector/DecimalSpinBox.h"

#include "inspector/NumberText.h"

DecimalSpinBox::DecimalSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{
    // The value changes on the commit alone: a text refused then leaves the
    // value it had before typing, not that of a part typed on the way.
    setKeyboardTracking(false);
}

QValidator::State DecimalSpinBox::validate(QString &text, int &) const
{
    return NumberText::state(NumberText::bare(text, prefix(), suffix()), minimum(), maximum(), decimals());
}

void DecimalSpinBox::fixup(QString &text) const
{
    const std::optional<double> number =
        NumberText::fitted(NumberText::bare(text, prefix(), suffix()), minimum(), maximum(), decimals());
    if (number)
        text = prefix() + textFromValue(*number) + suffix();
}

double DecimalSpinBox::valueFromText(const QString &text) const
{
    return NumberText::fitted(NumberText::bare(text, prefix(), suffix()), minimum(), maximum(), decimals())
        .value_or(value());
}

QString DecimalSpinBox::textFromValue(double number) const
{
    return NumberText::shown(number, decimals());
}
