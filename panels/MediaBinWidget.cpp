/*
 * Shows the model's media as a tree at most one folder deep, rebuilt whole from the model instead
 * of edited row by row. Each row carries an int as Qt::UserRole data, a medium's id or folderData,
 * and the methods tell media from folders by it. Grouping, new folders and drops of media ids
 * write the model first, then call rebuildTree, then emit foldersChanged. A listener to viewMoved
 * can ask mediaIdsInView which pictures are wanted, and finished ones come back through
 * onBinThumbnailReady. Item pointers do not survive a rebuild, so ids and folder names are read
 * out before it.
 */
#include "panels/MediaBinWidget.h"

#include "model/GeneratedMediaPath.h"
#include "model/TimelineModel.h"
#include "timeline/ClipStatusBadge.h"
#include "timeline/DropPayload.h"
#include "workers/ThumbnailGenerator.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QSet>
#include <QTreeWidgetItemIterator>
#include <QUrl>

namespace {

// One size for the drawn pictures, the view's icons and the drag picture, so a drawn tile is shown
// unscaled.
constexpr int pictureWidth = 100;
constexpr int pictureHeight = 70;

QIcon folderIcon()
{
    QPixmap pixmap(pictureWidth, pictureHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(42, 130, 218));
    painter.drawRoundedRect(QRectF(5, 20, 90, 45), 4, 4);
    painter.drawRoundedRect(QRectF(5, 10, 40, 20), 4, 4);
    return QIcon(pixmap);
}

QIcon wordIcon(const QColor &background, const QString &word)
{
    QPixmap pixmap(pictureWidth, pictureHeight);
    pixmap.fill(background);
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    // Leaves 92 of the 100 pixels for the text; word wrap breaks a longer notice such as "DOES NOT
    // ANSWER" over several lines.
    painter.drawText(pixmap.rect().adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextWordWrap, word);
    return QIcon(pixmap);
}

// The prefix is what tells a drag of media ids from other dragged text, which is left to the base
// class.
bool startsWithMediaIds(const QMimeData *mime)
{
    return mime->hasText() && mime->text().startsWith(DropPayload::mediaIdsPrefix);
}

} // namespace

MediaBinWidget::MediaBinWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setIconSize(QSize(pictureWidth, pictureHeight));
    setIndentation(15);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setStyleSheet(QStringLiteral(
        "QTreeWidget { background: #2b2b2b; border: none; color: white; }"
        "QTreeWidget::item { height: 75px; background: #333; border-radius: 4px; margin: 2px; padding: 2px; }"
        "QTreeWidget::item:selected { background: #555; border: 1px solid #d48806; }"));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MediaBinWidget::viewMoved);
    connect(this, &QTreeWidget::itemExpanded, this, &MediaBinWidget::viewMoved);
    connect(this, &QTreeWidget::itemCollapsed, this, &MediaBinWidget::viewMoved);
}

// Walks the whole tree in display order. A medium in a closed folder has an empty rectangle, which
// intersects nothing, so it drops out without a test of its own. The const_cast is there because
// the iterator takes a non-const tree; nothing is changed.
QList<int> MediaBinWidget::mediaIdsInView() const
{
    QList<int> ids;
    if (!isVisible()) // a dock tab behind another, say
        return ids;
    const QRect shown = viewport()->rect();
    for (QTreeWidgetItemIterator it(const_cast<MediaBinWidget *>(this)); *it; ++it) {
        const int id = (*it)->data(0, Qt::UserRole).toInt();
        if (id != folderData && visualItemRect(*it).intersects(shown))
            ids.append(id);
    }
    return ids;
}

void MediaBinWidget::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    emit viewMoved();
}

void MediaBinWidget::showEvent(QShowEvent *event)
{
    QTreeWidget::showEvent(event);
    emit viewMoved();
}

QString MediaBinWidget::tr_(const char *text) const
{
    const QString english = QString::fromUtf8(text);
    return translateText ? translateText(english) : english;
}

QString MediaBinWidget::ask(const char *title, const char *label)
{
    return askText ? askText(this, tr_(title), tr_(label)) : QString();
}

// The model is kept by pointer and never deleted here. It may be null: the methods that use it
// test it first.
void MediaBinWidget::setModel(TimelineModel *newModel)
{
    model = newModel;
    rebuildTree();
}

