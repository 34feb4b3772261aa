#pragma once

// The window's one way of writing numbers and of reading the numbers a user
// types. Numbers are written as the time code and the timeline write them,
// whatever the system's locale: Latin digits, a point for the decimal mark,
// no group separators. A typed number may use a point, a comma or the Arabic
// decimal mark for its decimal mark and the digits of any script; a text that
// holds a group separator, two marks or anything else is no number, so that a
// mark is never taken for a group separator (no "12,5" read as 125). In a
// field of whole numbers a mark could only be a group separator or a slip
// ("1.080", "720,5"): there such a text is no number either. The number
// fields (ScrubbingSpinBox and the dialogs' fields) read and write
// through here; saved files keep their own locale-free format.

#include <QLocale>
#include <QString>
#include <QStringView>
#include <QValidator>

#include <optional>

namespace NumberText {

// The locale that writes numbers so (the C locale, refusing group
// separators), which the program makes the default for Qt's own widgets.
QLocale locale();

// `value` with `decimals` digits after the point.
QString shown(double value, int decimals);

// How a field between `minimum` and `maximum` that shows `decimals` digits
// after the point takes `text` (its prefix and suffix already taken off)
// while it is typed: Acceptable for a number it shows as it is; Intermediate
// for any other text that has no letter in it, which the commit then makes
// fit (see fitted) or refuses (the old value comes back); Invalid for a text
// with a letter, whose key is refused.
QValidator::State state(QStringView text, double minimum, double maximum, int decimals);

// The number a committed text holds, brought into the range and to the
// decimals shown; none when the text holds no number, or holds a mark and
// the field shows no decimals.
std::optional<double> fitted(QStringView text, double minimum, double maximum, int decimals);

// `text` without the field's prefix and suffix, where it has them.
QStringView bare(QStringView text, QStringView prefix, QStringView suffix);

} // namespace NumberText
