#pragma once

// The "Effects Library" panel: tiles of the built-in video effects, the custom
// shaders on disk, the built-in transitions and the transition shaders on
// disk, under section headings, each dragged to the timeline as its payload.
// Tiles without a picture of their own show previews rendered by the panel's
// own EffectPreviewGenerator: a resting frame, and an animation while the
// mouse rests on the tile. It never changes the project.

#include <QListWidget>

#include <functional>

class EffectPreviewGenerator;
class QTimer;

class EffectsLibraryWidget : public QListWidget
{
    Q_OBJECT

public:
    // Item data: true when the tile shows a fixed picture, false when previews.
    static constexpr int hasStaticThumbnailRole = Qt::UserRole + 1;

    explicit EffectsLibraryWidget(QWidget *parent = nullptr);
    ~EffectsLibraryWidget() override;

    // Clears the list and fills it again from the built-ins and the folders.
    void populateCatalogue();
    // Lets the preview worker run; requests made before are served then.
    void startPreviewGenerator();

    EffectPreviewGenerator *previewWorker() const { return previewGenerator; }
    QListWidgetItem *hoveredTile() const { return hoveredItem; }
    double currentHoverPhase() const { return hoverPhase; }
    bool hoverAnimating() const;

    // Looks up the translation of a UI text; identity when empty.
    std::function<QString(const QString &)> translateText;

public slots:
    void onHoverTick();
    void onPreviewReady(const QString &payload, const QImage &img);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QString tr_(const char *text) const;
    void addCatalogueItem(const QString &name, const QString &payload, const QImage &picture = QImage());
    // The custom shaders of one "effects" folder; adds the heading once.
    void addCustomShaders(const QString &folder, bool &headingAdded);
    void addTransitionShaders(const QString &folder);
    // Ends the hover of the hovered tile, putting its resting frame back.
    void leaveHoveredTile();
    static bool isAnimated(const QListWidgetItem *item);

    EffectPreviewGenerator *previewGenerator = nullptr;
    QTimer *hoverTimer = nullptr;
    QListWidgetItem *hoveredItem = nullptr;
    double hoverPhase = 0.0;
};
