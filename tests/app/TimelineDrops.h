#pragma once

// Drops onto the real window's timeline, entered, moved and dropped as a
// user's drag is.

#include "app/MainWindow.h"
#include "tests/panels/PanelTestSupport.h"
#include "timeline/TimelineWidget.h"

#include <QMimeData>

namespace WindowTestSupport {

// Drops `mime` onto the first video track at `time`; whether it was accepted.
inline bool dropOnTimeline(MainWindow &window, const QMimeData *mime, double time)
{
    TimelineWidget *timeline = window.timelineWidget;
    const QPoint at(timeline->geometry().timeToX(time), timeline->geometry().rowTop(0, 0) + 30);
    return PanelTest::dropAt(timeline, mime, at);
}

inline bool dropOnTimeline(MainWindow &window, const QString &text, double time)
{
    return dropOnTimeline(window, PanelTest::textData(text).get(), time);
}

} // namespace WindowTestSupport
