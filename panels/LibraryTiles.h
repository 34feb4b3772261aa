#pragma once

// What the tile libraries (effects, text presets) share: their list settings,
// their section headings and the headings' width rule.

#include <QString>

#include <functional>

class QListWidget;
class QListWidgetItem;
class QPixmap;

namespace LibraryTiles {

// Icon view of 160x90 tiles with the libraries' look; dragging enabled.
void setUpList(QListWidget *list);

// A heading row: no flags, no data, a transparent background and a label
// showing `text` at the bottom left.
QListWidgetItem *addSectionHeading(QListWidget *list, const QString &text);

// Gives every heading (every item without flags) the width of the viewport
// less 25 pixels, 35 high, once the viewport is wider than 25 pixels.
void fitSectionHeadings(QListWidget *list);

// A tile: `text` centred at the bottom, `payload` as its Qt::UserRole data.
QListWidgetItem *addTile(QListWidget *list, const QString &text, const QString &payload);

// Starts a copy drag of the first selected tile, carrying `payloadOf(tile)`,
// with the tile's icon at 160x90 as its picture, held at its centre. No drag
// starts without a selection or with an empty payload.
void startTileDrag(QListWidget *list, const std::function<QString(const QListWidgetItem *)> &payloadOf);

} // namespace LibraryTiles
