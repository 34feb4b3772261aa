#pragma once

// One recognised stretch of speech: its span in seconds from the start of the
// transcribed audio, its trimmed text (never empty) and its words, each timed
// from the segment's start.

#include "model/SubtitleWord.h"

#include <QList>
#include <QString>

struct SubtitleSegment
{
    double start = 0.0;
    double end = 0.0;
    QString text;
    QList<SubtitleWord> words;
};
