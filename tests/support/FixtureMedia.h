#pragma once

// Access to the generated test media, and decoding of the frame index that
// the counter videos carry in their luma (tests/fixtures/make_media.sh).

#include <QString>

#include <cstdint>

class QImage;

namespace FixtureMedia {

// Absolute path of a generated file; fails the calling test when it is absent.
QString path(const QString &name);

// Frame index from an RGB(A) picture of a counter video (full-range grey).
// Returns -1 when a band is not a plausible digit.
int frameIndexFromRgb(const QImage &image);

// Frame index from a luma plane (limited range, as decoded).
int frameIndexFromLuma(const std::uint8_t *plane, int stride, int width, int height);

} // namespace FixtureMedia
