/*
 * Draws a stereo level meter from four stored values. `setLevels` updates them and asks for a
 * repaint only when one has changed; `paintEvent` just reads them.
 */
#include "app/VUMeterWidget.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace {

void drawChannel(QPainter &painter, int width, int top, int height, float level, float peak)
{
    const int w = width - 2;
    // The gradient spans the full width, not the filled part, so a colour stands for the same
    // level however long the bar is.
    QLinearGradient gradient(0, 0, w, 0);
    gradient.setColorAt(0.0, QColor(0, 180, 0));
    gradient.setColorAt(0.7, QColor(220, 200, 0));
    gradient.setColorAt(0.9, QColor(255, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRect(1, top, int(float(w) * level), height);

    painter.setPen(QColor(255, 255, 255, 200));
    // At width 140, w is 138: a full bar covers x 1 to 138 and a peak of 1.0 lands on 139, the
    // last column.
    const int x = int(float(w) * peak) + 1;
    painter.drawLine(x, top, x, top + height);
}

} // namespace

VUMeterWidget::VUMeterWidget(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(140, 20);
    setToolTip(QStringLiteral("Master Audio Levels (L/R)"));
}

void VUMeterWidget::setLevels(float left, float right)
{
    // The fall is per call, not per second: from 1.0 into silence a bar takes about 34 calls to
    // reach 0, a peak about 200.
    const float levels[4] = {std::max(levelLeft - 0.03f, left), std::max(levelRight - 0.03f, right),
                             std::max(peakLeft - 0.005f, left), std::max(peakRight - 0.005f, right)};
    // Silence after the bars have fallen changes nothing on screen.
    if (levels[0] == levelLeft && levels[1] == levelRight && levels[2] == peakLeft && levels[3] == peakRight)
        return;
    levelLeft = levels[0];
    levelRight = levels[1];
    peakLeft = levels[2];
    peakRight = levels[3];
    update();
}

void VUMeterWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(20, 20, 20));
    drawChannel(painter, width(), 2, 7, levelLeft, peakLeft);
    drawChannel(painter, width(), 11, 7, levelRight, peakRight);

    painter.setPen(QColor(255, 255, 255, 50));
    // The marks stand where the gradient reaches its yellow and red stops.
    for (double mark : {0.7, 0.9}) {
        const int x = int(width() * mark);
        painter.drawLine(x, 0, x, height());
    }
}
