#pragma once

// SubRip (.srt) text of the program's text clips: writing numbered cues and
// reading back only their texts, in order. Times are written but never read.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// "HH:MM:SS,mmm", every part truncated, hours growing past two digits. Times
// are clamped to 0 .. 9999:59:59,999 (NaN counts as 0).
QString formatSrtTime(double seconds);

namespace SubRip {

// More cues than this are not a subtitle file an import should turn into clips.
constexpr qsizetype MaximumCues = 10000;

struct Cue
{
    double start = 0.0;
    double end = 0.0;
    QString text; // its own line feeds kept
};

// Numbered from 1; every cue, the last included, ends with a blank line. A
// text line that would end its cue, be taken for a timing line or lose its
// edge spaces on reading is guarded with zero-width spaces (U+200B), which
// players do not show: a blank line becomes one, "-->" becomes "--\u200B>",
// and a line starting or ending with a space or U+200B gets one at that end.
// A carriage return, which would end a line, is written as U+240D (a U+240D
// already in the text gets one guard more before it). `parse` takes the
// guards off again, so every text reads back the same.
QString write(const std::vector<Cue> &cues);

// The texts of the cues in file order. A timing line ("-->") starts a cue and
// closes the one before it; a blank line closes a cue; a cue without text
// gives an empty text. A bare number just before a timing line is a sequence
// number, also where a blank line is missing. Lines end at LF, CR LF or a
// lone CR; they are trimmed, and a byte-order mark is dropped. No cue gives
// an empty list. Reading stops once more than `maximumCues` texts are found.
QStringList parse(const QString &content, qsizetype maximumCues = MaximumCues);

// A subtitle file's bytes as text: by its byte-order mark (UTF-8, UTF-16 or
// UTF-32, either byte order) when it has one, else as UTF-8 when the bytes
// are valid UTF-8, else as Windows-1252. Bytes after a UTF-8 mark that are
// not valid UTF-8 are read as Windows-1252 too.
QString decode(const QByteArray &bytes);

} // namespace SubRip
