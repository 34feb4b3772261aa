#include "inspector/NumberText.h"

#include <algorithm>
#include <cmath>

namespace NumberText {

namespace {

// The marks a typed number may use for its decimal mark.
bool isDecimalMark(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char(',') || c == QChar(0x066B); // Arabic decimal separator
}

bool isMinus(QChar c)
{
    return c == QLatin1Char('-') || c == QChar(0x2212);
}

// The direction marks that right-to-left locales write around a number and
// its sign: they carry no meaning of their own.
bool isDirectionMark(QChar c)
{
    return c == QChar(0x061C) || c == QChar(0x200E) || c == QChar(0x200F);
}

struct Parsed
{
    double value = 0.0;
    bool mark = false; // a decimal mark was typed
    int decimals = 0;  // digits typed after it
};

std::optional<Parsed> parse(QStringView text)
{
    text = text.trimmed();
    QString plain; // the number in the C locale's writing
    bool digits = false;
    bool mark = false;
    int decimals = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isDirectionMark(c))
            continue;
        if (c.category() == QChar::Number_DecimalDigit) {
            plain += QLatin1Char(char('0' + c.digitValue()));
            digits = true;
            decimals += mark ? 1 : 0;
        } else if (isDecimalMark(c) && !mark) {
            plain += QLatin1Char('.');
            mark = true;
        } else if ((isMinus(c) || c == QLatin1Char('+')) && plain.isEmpty()) {
            if (isMinus(c))
                plain += QLatin1Char('-');
            else
                plain += QLatin1Char('+');
        } else {
            return std::nullopt; // a second mark, a group separator, a space within, any other sign
        }
    }
    if (!digits)
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return Parsed{value, mark, decimals};
}

bool hasLetter(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

} // namespace

QLocale locale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

QString shown(double value, int decimals)
{
    return locale().toString(value, 'f', decimals);
}

QValidator::State state(QStringView text, double minimum, double maximum, int decimals)
{
    if (hasLetter(text))
        return QValidator::Invalid;
    const std::optional<Parsed> parsed = parse(text);
    if (parsed && (decimals > 0 || !parsed->mark) && parsed->value >= minimum && parsed->value <= maximum
        && parsed->decimals <= decimals)
        return QValidator::Acceptable;
    return QValidator::Intermediate;
}

std::optional<double> fitted(QStringView text, double minimum, double maximum, int decimals)
{
    const std::optional<Parsed> parsed = parse(text);
    // A mark in a field of whole numbers could only be a group separator or
    // a slip: no number.
    if (!parsed || (decimals <= 0 && parsed->mark))
        return std::nullopt;
    const double scale = std::pow(10.0, decimals);
    return std::clamp(std::round(parsed->value * scale) / scale, minimum, maximum);
}

QStringView bare(QStringView text, QStringView prefix, QStringView suffix)
{
    if (!prefix.isEmpty() && text.startsWith(prefix))
        text = text.sliced(prefix.size());
    if (!suffix.isEmpty() && text.endsWith(suffix))
        text.chop(suffix.size());
    return text;
}

} // namespace NumberText
