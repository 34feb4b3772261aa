#pragma once

// Cuts of a text that fall between whole characters as the user sees them
// (grapheme clusters: an emoji with its skin tone or its joined parts, a flag,
// a letter with its marks), never inside one, so that no cut shows half a
// character as "�". Counts are of such characters, not of UTF-16 units.

#include <QString>

namespace TextCuts {

// How many characters, as the user sees them, `text` holds.
qsizetype characterCount(const QString &text);

// The first `count` characters of `text` (all of it when it holds fewer;
// none for a count of 0 or less).
QString leading(const QString &text, qsizetype count);

// The name of a text medium: `prefix` ("Text: ", "Sub: ") and the text with
// line feeds as spaces, cut to its first 15 characters and "..." when longer.
QString mediumName(const QString &prefix, const QString &text);

} // namespace TextCuts
