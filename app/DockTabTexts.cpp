/*
 * Turns eliding off on the tab bars that are direct children of a main window: those present at
 * construction at once, later ones when the window reports them polished. The width of a dock's
 * row of tabs is then the size hint of its bar.
 */
#include "app/DockTabTexts.h"

#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QTabBar>

DockTabTexts::DockTabTexts(QMainWindow *window)
    : QObject(window)
{
    for (QObject *child : window->children())
        keepWhole(child);
    window->installEventFilter(this);
}

bool DockTabTexts::eventFilter(QObject *watched, QEvent *event)
{
    // The window's layout makes its tab bars eliding; they are polished
    // before they first show.
    if (event->type() == QEvent::ChildPolished)
        keepWhole(static_cast<QChildEvent *>(event)->child());
    return QObject::eventFilter(watched, event);
}

// Children of other kinds make the cast null and are left alone.
void DockTabTexts::keepWhole(QObject *child)
{
    if (auto *bar = qobject_cast<QTabBar *>(child)) {
        bar->setElideMode(Qt::ElideNone);
        bar->setUsesScrollButtons(true);
    }
}

int DockTabTexts::rowWidth(const QMainWindow &window, const QDockWidget &dock)
{
    // A tab is known by its text, which must equal the dock's window title.
    for (QTabBar *bar : window.findChildren<QTabBar *>(Qt::FindDirectChildrenOnly)) {
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) != dock.windowTitle())
                continue;
            // The sheet's paddings and fonts count.
            bar->ensurePolished();
            return bar->sizeHint().width();
        }
    }
    return 0;
}
