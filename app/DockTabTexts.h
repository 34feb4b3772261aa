#pragma once

// Keeps the tabs of a main window's tabbed docks as wide as their texts, in
// any language: every tab bar the window makes for its docks is set not to
// cut its texts short, and scrolls when its tabs do not fit. It does not
// size the docks.

#include <QObject>

class QDockWidget;
class QMainWindow;

class DockTabTexts : public QObject
{
    Q_OBJECT

public:
    // Watches `window`, which owns this.
    explicit DockTabTexts(QMainWindow *window);

    // The width the row of tabs of the tabbed group holding `dock` takes
    // with every tab whole, under the window's style; 0 when `dock` is in no
    // tabbed group.
    static int rowWidth(const QMainWindow &window, const QDockWidget &dock);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void keepWhole(QObject *child);
};
