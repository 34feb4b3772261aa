// The keyboard commands of the keyframe lanes: Copy, Cut, Paste and Delete
// reach the lanes' selected keys while the lanes widget itself has the focus.

#include "app/MainWindow.h"

#include "timeline/KeyframeTimelineWidget.h"

#include <QApplication>

bool MainWindow::keyframeLanesTake(void (KeyframeTimelineWidget::*command)())
{
    auto *lanes = qobject_cast<KeyframeTimelineWidget *>(QApplication::focusWidget());
    if (!lanes)
        return false;
    (lanes->*command)();
    return true;
}
