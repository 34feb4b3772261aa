/*
 * Makes a number field that can be typed into, stepped by arrow zones at its ends, or changed by
 * dragging sideways. A left press arms a drag, moves past a threshold turn it into a scrub, and
 * the release ends it and gives up the focus. Mouse events reach the shared handlers from the
 * inner line edit through the event filter, and from the box itself through its own overrides.
 * Steps and drags are framed by scrubStarted and scrubEnded, so listeners can treat each as one
 * edit.
 */
#include "inspector/ScrubbingSpinBox.h"

#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cstdlib>
#include <utility>

namespace {

constexpr double scrubThresholdPx = 2.0;
// A single move this long or longer is taken for the pointer being relocated and leaves the value
// alone.
constexpr int jumpLimitPx = 100;
constexpr int edgeMarginPx = 2;
// Must stay larger than edgeMarginPx, or the wrapped pointer would land in the opposite edge's
// trigger and bounce back.
constexpr int wrapInsetPx = 5;

bool isCommitKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

ScrubbingSpinBox::ScrubbingSpinBox(QWidget *parent)
    : DecimalSpinBox(parent)
{
    lineEdit()->installEventFilter(this);
    // The box filters its own events too, so keys and focus changes are seen whichever of the two
    // widgets receives them.
    installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);
    lineEdit()->setCursor(Qt::SizeHorCursor);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_MouseTracking);
    lineEdit()->setAttribute(Qt::WA_MouseTracking);
}

// `x` is in the box's own coordinates: 1 is the left zone, which steps down, 2 the right one,
// which steps up, and 0 the part between.
int ScrubbingSpinBox::zoneAt(double x) const
{
    if (x <= arrowZoneWidth)
        return 1;
    if (x >= width() - arrowZoneWidth)
        return 2;
    return 0;
}

bool ScrubbingSpinBox::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Accepting the override makes Qt deliver the key as an ordinary key press here instead of
        // firing a shortcut bound to it.
        if (isCommitKey(key) || key == Qt::Key_Space) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        // The selection waits for the release, because the line edit's own handling of the press
        // places the text cursor.
        if (static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason)
            selectOnRelease = true;
        break;
    case QEvent::KeyPress:
        if (isCommitKey(static_cast<QKeyEvent *>(event)->key())) {
            interpretText();
            clearFocus();
            return true;
        }
        break;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The hovered zone is frozen while a drag is armed. Global coordinates are mapped back
        // because the event may be relative to the line edit.
        if (!dragArmed)
            updateHover(mapFromGlobal(mouse->globalPosition()).x());
        if (watched == lineEdit())
            return handleMove(mouse);
        break;
    }
    case QEvent::MouseButtonPress:
    // A double click counts as another press, so quick clicks on an arrow keep stepping.
    case QEvent::MouseButtonDblClick:
        if (watched == lineEdit()) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            return handlePress(mouse, mapFromGlobal(mouse->globalPosition()).x());
        }
        break;
    case QEvent::MouseButtonRelease:
        if (watched == lineEdit() && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            return handleRelease();
        break;
    default:
        break;
    }
    return DecimalSpinBox::eventFilter(watched, event);
}

bool ScrubbingSpinBox::handlePress(QMouseEvent *event, double x)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const int zone = zoneAt(x);
    if (zone != 0) {
        // Disarmed, so the release that follows finds no drag to end.
        dragArmed = false;
        selectOnRelease = false;
        emit scrubStarted();
        if (zone == 1)
            stepDown();
        else
            stepUp();
        emit scrubEnded();
        clearFocus();
        return true;
    }
    pressGlobalX = event->globalPosition().x();
    lastGlobalX = int(pressGlobalX);
    dragArmed = true;
    scrubbing = false;
    // Left unconsumed, so that a plain click still places the text cursor.
    return false;
}

