/*
 * Finds test media by name and reads back the frame number that a counter picture shows as three
 * stacked bands of grey. Both readers hand decode() a function giving limited-range luma at a
 * pixel, so RGB pictures and raw planes share one reading of the digits.
 */
#include "tests/support/FixtureMedia.h"

#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <cmath>
#include <functional>

namespace FixtureMedia {

QString path(const QString &name)
{
    const QString p = QStringLiteral(KELVANE_FIXTURE_DIR "/") + name;
    if (!QFileInfo::exists(p))
        qWarning("fixture %s is missing; build the 'fixtures' target", qPrintable(p));
    return p;
}

namespace {

// Averages a small patch at the centre of each of the three bands and turns
// the limited-range luma back into digits.
int decode(int width, int height, const std::function<double(int, int)> &lumaAt)
{
    int index = 0;
    int weight = 1;
    for (int band = 0; band < 3; ++band) {
        const int cy = (2 * band + 1) * height / 6;
        const int cx = width / 2;
        double sum = 0;
        int n = 0;
        for (int y = std::max(0, cy - 2); y <= std::min(height - 1, cy + 2); ++y)
            for (int x = std::max(0, cx - 2); x <= std::min(width - 1, cx + 2); ++x, ++n)
                sum += lumaAt(x, y);
        // Digit d stands at luma 24 + 13 d: 50 gives 2, 219 gives 15. A mean over 0.35 of a step
        // away is refused, not rounded to a neighbour.
        const double digit = (sum / n - 24.0) / 13.0;
        const long rounded = std::lround(digit);
        if (rounded < 0 || rounded > 15 || std::abs(digit - rounded) > 0.35)
            return -1;
        // The top band is the lowest base-16 digit: 2, 1, 0 downwards make 2 + 16 = 18.
        index += int(rounded) * weight;
        weight *= 16;
    }
    return index;
}

} // namespace

int frameIndexFromRgb(const QImage &image)
{
    if (image.isNull())
        return -1;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    return decode(rgb.width(), rgb.height(), [&](int x, int y) {
        const QRgb p = rgb.pixel(x, y);
        const double grey = (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
        // Full range 0..255 becomes 16..235; pure black gives 16, too far below digit 0, hence -1.
        return 16.0 + grey * 219.0 / 255.0;
    });
}

int frameIndexFromLuma(const std::uint8_t *plane, int stride, int width, int height)
{
    if (!plane)
        return -1;
    return decode(width, height, [&](int x, int y) { return double(plane[y * stride + x]); });
}

} // namespace FixtureMedia
