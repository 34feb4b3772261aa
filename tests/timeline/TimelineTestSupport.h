#pragma once

// A shown TimelineWidget on a real model and undo stack, and the mouse and
// drag-and-drop events the timeline tests send it. At rest the geometry is
// 50 px/s from x 120; with one video and one audio track the video row spans
// y 30..90 and the audio row 95..155.

#include "model/TimelineModel.h"
#include "tests/support/ModelBuilders.h"
#include "timeline/TimelineWidget.h"

#include <QApplication>
#include <QDropEvent>
#include <QJsonDocument>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <memory>

namespace TimelineTest {

inline QString dump(const TimelineModel &m)
{
    QJsonObject o = m.toJson();
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

struct Fixture
{
    TimelineModel model;
    QUndoStack stack;
    TimelineWidget widget;

    explicit Fixture(QSize size = QSize(1000, 400))
    {
        model.addMedia(QStringLiteral("/media/clip.mp4"), 100.0); // media id 1
        widget.setModel(&model);
        widget.setUndoStack(&stack);
        widget.resize(size);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
    }

    // Adds clips as one undo step, as a drop would.
    void add(std::vector<Clip> clips) { model.addClips(clips); widget.clipsChanged(); }

    TimelineGeometry g() const { return widget.geometry(); }
    int x(double t) const { return g().timeToX(t); }
    int rowTop(int type, int index) const { return g().rowTop(type, index); }
    QPoint at(double t, int type = 0, int index = 0, int dy = 30) const { return {x(t), rowTop(type, index) + dy}; }

    const Clip &clip(int id) const { return *model.clipById(id); }
    QString lastText() const { return stack.count() ? stack.text(stack.count() - 1) : QString(); }
};

inline void send(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers mods)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

// A move with the buttons held and modifiers as given (QTest's move takes none).
inline void move(QWidget *w, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton,
                 Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    send(w, QEvent::MouseMove, pos, Qt::NoButton, buttons, mods);
}

inline void hover(QWidget *w, QPoint pos)
{
    move(w, pos, Qt::NoButton);
}

// Hover, press, move in steps, release: a user's drag.
inline void drag(QWidget *w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    hover(w, from);
    QTest::mousePress(w, Qt::LeftButton, mods, from);
    for (int k = 1; k <= 4; ++k)
        move(w, from + (to - from) * k / 4, Qt::LeftButton, mods);
    QTest::mouseRelease(w, Qt::LeftButton, mods, to);
}

inline void click(QWidget *w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    hover(w, at);
    QTest::mouseClick(w, Qt::LeftButton, mods, at);
}

// Drag-and-drop events with a text payload or URLs; each returns whether
// the widget accepted the event.
inline std::unique_ptr<QMimeData> textData(const QString &text)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    return mime;
}

inline bool dragMoveTo(QWidget *w, const QMimeData *mime, QPoint pos)
{
    QDragEnterEvent enter(pos, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent moveEvent(pos, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &moveEvent);
    return moveEvent.isAccepted();
}

// Enters, moves and drops, as a real drag does.
inline bool dropAt(QWidget *w, const QMimeData *mime, QPoint pos)
{
    dragMoveTo(w, mime, pos);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    return drop.isAccepted();
}

} // namespace TimelineTest
