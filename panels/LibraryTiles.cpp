/*
 * Fills icon lists with two sorts of item: tiles, which keep Qt's default flags and hold a
 * payload, and headings, which have no flags and are drawn by a label. The difference in flags
 * carries the design: it keeps headings out of the user's selection and drags, and it is how
 * fitSectionHeadings finds them. A heading gets a first width when it is added and needs
 * fitSectionHeadings at each later resize.
 */
#include "panels/LibraryTiles.h"

#include <QDrag>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>

namespace LibraryTiles {

namespace {

constexpr int tileWidth = 160;
constexpr int tileHeight = 90;
constexpr int headingHeight = 35;
constexpr int headingMargin = 25;

QSize headingSize(const QListWidget *list)
{
    const int width = list->viewport()->width() - headingMargin;
    // A list not yet laid out can be very narrow, so a result below 100 becomes 300: a viewport of
    // 400 gives 375, one of 120 gives 95 and so 300.
    return QSize(width < 100 ? 300 : width, headingHeight);
}

} // namespace

void setUpList(QListWidget *list)
{
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(tileWidth, tileHeight));
    list->setResizeMode(QListView::Adjust);
    list->setSpacing(10);
    list->setDragEnabled(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setStyleSheet(QStringLiteral(
        "QListWidget { background: #2b2b2b; border: none; color: white; padding: 10px; }"
        "QListWidget::item { background: #333; border-radius: 4px; padding: 5px; }"
        "QListWidget::item:selected { background: #555; border: 1px solid #2a82da; }"));
}

QListWidgetItem *addSectionHeading(QListWidget *list, const QString &text)
{
    auto *item = new QListWidgetItem(list);
    item->setFlags(Qt::NoItemFlags);
    item->setBackground(Qt::transparent);
    item->setSizeHint(headingSize(list));
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    label->setStyleSheet(QStringLiteral("color: #a0a0a0; font-weight: bold; font-size: 11px; padding-bottom: 4px; "
                                        "border-bottom: 1px solid #444; background: transparent;"));
    // The list takes ownership of the label and deletes it with the row.
    list->setItemWidget(item, label);
    return item;
}

void fitSectionHeadings(QListWidget *list)
{
    // Keeps the width above zero: a viewport of 26 gives 1, while 25 would give 0.
    if (list->viewport()->width() <= headingMargin)
        return;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        if (item->flags() == Qt::NoItemFlags)
            item->setSizeHint(QSize(list->viewport()->width() - headingMargin, headingHeight));
    }
}

QListWidgetItem *addTile(QListWidget *list, const QString &text, const QString &payload)
{
    auto *item = new QListWidgetItem(text, list);
    item->setData(Qt::UserRole, payload);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    return item;
}

void startTileDrag(QListWidget *list, const std::function<QString(const QListWidgetItem *)> &payloadOf)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    const QListWidgetItem *item = selected.first();
    const QString payload = payloadOf(item);
    if (payload.isEmpty())
        return;
    auto *mime = new QMimeData;
    mime->setText(payload);
    auto *drag = new QDrag(list);
    drag->setMimeData(mime);
    const QPixmap picture = item->icon().pixmap(QSize(tileWidth, tileHeight), QIcon::Normal, QIcon::Off);
    drag->setPixmap(picture);
    // An icon can yield a picture smaller than asked for, so the centre comes from the real size:
    // 120x90 gives (60, 45).
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    drag->exec(Qt::CopyAction);
}

} // namespace LibraryTiles
