#pragma once

// Reads ".cube" 3D colour lookup tables into plain floats ready to be uploaded
// as an N x N x N RGB texture. Knows nothing of textures or GL.

#include <QString>
#include <QVector>

// A 3D LUT as read from a ".cube" file. Entries run red fastest, then green,
// then blue: the entry for lattice point (r, g, b) starts at
// values[((b * size + g) * size + r) * 3]. The domain is always 0..1.
struct CubeLut
{
    static constexpr int MinimumSize = 2;
    static constexpr int MaximumSize = 256;

    int size = 0;          // N; 0 for an invalid LUT
    QVector<float> values; // N x N x N x 3 floats (RGB); empty for an invalid LUT

    bool isValid() const { return size >= MinimumSize && size <= MaximumSize; }
    // Index of the red value of lattice point (r, g, b), each in 0..size-1.
    qsizetype offset(int r, int g, int b) const
    {
        return ((qsizetype(b) * size + g) * size + r) * 3;
    }
};

// Reads the file at `path`. Grammar: every line is trimmed; empty lines and
// lines beginning with "#" are skipped; "LUT_3D_SIZE N" gives the size (a
// later such line wins); lines beginning "TITLE", "DOMAIN_" or "LUT_1D_SIZE"
// are ignored; any other line of at least three whitespace-separated words
// adds its first three words as red, green and blue, a shorter line adds
// nothing. Each of the three must be a decimal number of magnitude at most
// 65504 ("nan", "inf", "0x10", "1,5" and "1e38" are not).
// The result is valid only when the size is within MinimumSize..MaximumSize
// and exactly N x N x N entries were read. An unreadable file, a missing,
// non-numeric or out-of-range size, an entry that is not three such numbers,
// too few or too many entries, or a line longer than a few kilobytes give an
// invalid (empty) LUT. Never throws;
// memory use is bounded by the largest valid LUT whatever the file holds.
CubeLut readCubeLut(const QString &path);

// The same in the compositor's shape: fills `values` (cleared first) and
// `size`, and returns whether the LUT is valid. On false both are empty/0.
bool loadCubeLut(const QString &path, QVector<float> &values, int &size);

// Whether a package asset at `path` is a 3D LUT: its name ends in ".cube",
// in any letter case. Anything else is a picture.
bool isCubeLutPath(const QString &path);
