#include "app/shell/FocusRing.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace {

// The ring's strokes: the highlight colour outside and a light line inside,
// so that it stands out on dark controls and on the blue and amber ones alike.
constexpr int outerWidth = 2;
constexpr qreal cornerRadius = 3.0;
const QColor innerColour(255, 255, 255, 190);

// Drawn over its parent, the focused control; takes no input of any kind.
class RingOverlay : public QWidget
{
public:
    explicit RingOverlay(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF outer = QRectF(rect()).adjusted(outerWidth / 2.0, outerWidth / 2.0, -outerWidth / 2.0,
                                                     -outerWidth / 2.0);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QApplication::palette().color(QPalette::Highlight), outerWidth));
        painter.drawRoundedRect(outer, cornerRadius, cornerRadius);
        painter.setPen(QPen(innerColour, 1.0));
        const qreal inset = outerWidth + 0.5;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius - 1,
                                cornerRadius - 1);
    }
};

// The whole control a focused part belongs to: a spin box or combo box
// rather than its line edit.
QWidget *controlOf(QWidget *focused)
{
    QWidget *control = focused;
    while (QWidget *parent = control->parentWidget()) {
        const bool part = parent->focusProxy() == control || qobject_cast<QAbstractSpinBox *>(parent)
                          || qobject_cast<QComboBox *>(parent);
        if (!part || parent->isWindow())
            break;
        control = parent;
    }
    return control;
}

// Where `control` draws itself: a push button's bevel leaves out the margin
// its style sheet may give it; other controls fill their rectangle.
QRect drawnRect(QWidget *control)
{
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect bevel = button->style()->subElementRect(QStyle::SE_PushButtonBevel, &option, button);
        if (bevel.isValid() && !bevel.isEmpty())
            return bevel.intersected(button->rect());
    }
    return control->rect();
}

bool movedByKeyboard(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

} // namespace

FocusRing::FocusRing(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

QWidget *FocusRing::ringedWidget() const
{
    return ring && ring->isVisible() ? target.data() : nullptr;
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        if (watched->isWidgetType()) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (movedByKeyboard(reason))
                keyboardMode = true;
            else if (reason == Qt::MouseFocusReason)
                keyboardMode = false;
            if (keyboardMode && watched == QApplication::focusWidget())
                follow(static_cast<QWidget *>(watched));
            else if (!keyboardMode)
                hide();
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        keyboardMode = false;
        hide();
        break;
    case QEvent::FocusOut:
        if (watched == QApplication::focusWidget() || !QApplication::focusWidget())
            hide();
        break;
    case QEvent::Resize:
        if (watched == target && ring)
            ring->setGeometry(drawnRect(target));
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::follow(QWidget *focused)
{
    QWidget *control = controlOf(focused);
    // A splitter takes every child for a pane; a window has no frame of ours.
    if (control->isWindow() || qobject_cast<QSplitter *>(control)) {
        hide();
        return;
    }
    target = control;
    if (!ring)
        ring = new RingOverlay(control);
    else if (ring->parentWidget() != control)
        ring->setParent(control);
    ring->setGeometry(drawnRect(control));
    ring->raise();
    ring->show();
}

void FocusRing::hide()
{
    if (ring)
        ring->hide();
    target = nullptr;
}
