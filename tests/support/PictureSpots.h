#pragma once

// Colours looked for at spots of a picture drawn over an area of a bigger
// one (a canvas grab, an exported frame, a thumbnail): where the spots of a
// file's picture must show, and what shows there instead.

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace PictureSpots {

// A point in shares of the drawn picture's sides, and its colour there.
struct Spot
{
    QPointF share;
    QRgb colour;
};
using Spots = QList<Spot>;

inline bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 60 && std::abs(qGreen(a) - qGreen(b)) < 60
           && std::abs(qBlue(a) - qBlue(b)) < 60;
}

inline QString rgbText(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// Where a picture of `shown` size lies fitted into `canvas`, centred.
inline QRectF fittedArea(QSize shown, QSize canvas)
{
    const QSizeF fitted = QSizeF(shown).scaled(QSizeF(canvas), Qt::KeepAspectRatio);
    return QRectF(QPointF((canvas.width() - fitted.width()) / 2.0, (canvas.height() - fitted.height()) / 2.0),
                  fitted);
}

// Empty when every spot of a picture drawn over `area` of `picture` has its
// colour (the mean of the 3 x 3 pixels there); else what differs.
inline QString misplaced(const QImage &picture, const QRectF &area, const Spots &spots)
{
    QStringList wrong;
    for (const Spot &spot : spots) {
        const QPointF at = area.topLeft() + QPointF(spot.share.x() * area.width(), spot.share.y() * area.height());
        const QPoint pixel(std::clamp(int(at.x()), 1, picture.width() - 2),
                           std::clamp(int(at.y()), 1, picture.height() - 2));
        int r = 0, g = 0, b = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QRgb c = picture.pixel(pixel.x() + dx, pixel.y() + dy);
                r += qRed(c);
                g += qGreen(c);
                b += qBlue(c);
            }
        const QRgb got = qRgb(r / 9, g / 9, b / 9);
        if (!near(got, spot.colour))
            wrong << QStringLiteral("at %1,%2 %3 where %4 belongs")
                         .arg(pixel.x())
                         .arg(pixel.y())
                         .arg(rgbText(got), rgbText(spot.colour));
    }
    return wrong.join(QStringLiteral("; "));
}

} // namespace PictureSpots