bool ScrubbingSpinBox::handleMove(QMouseEvent *event)
{
    if (!dragArmed || !(event->buttons() & Qt::LeftButton))
        return false;
    const int x = int(event->globalPosition().x());
    const int dx = x - lastGlobalX;
    // Updated even for moves that change nothing, so only the latest stretch counts: pressed at
    // 500, moved to 502 and then 504, the scrub starts with 2 steps, not 4.
    lastGlobalX = x;
    if (std::abs(dx) < jumpLimitPx) {
        if (!scrubbing && std::abs(x - pressGlobalX) > scrubThresholdPx) {
            emit scrubStarted();
            scrubbing = true;
        } else if (!scrubbing) {
            // Swallowed, so that the line edit does not start selecting text below the threshold.
            return true;
        }
        if (dx != 0)
            setValue(value() + singleStep() * dx);
    }
    if (scrubbing)
        wrapAtScreenEdge(x, int(event->globalPosition().y()));
    return true;
}

void ScrubbingSpinBox::wrapAtScreenEdge(int x, int globalY)
{
    const QScreen *screen = QGuiApplication::screenAt(QPoint(x, globalY));
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const int left = area.left();
    const int right = area.left() + area.width() - 1;
    if (x <= left + edgeMarginPx) {
        QCursor::setPos(right - wrapInsetPx, globalY);
        // Set to the new position so that the jump itself adds no steps. On a screen from 0 to
        // 1919, reaching x = 2 puts the pointer at 1914.
        lastGlobalX = right - wrapInsetPx;
    } else if (x >= right - edgeMarginPx) {
        QCursor::setPos(left + wrapInsetPx, globalY);
        lastGlobalX = left + wrapInsetPx;
    }
}

bool ScrubbingSpinBox::handleRelease()
{
    if (!dragArmed)
        return false;
    dragArmed = false;
    // Cleared on each release of an armed press, so a later click in a field that already has the
    // focus does not select everything again.
    const bool select = std::exchange(selectOnRelease, false);
    if (!scrubbing) {
        if (select)
            selectAll();
        return false;
    }
    scrubbing = false;
    emit scrubEnded();
    clearFocus();
    return true;
}

void ScrubbingSpinBox::updateHover(double x)
{
    const int zone = zoneAt(x);
    if (zone == hoverZone)
        return;
    hoverZone = zone;
    const Qt::CursorShape shape = zone == 0 ? Qt::SizeHorCursor : Qt::PointingHandCursor;
    lineEdit()->setCursor(shape);
    setCursor(shape);
    update();
}

void ScrubbingSpinBox::mousePressEvent(QMouseEvent *event)
{
    if (!handlePress(event, event->position().x()))
        DecimalSpinBox::mousePressEvent(event);
}

void ScrubbingSpinBox::mouseMoveEvent(QMouseEvent *event)
{
    if (!handleMove(event))
        DecimalSpinBox::mouseMoveEvent(event);
}

void ScrubbingSpinBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        handleRelease();
    DecimalSpinBox::mouseReleaseEvent(event);
}

// Ignored even with the focus, which leaves the wheel to the parent widget.
void ScrubbingSpinBox::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}

void ScrubbingSpinBox::leaveEvent(QEvent *event)
{
    hoverZone = 0;
    update();
    DecimalSpinBox::leaveEvent(event);
}

void ScrubbingSpinBox::paintEvent(QPaintEvent *event)
{
    // The base paints first, so the arrows lie on top of the field.
    DecimalSpinBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setWeight(QFont::Bold);
    font.setPointSize(11);
    painter.setFont(font);
    const auto colourFor = [this](int zone) { return QColor(hoverZone == zone ? "#ffffff" : "#888888"); };
    painter.setPen(colourFor(1));
    painter.drawText(QRect(0, 0, arrowZoneWidth, height()), Qt::AlignCenter, QStringLiteral("<"));
    painter.setPen(colourFor(2));
    painter.drawText(QRect(width() - arrowZoneWidth, 0, arrowZoneWidth, height()), Qt::AlignCenter,
                     QStringLiteral(">"));
}
