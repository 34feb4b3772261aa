#pragma once

// Keeps the tabs of a main window's tabbed docks as wide as their texts, in
// any language: every tab bar the window makes for its docks is set not to
// cut its texts short, and scrolls when its tabs do not fit. It does not
// size the docks.

#include <QObject>

class QMainWindow;

class DockTabTexts : public QObject
{
    Q_OBJECT

public:
    // Watches `window`, which owns this.
    explicit DockTabTexts(QMainWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void keepWhole(QObject *child);
};
