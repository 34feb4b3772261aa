#pragma once

// A number field without arrow buttons whose value is changed by dragging the
// mouse sideways across it, by clicking the "<" and ">" zones at its ends, or
// by typing (taken on Enter, Return or loss of focus). A click that gives it
// the focus selects its value, so that typing replaces it; typed numbers are
// read as DecimalSpinBox reads them. Every change
// made by the mouse lies between one scrubStarted and one scrubEnded, so that
// the owner can snapshot before a gesture and record one undo step after it.
// It never changes its value on the mouse wheel.

#include "inspector/DecimalSpinBox.h"

class QLineEdit;

class ScrubbingSpinBox : public DecimalSpinBox
{
    Q_OBJECT

public:
    explicit ScrubbingSpinBox(QWidget *parent = nullptr);

    // Width of the arrow zone at each end, in pixels.
    static constexpr int arrowZoneWidth = 24;

    // 0 middle or outside, 1 left arrow zone, 2 right arrow zone.
    int zoneAt(double x) const;
    int hoveredZone() const { return hoverZone; }
    // The inner text field, which receives most presses.
    QLineEdit *editor() const { return lineEdit(); }
    bool isScrubbing() const { return scrubbing; }

signals:
    void scrubStarted();
    void scrubEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The shared rules of both roads (line edit and frame); each returns
    // whether the event is consumed. `x` is in the spin box's coordinates.
    bool handlePress(QMouseEvent *event, double x);
    bool handleMove(QMouseEvent *event);
    bool handleRelease();
    void updateHover(double x);
    void wrapAtScreenEdge(int x, int globalY);

    bool dragArmed = false;
    bool scrubbing = false;
    double pressGlobalX = 0.0;
    int lastGlobalX = 0;
    int hoverZone = 0;
    // The focus came with a press: its release selects the value.
    bool selectOnRelease = false;
};
