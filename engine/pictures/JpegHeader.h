#pragma once

// What a JPEG's headers say of its decode, as libjpeg (the library Qt's JPEG
// reader decodes with) reads them: its size, and what libjpeg keeps of it
// while it decodes. Reads the headers up to the first scan and no further;
// decodes no pixel. Knows nothing of the program's bounds.

#include <QSize>

class QIODevice;

struct JpegHeader
{
    bool read = false; // false: libjpeg refused the headers (the rest is unset)
    QSize size;
    // The picture is decoded from the coefficients of the whole of it, which
    // libjpeg keeps until its last scan whatever size it is read at: a
    // progressive file, or one whose first scan holds fewer components than
    // its frame.
    bool keptWhole = false;
    // Bytes a pixel of those coefficients: two a coefficient, 64 of them a
    // block of 8 x 8 samples, for each component at its sampling.
    double coefficientBytes = 0.0;

    // The headers of the JPEG `device` holds from its start, read from where
    // it stands (the caller seeks).
    static JpegHeader of(QIODevice &device);
};
