#pragma once

// Shows where the keyboard focus is: once the focus has moved by the keyboard
// (Tab, Shift+Tab, a shortcut), a ring is drawn over the control that holds
// it, whatever kind of control that is, and follows the focus until a mouse
// button is pressed. It changes neither how a control draws itself nor the
// focus order, and draws nothing while the mouse alone moves the focus.

#include <QObject>
#include <QPointer>

class QWidget;

class FocusRing : public QObject
{
    Q_OBJECT

public:
    // Follows the focus of every window of `parent`'s application.
    explicit FocusRing(QObject *parent);

    // The control the ring is drawn over, or null while no ring shows.
    QWidget *ringedWidget() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QWidget *focused);
    void hide();

    bool keyboardMode = false;
    QPointer<QWidget> target;
    // Made anew when the control it was drawn over goes away with it.
    QPointer<QWidget> ring;
};
