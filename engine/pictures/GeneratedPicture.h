#pragma once

// Pictures of generated media (text and solid colour), shared by the live
// decoder and the off-line frame source. Drawing needs a QGuiApplication (for
// fonts) but no GUI thread: QPainter on a QImage works on any thread.

#include "model/TextProperties.h"

#include <QColor>
#include <QImage>
#include <QString>

namespace GeneratedPicture {

// The picture size of generated media: 0 or less stands for 1920 x 1080, and
// both are rounded down to even numbers.
QSize pictureSize(int width, int height);

// The text that changes exactly when the picture may change.
QString colorContent(const QColor &colour, QSize size);
QString textContent(const QString &payload, const TextProperties &props, double time, QSize size);

// RGBA8888 (straight alpha) pictures.
QImage colorPicture(const QColor &colour, QSize size);
QImage textPicture(const TextProperties &props, double time, QSize size);

} // namespace GeneratedPicture
