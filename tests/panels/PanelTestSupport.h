#pragma once

// What the panel tests share: drag-and-drop events, running a context menu
// or a drag that the panel starts itself, and a folder the library panels
// search first (through "APPIMAGE").

#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace PanelTest {

// Enters, moves and drops as a real drag does; whether the drop was accepted.
inline bool dropAt(QWidget *w, const QMimeData *mime, QPoint pos)
{
    QDragEnterEvent enter(pos, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    return drop.isAccepted();
}

inline std::unique_ptr<QMimeData> textData(const QString &text)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    return mime;
}

// Runs `open`, which opens a popup menu, reads the menu's entries and
// triggers the one named `entry` (none when empty).
inline QStringList runMenu(QObject *context, const std::function<void()> &open, const QString &entry)
{
    auto texts = std::make_shared<QStringList>();
    QTimer::singleShot(0, context, [texts, entry] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction *target = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            *texts << a->text();
            if (a->text() == entry)
                target = a;
        }
        menu->close();
        if (target)
            target->trigger();
    });
    open();
    return *texts;
}

// The context menu at `pos` of the view's viewport.
inline QStringList runContextMenu(QAbstractItemView *view, QPoint pos, const QString &entry)
{
    return runMenu(
        view,
        [&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
            QApplication::sendEvent(view->viewport(), &event);
        },
        entry);
}

// The drag a view starts itself: its text and picture size, read while the
// drag runs, then cancelled. Empty text when no drag started.
struct StartedDrag
{
    QString text;
    QSize pixmapSize;
    QPoint hotSpot;
    Qt::DropActions actions;
};

inline StartedDrag runDrag(QWidget *owner, const std::function<void()> &start)
{
    StartedDrag seen;
    QTimer probe;
    probe.setSingleShot(true);
    QObject::connect(&probe, &QTimer::timeout, owner, [&] {
        const QList<QDrag *> drags = owner->findChildren<QDrag *>();
        if (QDrag *drag = drags.isEmpty() ? nullptr : drags.last()) {
            seen.text = drag->mimeData()->text();
            seen.pixmapSize = drag->pixmap().size();
            seen.hotSpot = drag->hotSpot();
            seen.actions = drag->supportedActions();
        }
        QDrag::cancel();
    });
    probe.start(50);
    start();
    return seen;
}

// Points "APPIMAGE" at a file in a folder of its own for as long as it lives.
struct AppImageFolder
{
    QTemporaryDir dir;
    AppImageFolder() { qputenv("APPIMAGE", dir.filePath(QStringLiteral("Kelvane.AppImage")).toUtf8()); }
    ~AppImageFolder() { qunsetenv("APPIMAGE"); }
    QString path(const QString &relative) const { return dir.filePath(relative); }
};

} // namespace PanelTest
