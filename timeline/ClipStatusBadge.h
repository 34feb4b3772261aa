#pragma once

// The strip and word a video clip carries along its top edge: what its picture
// is read from (an optical-flow render, a proxy, the medium itself while a
// proxy is made; nothing when no proxy comes), or that its medium is offline,
// does not answer or is a picture that cannot be read. Chooses only; drawing
// is the timeline's.

#include <QColor>
#include <QString>

struct Clip;
struct MediaItem;

struct ClipStatusBadge
{
    QColor colour;
    QString text; // empty: the strip alone

    static ClipStatusBadge of(const Clip &clip, const MediaItem *medium);
    // The colour that says a medium does not answer, on clips and bin tiles.
    static QColor notAnsweringColour();
    // The colour and word that say a still's picture cannot be read.
    static QColor unreadableColour();
    static QString unreadableText();
};
