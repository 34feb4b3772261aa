/*
 * Fills a list with draggable tiles and keeps their pictures up to date. addCatalogueItem stores a
 * payload with the tile, and that string identifies it from then on: it is sent with preview
 * requests, comes back in onPreviewReady to find the tile, and is what a drag carries. Mouse
 * events set hoveredItem and run the hover timer, whose ticks request successive phases for that
 * tile. Since populateCatalogue deletes the tiles, it has to drop the hover state first.
 */
#include "panels/EffectsLibraryWidget.h"

#include "engine/composition/ShaderSource.h"
#include "panels/LibraryTiles.h"
#include "timeline/DropPayload.h"
#include "timeline/LibraryFolders.h"
#include "workers/EffectPreviewGenerator.h"

#include <QDir>
#include <QMouseEvent>
#include <QTimer>

namespace {

constexpr int tileWidth = 160;
constexpr int tileHeight = 90;
constexpr int hoverTickMs = 33;
// A tick of 33 ms advances the phase by 0.033, so an animation loops in about a second: tick 30
// reaches 0.99, and tick 31 passes 1.0 and starts again at 0.
constexpr double hoverStep = 0.033;
constexpr double restingPhase = 0.5;

const QStringList shaderFilters{QStringLiteral("*.frag"), QStringLiteral("*.glsl")};

QString displayName(QString name)
{
    return name.replace(QLatin1Char('_'), QLatin1Char(' '));
}

QFileInfoList shaderFiles(const QDir &folder)
{
    return folder.entryInfoList(shaderFilters, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

} // namespace

EffectsLibraryWidget::EffectsLibraryWidget(QWidget *parent)
    : QListWidget(parent)
{
    LibraryTiles::setUpList(this);
    setAttribute(Qt::WA_MouseTracking);
    // The mouse moves over the viewport, and without tracking it would report movement only while
    // a button is held.
    viewport()->setMouseTracking(true);

    previewGenerator = new EffectPreviewGenerator(this);
    connect(previewGenerator, &EffectPreviewGenerator::previewReady, this, &EffectsLibraryWidget::onPreviewReady);
    hoverTimer = new QTimer(this);
    connect(hoverTimer, &QTimer::timeout, this, &EffectsLibraryWidget::onHoverTick);
    // Comes last because it uses both the timer and the preview generator. The headings and names
    // are English here, as translateText cannot be set yet; a later call translates them.
    populateCatalogue();
}

EffectsLibraryWidget::~EffectsLibraryWidget()
{
    hoverTimer->stop();
    hoveredItem = nullptr;
}

QString EffectsLibraryWidget::tr_(const char *text) const
{
    const QString english = QString::fromUtf8(text);
    return translateText ? translateText(english) : english;
}

// Accepts null and is false for headings, which have no payload, so callers may pass hoveredItem
// unchecked.
bool EffectsLibraryWidget::isAnimated(const QListWidgetItem *item)
{
    return item && !item->data(Qt::UserRole).toString().isEmpty() && !item->data(hasStaticThumbnailRole).toBool();
}

bool EffectsLibraryWidget::hoverAnimating() const
{
    return hoverTimer->isActive();
}

void EffectsLibraryWidget::startPreviewGenerator()
{
    if (previewGenerator)
        previewGenerator->ensureStarted();
}

void EffectsLibraryWidget::addCatalogueItem(const QString &name, const QString &payload, const QImage &picture)
{
    QListWidgetItem *item = LibraryTiles::addTile(this, name, payload);
    item->setData(hasStaticThumbnailRole, !picture.isNull());
    // A picture that could not be loaded is null as well, so such a tile falls through to a
    // rendered preview.
    if (!picture.isNull()) {
        // Expanding fills the tile area and may exceed it on one side: a 320x320 picture becomes
        // 160x160.
        item->setIcon(QPixmap::fromImage(
            picture.scaled(tileWidth, tileHeight, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
        return;
    }
    // A black picture holds the place until onPreviewReady delivers the resting frame requested
    // below.
    QImage black(tileWidth, tileHeight, QImage::Format_RGB32);
    black.fill(Qt::black);
    item->setIcon(QPixmap::fromImage(black));
    previewGenerator->requestPreview(payload, restingPhase);
}

void EffectsLibraryWidget::populateCatalogue()
{
    // The hovered tile is about to be deleted: its hover ends with it.
    hoverTimer->stop();
    hoveredItem = nullptr;
    hoverPhase = 0.0;
    clear();

    LibraryTiles::addSectionHeading(this, tr_("VIDEO EFFECTS"));
    addCatalogueItem(tr_("Chroma Key"), DropPayload::effectPrefix + QStringLiteral("ChromaKey"));
    addCatalogueItem(tr_("Blur"), DropPayload::effectPrefix + QStringLiteral("Blur"));
    addCatalogueItem(tr_("Pixelate"), DropPayload::effectPrefix + QStringLiteral("Pixelate"));
    addCatalogueItem(tr_("Warp"), DropPayload::effectPrefix + QStringLiteral("Warp"));

    const QString user = LibraryFolders::userFolder();
    // mkpath() leaves existing folders as they are, so this can run at each refill. The
    // visualizers folder is created as well, though this panel lists nothing from it.
    for (const char *sub : {"/effects", "/transitions", "/visualizers"})
        QDir().mkpath(user + QLatin1String(sub));
    const QStringList folders = LibraryFolders::searchFolders();

    // Shared by the calls for all folders, so that their shaders come under one heading; it is
    // left out when no folder has an entry.
    bool customHeading = false;
    for (const QString &folder : folders)
        addCustomShaders(folder + QStringLiteral("/effects"), customHeading);

    LibraryTiles::addSectionHeading(this, tr_("TRANSITIONS"));
    addCatalogueItem(tr_("Crossfade"), DropPayload::transitionPrefix + QStringLiteral("Crossfade"));
    addCatalogueItem(tr_("Dip to Black"), DropPayload::transitionPrefix + QStringLiteral("DipToBlack"));
    for (const QString &folder : folders)
        addTransitionShaders(folder + QStringLiteral("/transitions"));
}

void EffectsLibraryWidget::addCustomShaders(const QString &folderPath, bool &headingAdded)
{
    const QDir folder(folderPath);
    if (!folder.exists())
        return;
    const QFileInfoList files = shaderFiles(folder);
    const QFileInfoList packages =
        folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    if ((!files.isEmpty() || !packages.isEmpty()) && !headingAdded) {
        LibraryTiles::addSectionHeading(this, tr_("CUSTOM SHADERS"));
        headingAdded = true;
    }
    // baseName() stops at the first dot: "soft_glow.v2.frag" is shown as "soft glow", while the
    // payload keeps the full path.
    for (const QFileInfo &file : files)
        addCatalogueItem(displayName(file.baseName()), DropPayload::shaderPrefix + file.absoluteFilePath());

    for (const QFileInfo &package : packages) {
        const QString manifestPath = package.absoluteFilePath() + QStringLiteral("/manifest.json");
        // A subfolder counts as a package only if it holds a manifest.json.
        if (!QFileInfo::exists(manifestPath))
            continue;
        // A refused package is still listed under its folder's name; a drop
        // of it says why it was refused.
        QString name = displayName(package.fileName());
        QImage picture;
        const ShaderSource::ShaderPackage manifest = ShaderSource::readPackage(manifestPath);
        if (manifest.valid && !manifest.name.isEmpty())
            name = manifest.name;
        if (manifest.valid && !manifest.thumbnail.isEmpty())
            picture = QImage(manifest.thumbnail);
        // The payload of a package is the path of its manifest, not of a shader file.
        addCatalogueItem(name, DropPayload::shaderPrefix + QFileInfo(manifestPath).absoluteFilePath(), picture);
    }
}

void EffectsLibraryWidget::addTransitionShaders(const QString &folderPath)
{
    const QDir folder(folderPath);
    if (!folder.exists())
        return;
    for (const QFileInfo &file : shaderFiles(folder))
        addCatalogueItem(displayName(file.baseName()),
                         DropPayload::transitionShaderPrefix + file.absoluteFilePath());
}

void EffectsLibraryWidget::leaveHoveredTile()
{
    if (!hoveredItem)
        return;
    // Requested before hoveredItem is cleared, since the payload is read from it. Otherwise the
    // tile would keep the last frame of its animation.
    if (isAnimated(hoveredItem))
        previewGenerator->requestPreview(hoveredItem->data(Qt::UserRole).toString(), restingPhase);
    hoveredItem = nullptr;
    hoverTimer->stop();
}

void EffectsLibraryWidget::mouseMoveEvent(QMouseEvent *event)
{
    QListWidgetItem *item = itemAt(event->position().toPoint());
    // Headings have no payload: they take no part in hovering.
    if (item && item->data(Qt::UserRole).toString().isEmpty())
        item = nullptr;
    // Movement within the same tile takes neither branch, so its animation runs on undisturbed.
    // Entering another tile puts the old one back to its resting frame and restarts the phase,
    // while a timer already running is kept for the new tile.
    if (item && item != hoveredItem) {
        if (isAnimated(hoveredItem))
            previewGenerator->requestPreview(hoveredItem->data(Qt::UserRole).toString(), restingPhase);
        hoveredItem = item;
        hoverPhase = 0.0;
        // A tile with a fixed picture is still recorded as hovered but needs no ticks.
        if (!isAnimated(item))
            hoverTimer->stop();
        else if (!hoverTimer->isActive())
            hoverTimer->start(hoverTickMs);
    } else if (!item) {
        leaveHoveredTile();
    }
    // The base class still needs the event for selecting and for starting drags.
    QListWidget::mouseMoveEvent(event);
}

void EffectsLibraryWidget::onHoverTick()
{
    // As a public slot this can be called with no tile hovered; isAnimated(nullptr) covers that.
    if (!isAnimated(hoveredItem))
        return;
    hoverPhase += hoverStep;
    if (hoverPhase > 1.0)
        hoverPhase = 0.0;
    previewGenerator->requestPreview(hoveredItem->data(Qt::UserRole).toString(), hoverPhase);
}

void EffectsLibraryWidget::leaveEvent(QEvent *event)
{
    leaveHoveredTile();
    QListWidget::leaveEvent(event);
}

void EffectsLibraryWidget::onPreviewReady(const QString &payload, const QImage &img)
{
    // Headings return an empty payload too, so an empty one would put the picture on the first
    // heading.
    if (payload.isEmpty())
        return;
    // Tiles are searched by payload instead of being remembered by pointer, because the list may
    // have been refilled since the request. A preview whose tile is gone is dropped.
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem *tile = item(i);
        if (tile->data(Qt::UserRole).toString() == payload) {
            tile->setIcon(QPixmap::fromImage(img));
            return;
        }
    }
}

void EffectsLibraryWidget::resizeEvent(QResizeEvent *event)
{
    QListWidget::resizeEvent(event);
    // Runs after the base class has handled the new size, so that the headings are fitted to it.
    LibraryTiles::fitSectionHeadings(this);
}

void EffectsLibraryWidget::startDrag(Qt::DropActions)
{
    // The payload is read from the tile when the drag starts; the drop actions offered by the view
    // are not used.
    LibraryTiles::startTileDrag(this, [](const QListWidgetItem *tile) { return tile->data(Qt::UserRole).toString(); });
}