// Redraws the tree from the model in three steps: note the open folders, clear, then create
// folders and media anew. Clearing deletes the items and with them the selection. Folders are
// matched by name, so an open folder stays open as long as its name does.
void MediaBinWidget::rebuildTree()
{
    if (!model)
        return;
    QSet<QString> expanded;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() == folderData && item->isExpanded())
            expanded.insert(item->text(0));
    }
    clear();

    const QIcon folderPicture = folderIcon();
    QMap<QString, QTreeWidgetItem *> folders;
    auto makeFolder = [&](const QString &name) {
        auto *item = new QTreeWidgetItem(this);
        item->setText(0, name);
        item->setData(0, Qt::UserRole, folderData);
        item->setIcon(0, folderPicture);
        folders.insert(name, item);
    };
    // Folders listed in the model come first and are shown even when empty; a name listed twice
    // gets one row.
    for (const QString &name : model->binFolders)
        if (!folders.contains(name))
            makeFolder(name);

    const QIcon offline = wordIcon(QColor(150, 40, 40), QStringLiteral("OFFLINE"));
    const QIcon loading = wordIcon(Qt::black, QStringLiteral("LOADING"));
    const QIcon silent = wordIcon(ClipStatusBadge::notAnsweringColour(), QStringLiteral("DOES NOT ANSWER"));
    const QIcon unreadable = wordIcon(ClipStatusBadge::unreadableColour(), ClipStatusBadge::unreadableText());
    // Bound by reference, so that a thumbnail drawn below is stored in the model. A medium may
    // name a folder that binFolders lacks; the folder is then made on the spot, so the medium
    // still has a parent.
    for (auto &[id, medium] : model->media) {
        if (!medium.folder.isEmpty() && !folders.contains(medium.folder))
            makeFolder(medium.folder);
        QTreeWidgetItem *item = medium.folder.isEmpty() ? new QTreeWidgetItem(this)
                                                        : new QTreeWidgetItem(folders.value(medium.folder));
        item->setText(0, medium.name);
        item->setData(0, Qt::UserRole, id);
        // The first state that holds wins: a missing medium shows OFFLINE even if it still has a
        // thumbnail, and LOADING is left for media with no known trouble and no picture yet.
        if (medium.isMissing) {
            item->setIcon(0, offline);
            item->setForeground(0, QColor(255, 100, 100));
        } else if (medium.notAnswering) {
            // Its picture, if it had one, is not what the file holds now.
            item->setIcon(0, silent);
            item->setForeground(0, ClipStatusBadge::notAnsweringColour().lighter(140));
            item->setToolTip(0, tr_("Does not answer: its file is tried again from time to time."));
        } else if (!medium.unreadable.isEmpty()) {
            item->setIcon(0, unreadable);
            item->setForeground(0, ClipStatusBadge::unreadableColour().lighter(160));
            item->setToolTip(0, tr_("Its picture cannot be read: %1").arg(medium.unreadable));
        } else if (medium.thumbnailLoaded && !medium.thumbnail.isNull()) {
            item->setIcon(0, QIcon(QPixmap::fromImage(medium.thumbnail)));
        } else if (GeneratedMediaPath::isText(medium.path) || GeneratedMediaPath::isColor(medium.path)) {
            // A generated medium's tile is drawn from its path alone: no
            // worker is needed, whichever road made the medium.
            medium.thumbnail = ThumbnailGenerator::generateThumbnail(medium.path, 0.0);
            // The next rebuild then takes the branch above and does not draw again, unless the
            // image came out null.
            medium.thumbnailLoaded = true;
            item->setIcon(0, QIcon(QPixmap::fromImage(medium.thumbnail)));
        } else {
            item->setIcon(0, loading);
        }
    }
    // Folders that were closed, or are new, end up closed.
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        it.value()->setExpanded(expanded.contains(it.key()));
    emit viewMoved();
}

// Searches depth first and returns the first match, or null. Called with the invisible root, it
// reaches loose media as well as those in folders.
QTreeWidgetItem *MediaBinWidget::findItem(QTreeWidgetItem *parent, int mediaId)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem *child = parent->child(i);
        if (child->data(0, Qt::UserRole).toInt() == mediaId)
            return child;
        if (QTreeWidgetItem *found = findItem(child, mediaId))
            return found;
    }
    return nullptr;
}

