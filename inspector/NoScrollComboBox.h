#pragma once

// A combo box for scrolled panels: the mouse wheel changes its choice only
// while it has the keyboard focus (a click gives it); otherwise the wheel is
// left to the panel, which scrolls, so that scrolling past the box never
// switches what it shows.

#include <QComboBox>

class NoScrollComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit NoScrollComboBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
