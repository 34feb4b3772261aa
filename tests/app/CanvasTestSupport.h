#pragma once

// Mouse and wheel input for the preview as the main window's event filter
// sees it: every event carries the buttons held and the keyboard modifiers;
// and the preview's picture of a time, once every clip shows its frame.

#include "app/MainWindow.h"
#include "playback/ClipTiming.h"
#include "preview/VideoWidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace CanvasTestSupport {

inline void mouse(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
                  Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, held, modifiers);
    QApplication::sendEvent(widget, &event);
}

// A left-button gesture: press, one move by `delta`, release.
inline void drag(QWidget *widget, QPoint from, QPoint delta, Qt::KeyboardModifiers modifiers = {},
                 Qt::MouseButton button = Qt::LeftButton)
{
    mouse(widget, QEvent::MouseButtonPress, from, button, button, modifiers);
    if (!delta.isNull())
        mouse(widget, QEvent::MouseMove, from + delta, Qt::NoButton, button, modifiers);
    mouse(widget, QEvent::MouseButtonRelease, from + delta, button, Qt::NoButton, modifiers);
}

inline void doubleClick(QWidget *widget, QPoint at)
{
    mouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    mouse(widget, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    mouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// Shift + wheel steps the preview's zoom through its fixed steps.
inline bool zoomTo(VideoWidget *preview, double scale)
{
    for (int i = 0; i < 12 && std::abs(preview->displayScale() - scale) > 1e-9; ++i) {
        const int delta = preview->displayScale() < scale ? 120 : -120;
        const QPointF centre(preview->width() / 2.0, preview->height() / 2.0);
        QWheelEvent wheel(centre, preview->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::ShiftModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(preview, &wheel);
    }
    return std::abs(preview->displayScale() - scale) < 1e-9;
}

// Pans the preview with a middle-button drag.
inline void pan(VideoWidget *preview, QPoint by)
{
    const QPoint centre(preview->width() / 2, preview->height() / 2);
    drag(preview, centre, by, {}, Qt::MiddleButton);
}

// The preview's picture (RGB888) once every clip under `t` shows its frame
// of `t` (a still's one picture); null when one does not within 30 s.
inline QImage previewAt(MainWindow &window, double t)
{
    window.onSeek(t, false);
    const bool shown = QTest::qWaitFor([&] {
        for (const Clip *clip : PlaybackClips::wantedVideoClips(window.model, t)) {
            const auto it = window.currentFrames.find(clip->id);
            if (it == window.currentFrames.end() || !it->second
                || std::abs(it->second->pts - ClipTiming::of(window.model, *clip, false).sourceTime(*clip, t)) > 0.02)
                return false;
        }
        // A tick of the render loop has drawn them since the last change.
        return !window.previewDirty.load();
    }, 30000);
    return shown ? window.videoWidget->grabCanvasImage().convertToFormat(QImage::Format_RGB888) : QImage();
}

} // namespace CanvasTestSupport
