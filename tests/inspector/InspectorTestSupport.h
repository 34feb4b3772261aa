#pragma once

// The inspector on a real model and undo stack, shown under Xvfb, refreshed
// after every step of the stack as the main window does.

#include "inspector/EffectControlsWidget.h"
#include "inspector/ScrubbingSpinBox.h"
#include "model/TimelineModel.h"
#include "tests/support/ModelBuilders.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QUndoStack>

namespace InspectorTestSupport {

struct Inspector
{
    TimelineModel model;
    QUndoStack stack;
    EffectControlsWidget widget;

    Inspector()
    {
        model.addMedia(QStringLiteral("/media/clip.mp4"), 100.0);
        model.clips.reserve(16); // references handed out by add() stay valid
        widget.setModel(&model, &stack);
        QObject::connect(&stack, &QUndoStack::indexChanged, &widget, &EffectControlsWidget::refresh);
        widget.resize(1000, 900);
        widget.show();
        widget.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&widget));
    }

    // Adds a clip (selected unless told otherwise) straight into the model.
    Clip &add(int id, double start, double duration, int trackType = 0, bool selected = true)
    {
        Clip c = ModelBuilders::clip(id, start, duration, 0, trackType);
        c.selected = selected;
        model.clips.push_back(c);
        return model.clips.back();
    }
    Clip &clip(int id)
    {
        for (Clip &c : model.clips) {
            if (c.id == id)
                return c;
        }
        qFatal("no clip %d", id);
    }
    void target(int id, double playhead)
    {
        widget.setPlayheadTime(playhead);
        widget.setTargetClip(id);
    }

    // Types a value into a field and commits it with Return.
    static void type(ScrubbingSpinBox *box, double value)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::number(value));
        QTest::keyClick(box, Qt::Key_Return);
    }

    QString text(int index) const { return stack.command(index)->text(); }
};

// A scrub on a field's line edit: press in the middle, drag by `pixels`
// (one event per pixel once past the start threshold), release.
inline void scrub(ScrubbingSpinBox *box, const std::vector<int> &offsets)
{
    QWidget *edit = box->editor();
    const QPointF start = QPointF(box->mapToGlobal(QPoint(box->width() / 2, box->height() / 2)));
    auto send = [edit](QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, edit->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(edit, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    QPointF at = start;
    for (int offset : offsets) {
        at = start + QPointF(offset, 0);
        send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// Clicks the left (-1) or right (+1) arrow zone of a field.
inline void clickArrow(ScrubbingSpinBox *box, int direction)
{
    const int x = direction < 0 ? 5 : box->width() - 5;
    QTest::mouseClick(box->editor(), Qt::LeftButton, Qt::NoModifier,
                      box->editor()->mapFrom(box, QPoint(x, box->height() / 2)));
}

} // namespace InspectorTestSupport
