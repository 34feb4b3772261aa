#pragma once

// SubRip (.srt) text of the program's text clips: writing numbered cues and
// reading back only their texts, in order. Times are written but never read.

#include <QString>
#include <QStringList>

#include <vector>

// "HH:MM:SS,mmm", every part truncated, hours growing past two digits.
QString formatSrtTime(double seconds);

namespace SubRip {

struct Cue
{
    double start = 0.0;
    double end = 0.0;
    QString text; // its own line feeds kept
};

// Numbered from 1; every cue, the last included, ends with a blank line.
QString write(const std::vector<Cue> &cues);

// The texts of the cues in file order. A timing line ("-->") starts a cue and
// closes the one before it; a blank line closes a cue; a cue without text
// gives an empty text. A bare number just before a timing line is a sequence
// number, also where a blank line is missing. Lines are trimmed, a byte-order
// mark and carriage returns are dropped. No cue gives an empty list.
QStringList parse(const QString &content);

} // namespace SubRip
