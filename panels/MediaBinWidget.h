#pragma once

// The "Media Bin" panel: a tree of the project's media records grouped into
// bin folders, with thumbnails (text and colour media draw their own tile at
// once, others wait for the thumbnail worker). Organises media into folders
// (written to the model directly, not undoable, each change signalled), starts
// drags of media ids towards the timeline and takes files dropped from
// outside. It never imports, creates or deletes media: it asks the main window
// through signals, and the main window rebuilds the tree after each change of
// the media.

#include <QColor>
#include <QList>
#include <QTreeWidget>

#include <functional>

class TimelineModel;

class MediaBinWidget : public QTreeWidget
{
    Q_OBJECT

public:
    static constexpr int folderData = -2; // Qt::UserRole data of folder items

    explicit MediaBinWidget(QWidget *parent = nullptr);

    void setModel(TimelineModel *model);
    void rebuildTree();
    void refresh() { rebuildTree(); }
    void deleteSelected();
    void groupSelectedIntoFolder();
    void onBinThumbnailReady(int mediaId, const QImage &image);
    // The ids of the media whose tiles are shown, top to bottom (none while
    // the bin is hidden).
    QList<int> mediaIdsInView() const;

    // The payload a drag of the current selection carries: the selected
    // media ids, folders left out; empty when no medium is selected.
    QString dragPayload() const;

    // Looks up the translation of a UI text; identity when empty.
    std::function<QString(const QString &)> translateText;
    // The host's modal questions; unset, a question counts as cancelled.
    // Asks for a line of text; empty when cancelled.
    std::function<QString(QWidget *parent, const QString &title, const QString &label)> askText;
    // Asks for a colour; invalid when cancelled.
    std::function<QColor(QWidget *parent, const QColor &initial, const QString &title)> askColor;

signals:
    void importRequested();
    void filesDropped(const QStringList &paths);
    void createSolidColorRequested(const QColor &color);
    void createTransparentRequested();
    void deleteMediaRequested(const QList<int> &mediaIds);
    void mediaDoubleClicked(int mediaId);
    // The bin folders or the folder of a medium changed in the model.
    void foldersChanged();
    // The tiles in view may have changed (a scroll, a new size, the bin
    // shown, a folder opened or closed, the tree rebuilt).
    void viewMoved();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString tr_(const char *text) const;
    QString ask(const char *title, const char *label);
    void newFolder();
    // Every medium id under a folder item.
    static QList<int> mediaUnder(const QTreeWidgetItem *folder);
    static QTreeWidgetItem *findItem(QTreeWidgetItem *parent, int mediaId);

    TimelineModel *model = nullptr;
};
