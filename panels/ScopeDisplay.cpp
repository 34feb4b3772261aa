#include "panels/ScopeDisplay.h"

#include <QPainter>

ScopeDisplay::ScopeDisplay(QWidget *parent)
    : QWidget(parent)
{
    // It fills every pixel: a new trace repaints it alone, not the panel and
    // the dock behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScopeDisplay::setTrace(const QImage &trace)
{
    traceImage = trace;
    update();
}

void ScopeDisplay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(20, 20, 20));
    if (traceImage.isNull())
        return;
    painter.setPen(QPen(QColor(255, 255, 255, 50), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    for (const double fraction : {0.25, 0.5, 0.75}) {
        const int y = int(height() * fraction);
        painter.drawLine(0, y, width(), y);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), traceImage);
}
