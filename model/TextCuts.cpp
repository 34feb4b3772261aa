/*
 * Counts and cuts text by stepping a grapheme boundary finder, so that a cut lands on a boundary
 * it reported.
 */
#include "model/TextCuts.h"

#include <QTextBoundaryFinder>

namespace TextCuts {

namespace {

constexpr qsizetype nameLength = 15;

// The position (in UTF-16 units) after the first `count` characters; -1 when
// the text holds no more than `count`.
qsizetype endOf(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype seen = 0; seen < count; ++seen)
        if (finder.toNextBoundary() < 0)
            return -1;
    // A boundary at the very end means nothing is left to cut, so a text of exactly `count`
    // characters also gives -1.
    return finder.position() < text.size() ? finder.position() : -1;
}

} // namespace

qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each step passes one character; the finder answers -1 once it is past the end.
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString leading(const QString &text, qsizetype count)
{
    if (count <= 0)
        return QString();
    const qsizetype end = endOf(text, count);
    return end < 0 ? text : text.left(end);
}

QString mediumName(const QString &prefix, const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Fifteen characters are shown whole; sixteen become the first fifteen and "...".
    const qsizetype end = endOf(shown, nameLength);
    if (end >= 0)
        shown = shown.left(end) + QStringLiteral("...");
    return prefix + shown;
}

} // namespace TextCuts
