#pragma once

// A still picture as its file holds it, read the one way every road reads a
// still (probe, preview, export, tracking, thumbnails, effect pictures): the
// file through `ff::InputFile`'s waits, decoded by Qt, its EXIF orientation
// read as the picture's shape, or, in a format Qt has no reader for (DPX,
// OpenEXR), its first picture decoded by FFmpeg as stored; a picture larger
// than a bound decoded reduced (a JPEG scales while it decodes), and why a
// picture that cannot be read is not. Turns nothing itself: the shape goes
// with the picture, and whoever draws or reads it applies it (the
// compositor, `PictureShape::upright`).

#include "engine/PictureShape.h"
#include "model/ProjectLimits.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

struct AVFormatContext;
namespace ff {
class Interrupt;
}

struct StillPicture
{
    // The picture as stored (not turned), reduced when the file's is larger
    // than the bound; null when it was not read.
    QImage stored;
    // How it is shown: the turn and mirror of its EXIF orientation.
    PictureShape shape;
    // The stored picture's size in the file, whatever it was read at; empty
    // when its header does not read.
    QSize fullSize;
    // Its content is a picture format Qt reads (its signature says so, or
    // its header reads as the format its name gives), or one FFmpeg reads.
    bool recognised = false;
    // Why it was not read, in words for the user; empty when it was, and
    // when the read gave up (the interrupt tells whether it did not answer).
    QString failure;

    bool isNull() const { return stored.isNull(); }
    // The size of the whole picture as shown: turned upright.
    QSize shownSize() const { return shape.shownSize(fullSize); }
    // The picture read, turned and mirrored upright.
    QImage upright() const { return shape.upright(stored); }

    // The longest side any canvas shows: a picture larger is read reduced
    // to it, its proportions kept.
    static constexpr int canvasSide = ProjectLimits::maxCanvasSide;
    // The most pixels a picture that cannot be reduced while it decodes
    // (any but a JPEG) may have.
    static constexpr qint64 maxDecodedPixels = qint64(1) << 28;

    // Reads the picture of `path`, waiting for the file as `interrupt`
    // says; a picture whose longer side is above `longestSide` is read
    // reduced to it.
    static StillPicture read(const QString &path, ff::Interrupt &interrupt, int longestSide = canvasSide);

    // Whether the demuxer FFmpeg chose for an opened file reads pictures:
    // one whose probe checks a picture format's signature, or the one that
    // took the file for a picture by its name (whose content `recognised`
    // then confirms). GIFs are not stills here: they play as films.
    static bool isPictureFormat(const AVFormatContext *format);
    static bool isNamedPicture(const AVFormatContext *format);
};
