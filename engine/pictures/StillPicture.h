#pragma once

// A still picture as its file holds it, read the one way every road reads a
// still (probe, preview, export, tracking, thumbnails, effect pictures): the
// file through `ff::InputFile`'s waits, its format told by its content (not
// its name), decoded by Qt, its EXIF orientation read as the picture's
// shape, or, in a format Qt has no reader for (DPX, OpenEXR), its first
// picture decoded by FFmpeg as stored. A still costs what it is read at: a
// picture larger than the side asked is reduced while it decodes where its
// format allows (a JPEG scales while it decodes), and one whose decode would
// take more memory than its bound (`maxDecodedBytes`) is refused, with why,
// before any pixel is decoded. A probe reads only the header that names the
// size (a format only FFmpeg reads: its bytes, decoding only the header). A
// decode through FFmpeg ends on the interrupt's cancel and after its answer
// limit. Decoded pictures are shared by the roads that read them at the same
// size (`StillPictureCache`). Turns nothing itself: the shape goes with the
// picture, and whoever draws or reads it applies it (the compositor,
// `PictureShape::upright`).

#include "engine/pictures/PictureShape.h"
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
    // The picture as stored (not turned), in RGBA 8888, reduced when the
    // file's is larger than the side asked; null when it was not read (and
    // always from `header`).
    QImage stored;
    // How it is shown: the turn and mirror of its EXIF orientation.
    PictureShape shape;
    // The stored picture's size in the file, whatever it was read at; empty
    // when its header does not read.
    QSize fullSize;
    // Its content is a picture format Qt reads (its signature says so, or
    // its header reads as the format its name gives), or one FFmpeg reads.
    bool recognised = false;
    // Why it was not read (or, from `header`, would not be), in words for
    // the user; empty when it was, and when the read gave up (the interrupt
    // tells whether it did not answer).
    QString failure;

    bool isNull() const { return stored.isNull(); }
    // The size of the whole picture as shown: turned upright.
    QSize shownSize() const { return shape.shownSize(fullSize); }
    // The picture read, turned and mirrored upright.
    QImage upright() const { return shape.upright(stored); }

    // The longest side any canvas shows: a picture larger is read reduced
    // to it, its proportions kept.
    static constexpr int canvasSide = ProjectLimits::maxCanvasSide;
    // The most memory one still's read may take at once, all told: what its
    // reader holds while it decodes (a deep or grey picture is converted
    // whole before it is scaled; a progressive JPEG keeps its coefficients),
    // the file's bytes where it is read whole, the picture it is turned into
    // and, for a picture shown turned, its upright copy. The largest picture
    // any canvas shows, in RGBA; a read that would take more is refused
    // before a pixel is decoded, so that every road that reads a still stays
    // within about 300 MB whatever its file claims.
    static constexpr qint64 maxDecodedBytes = qint64(canvasSide) * canvasSide * 4;
    // The most pixels decoded of a picture that is not a JPEG (which skips
    // most of its work where it is read reduced), whatever it holds while it
    // does: above the largest photo a camera takes in one shot (150
    // megapixels), so that no decode takes long.
    static constexpr qint64 maxDecodedPixels = 160'000'000;

    // Reads the picture of `path`, waiting for the file as `interrupt`
    // says; a picture whose longer side is above `longestSide` is read
    // reduced to it (or a little below, where its format reduces in steps
    // and the step above would cost more than the bound). Shared with
    // every other read of the same file at the same side.
    static StillPicture read(const QString &path, ff::Interrupt &interrupt, int longestSide = canvasSide);
    // What the file's header says of its picture, and whether it would be
    // read (at the largest canvas): `recognised`, `fullSize`, `shape`, and
    // `failure` when it would not be; no pixel is decoded where Qt reads
    // the format (FFmpeg decodes the first picture of a format only it
    // reads, within the bound). `stored` stays null.
    static StillPicture header(const QString &path, ff::Interrupt &interrupt);

};