// Stores the picture in the model, so that later rebuilds keep it, and changes just the one icon,
// which spares the selection and scroll position a rebuild. The medium or its row may be gone by
// the time the picture arrives; each lookup is tested on its own.
void MediaBinWidget::onBinThumbnailReady(int mediaId, const QImage &image)
{
    if (!model)
        return;
    if (MediaItem *medium = model->mediaById(mediaId)) {
        medium->thumbnail = image;
        medium->thumbnailLoaded = true;
    }
    if (QTreeWidgetItem *item = findItem(invisibleRootItem(), mediaId))
        item->setIcon(0, QIcon(QPixmap::fromImage(image)));
}

// Looks at direct children only, which is enough because rebuildTree never puts a folder inside a
// folder.
QList<int> MediaBinWidget::mediaUnder(const QTreeWidgetItem *folder)
{
    QList<int> ids;
    for (int i = 0; i < folder->childCount(); ++i) {
        const int id = folder->child(i)->data(0, Qt::UserRole).toInt();
        if (id >= 0)
            ids.append(id);
    }
    return ids;
}

// Takes folders out of the model here but leaves deleting media to the receiver of
// deleteMediaRequested. A selected folder brings its media along, so a medium selected together
// with its folder appears twice in the list.
void MediaBinWidget::deleteSelected()
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    if (selected.isEmpty() || !model)
        return;
    QList<int> ids;
    bool folderRemoved = false;
    for (const QTreeWidgetItem *item : selected) {
        const int id = item->data(0, Qt::UserRole).toInt();
        if (id != folderData) {
            ids.append(id);
            continue;
        }
        // removeOne stands on the left so that it runs for each folder; the other way round, the
        // first success would short-circuit the later removals.
        folderRemoved = model->binFolders.removeOne(item->text(0)) || folderRemoved;
        ids.append(mediaUnder(item));
    }
    if (folderRemoved)
        emit foldersChanged();
    // With only empty folders selected no deletion request goes out, so nobody else would redraw
    // the tree.
    if (ids.isEmpty())
        rebuildTree();
    else
        emit deleteMediaRequested(ids);
}

// Gives the selected media one folder name, an existing one included. A selected folder is not
// nested but emptied: with folder A holding 3 and 4 selected beside medium 7, media 3, 4 and 7
// move, and A keeps its place in binFolders.
void MediaBinWidget::groupSelectedIntoFolder()
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    if (selected.isEmpty() || !model)
        return;
    const QString name = ask("Group Media", "Enter a name for the new Bin Folder:");
    // Blank means cancelled, yet the name is stored as typed, outer spaces included.
    if (name.trimmed().isEmpty())
        return;
    if (!model->binFolders.contains(name))
        model->binFolders.append(name);
    for (const QTreeWidgetItem *item : selected) {
        const int id = item->data(0, Qt::UserRole).toInt();
        const QList<int> ids = id == folderData ? mediaUnder(item) : QList<int>{id};
        for (int mediaId : ids)
            if (MediaItem *medium = model->mediaById(mediaId))
                medium->folder = name;
    }
    rebuildTree();
    emit foldersChanged();
}

// A name already in use is ignored without a message; the comparison is exact, so "Clips" and
// "clips" are two folders.
void MediaBinWidget::newFolder()
{
    const QString name = ask("New Folder", "Folder Name:");
    if (name.trimmed().isEmpty() || !model || model->binFolders.contains(name))
        return;
    model->binFolders.append(name);
    rebuildTree();
    emit foldersChanged();
}

void MediaBinWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QTreeWidgetItem *item = itemAt(event->position().toPoint());
    // A double click on empty space asks for an import and stops there. On a row the base class
    // still gets the event, which lets a folder open or close.
    if (!item) {
        emit importRequested();
        return;
    }
    const int id = item->data(0, Qt::UserRole).toInt();
    if (id >= 0)
        emit mediaDoubleClicked(id);
    QTreeWidget::mouseDoubleClickEvent(event);
}

// Ctrl+G needs exactly that modifier: Ctrl+Shift+G goes on to the base class.
void MediaBinWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)
        deleteSelected();
    else if (event->key() == Qt::Key_G && event->modifiers() == Qt::ControlModifier)
        groupSelectedIntoFolder();
    else
        QTreeWidget::keyPressEvent(event);
}

void MediaBinWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    connect(menu.addAction(tr_("Import Media...")), &QAction::triggered, this, &MediaBinWidget::importRequested);
    menu.addSeparator();
    connect(menu.addAction(tr_("New Solid Color...")), &QAction::triggered, this, [this] {
        const QString title = QStringLiteral("Select Solid Color");
        // Without a host function the colour stays invalid, which counts as cancelled, so no
        // request is emitted.
        const QColor colour = askColor ? askColor(this, Qt::black, title) : QColor();
        if (colour.isValid())
            emit createSolidColorRequested(colour);
    });
    connect(menu.addAction(tr_("New Transparent Object")), &QAction::triggered, this,
            &MediaBinWidget::createTransparentRequested);
    menu.addSeparator();
    connect(menu.addAction(tr_("New Empty Folder")), &QAction::triggered, this, &MediaBinWidget::newFolder);
    if (!selectedItems().isEmpty()) {
        menu.addSeparator();
        connect(menu.addAction(tr_("Group Selected (Ctrl+G)")), &QAction::triggered, this,
                &MediaBinWidget::groupSelectedIntoFolder);
        menu.addSeparator();
        connect(menu.addAction(tr_("Delete (Del)")), &QAction::triggered, this, &MediaBinWidget::deleteSelected);
    }
    menu.exec(event->globalPos());
}

// Accepts the two kinds of data that dropEvent handles itself. dragMoveEvent repeats the test
// because Qt asks again as the pointer moves; the two must stay in step with dropEvent.
void MediaBinWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() || startsWithMediaIds(event->mimeData()))
        event->acceptProposedAction();
    else
        QTreeWidget::dragEnterEvent(event);
}

void MediaBinWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls() || startsWithMediaIds(event->mimeData()))
        event->acceptProposedAction();
    else
        QTreeWidget::dragMoveEvent(event);
}

// Media ids are tried before URLs. The row under the pointer decides the target: a folder gives
// its own name, a medium the folder it lies in, and empty space an empty name, which takes the
// media out of their folders.
void MediaBinWidget::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (startsWithMediaIds(mime)) {
        QString target;
        if (const QTreeWidgetItem *item = itemAt(event->position().toPoint())) {
            const int id = item->data(0, Qt::UserRole).toInt();
            if (id == folderData)
                target = item->text(0);
            else if (model && model->mediaById(id))
                target = model->mediaById(id)->folder;
        }
        // Stays false when the media already lie in the target, so such a drop does not report a
        // change.
        bool moved = false;
        if (model)
            for (int id : DropPayload::mediaIds(mime->text().mid(DropPayload::mediaIdsPrefix.size())))
                if (MediaItem *medium = model->mediaById(id); medium && medium->folder != target) {
                    medium->folder = target;
                    moved = true;
                }
        rebuildTree();
        event->acceptProposedAction();
        if (moved)
            emit foldersChanged();
        return;
    }
    if (mime->hasUrls()) {
        QStringList paths;
        // Remote URLs are skipped; if no local file remains, the drop is accepted but nothing is
        // emitted.
        for (const QUrl &url : mime->urls())
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        if (!paths.isEmpty())
            emit filesDropped(paths);
        event->acceptProposedAction();
        return;
    }
    QTreeWidget::dropEvent(event);
}

// Media 3 and 8 selected with a folder give the prefix followed by "3,8". A folder's media are not
// added for it.
QString MediaBinWidget::dragPayload() const
{
    QStringList ids;
    for (const QTreeWidgetItem *item : selectedItems()) {
        const int id = item->data(0, Qt::UserRole).toInt();
        if (id >= 0)
            ids.append(QString::number(id));
    }
    return ids.isEmpty() ? QString() : DropPayload::mediaIdsPrefix + ids.join(QLatin1Char(','));
}

void MediaBinWidget::startDrag(Qt::DropActions)
{
    const QString payload = dragPayload();
    if (payload.isEmpty())
        return;
    auto *mime = new QMimeData;
    mime->setText(payload);
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // A non-empty payload proves that something is selected, so first() is valid; it may be a
    // folder, whose picture then stands for the drag.
    const QIcon icon = selectedItems().first()->icon(0);
    if (!icon.isNull())
        drag->setPixmap(icon.pixmap(QSize(pictureWidth, pictureHeight)));
    // The result is not used: no rows are removed here after a move, since dropEvent changes the
    // model and rebuilds the tree.
    drag->exec(Qt::CopyAction | Qt::MoveAction);
}
