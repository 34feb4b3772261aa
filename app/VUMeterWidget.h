#pragma once

// The master level meter of the transport bar: two horizontal bars, left and
// right, that jump up to a new level at once and fall back slowly, each with
// a peak marker that falls slower still. Fed once per render tick; it reads
// no audio itself.

#include <QWidget>

class VUMeterWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VUMeterWidget(QWidget *parent);

    void setLevels(float left, float right);

    float levelLeft = 0.0f;
    float levelRight = 0.0f;
    float peakLeft = 0.0f;
    float peakRight = 0.0f;

protected:
    void paintEvent(QPaintEvent *event) override;
};
