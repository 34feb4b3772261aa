#pragma once

// The strip and word a video clip carries along its top edge: what its picture
// is read from (an optical-flow render, a proxy, the medium itself while a
// proxy is made; nothing when no proxy comes), or that its medium is offline
// or does not answer. Chooses only; drawing is the timeline's.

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
};
