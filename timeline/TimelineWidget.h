#pragma once

// The multi-track timeline: a time ruler, a column of track headers and one
// row per track, with the project's clips painted on the rows. It edits the
// model with the mouse (selection, moves, trims, rolls, rate stretches, fades,
// levels, transitions), accepts drops of media, effects, shaders, transitions
// and text presets, and records every finished edit as one undo step. It does
// not own the model or the undo stack, opens no dialog of its own (the preset
// name is asked through `askPresetName`) and never appends tracks on a drop.
// The wheel scrolls time, Ctrl+wheel zooms, and the rows scroll vertically
// with Shift+wheel, the middle button and the widget's own scroll bar; the
// horizontal scroll bar belongs to the host (`scrollSync`).
//
// The implementation is split by concern: TimelineWidget.cpp (view, zoom,
// scroll), TimelineWidgetPaint.cpp, TimelineWidgetPress.cpp (hover, press,
// selection, headers), TimelineWidgetMenu.cpp (context menu, deletion),
// TimelineWidgetDrag.cpp and TimelineWidgetDrop.cpp.

#include "model/Clip.h"
#include "timeline/ClipBodyCache.h"
#include "timeline/ClipRowIndex.h"
#include "timeline/DragMode.h"
#include "timeline/EdgeDrag.h"
#include "timeline/NarrowClipBands.h"
#include "timeline/TimelineGeometry.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

class QMenu;
class QPainter;
class QScrollBar;
class QUndoCommand;
class QUndoStack;
class TimelineModel;
struct MediaItem;

class TimelineWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TimelineWidget(QWidget *parent = nullptr);
    ~TimelineWidget() override;

    void setModel(TimelineModel *newModel);
    void setUndoStack(QUndoStack *stack);
    void setDuration(double seconds);
    void setPlayheadTime(double seconds);
    void setZoomLevel(int level);
    void setRippleMode(bool on);
    void setSeekingRange(int clipId, double from, double to);

    // A new or opened project in the same model object: forgets the painted
    // clip bodies, the selections kept by the widget and the hover state.
    void projectReset();
    // The clip list was changed outside the undo stack: re-index it.
    void clipsChanged();

    double xToTime(int x) const;
    TrackHit trackAtY(int y) const;
    TimelineGeometry geometry() const;
    // The ids of the clips shown: on a row in view, within the times in view,
    // in list order.
    std::vector<int> clipIdsInView();

    // The Delete command's first two steps; true when the widget took it.
    // During a drag both take the command and do nothing.
    bool deleteSelectedTransition();
    bool deleteSelectedGap();

    // True from a press that starts an edit until its release. The host
    // disables its clip-list actions (delete, split, reverse, paste, undo,
    // redo) meanwhile; `dragInProgressChanged` reports the changes.
    bool isDragging() const { return dragMode != DragMode::None; }

    // Read-outs of the view and selection state.
    int currentZoomLevel() const { return zoomLevel; }
    double playheadPosition() const { return playheadTime; }
    double durationSeconds() const { return duration; }
    bool isRippleMode() const { return rippleMode; }
    DragMode currentDragMode() const { return dragMode; }
    struct GapSelection
    {
        double start = -1.0;
        double end = -1.0;
        int trackType = 0;
        int trackIndex = 0;
    };
    GapSelection gapSelection() const { return {gapStart, gapEnd, gapTrackType, gapTrackIndex}; }
    int selectedTransitionClipId() const { return selectedTransitionClip; }
    bool selectedTransitionIsInTransition() const { return selectedTransitionIsIn; }
    int clipBodyCacheSize() const { return clipPixmapCache.size(); }

    // Written directly by the host (its snapping and auto-scroll controls).
    bool snapEnabled = true;
    bool autoScroll = true;
    // Looks up the translation of a UI text; identity when empty.
    std::function<QString(const QString &)> translateText;
    // Asks for a preset name ("Save Preset", "Preset Name:"); returns the
    // typed text, empty when cancelled. Without it no preset is saved.
    std::function<QString(QWidget *parent, const QString &title, const QString &label)> askPresetName;

public slots:
    void setHorizontalScroll(int value);
    void setVerticalScroll(int value);
    void toggleLinkSelection();

signals:
    void scrollSync(int value, int maximum, int pageStep);
    void externalFilesDropped(const QStringList &paths, double dropTime, int trackType, int trackIndex);
    void seekRequested(double seconds, bool fastSeek);
    void splitRequested();
    void deleteRequested();
    void liftDeleteRequested();
    void reverseRequested();
    void interpolationChanged(int clipId, int mode);
    void editCompleted();
    void trackPropertyChanged();
    void zoomChanged(int value);
    // The times or rows in view may have changed (a scroll, a zoom, a new
    // size or duration).
    void viewMoved();
    void clipsDropped();
    // A drop added a medium record to the model (a text preset's text);
    // records are no undo step, so the host counts this as a change.
    void mediaAdded(int mediaId);
    void selectionChanged();
    void presetSaved();
    // A drop left something out; for the host's status bar.
    void statusMessage(const QString &text, int timeoutMs);
    void dragInProgressChanged(bool dragging);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // --- view (TimelineWidget.cpp)
    void updateScrollRange();
    // The vertical bar's range, value, place and visibility from the rows
    // and the widget's height; it never sends the value back.
    void updateVerticalRange();
    void scrollVertically(double pixels);
    void onStackIndexChanged();
    // The row index for the current clip list, rebuilt when stale.
    const ClipRowIndex &rows();
    void invalidateRows();
    QString tr_(const QString &text) const;
    void setDragMode(DragMode mode);
    // Pushes a command of the widget's own (not a foreign change mid-drag).
    void pushCommand(QUndoCommand *command);

    // --- painting (TimelineWidgetPaint.cpp)
    void paintRows(QPainter &p, const TimelineGeometry &g);
    // A clip too narrow to draw on its own joins its row's band.
    void addToBand(const TimelineGeometry &g, const Clip &clip);
    void paintBands(QPainter &p, const TimelineGeometry &g);
    void paintTransitions(QPainter &p, const TimelineGeometry &g, const std::vector<int> &visible);
    void paintOverlaps(QPainter &p, const TimelineGeometry &g);
    void paintRuler(QPainter &p, const TimelineGeometry &g);
    void paintHeaders(QPainter &p, const TimelineGeometry &g);
    void drawClip(QPainter &p, const TimelineGeometry &g, const Clip &clip, int clipIndex, bool ghost);
    void drawClipBody(QPainter &p, const Clip &clip, const MediaItem *medium, QRect rect);
    void drawClipDetails(QPainter &p, const TimelineGeometry &g, const Clip &clip, const MediaItem *medium,
                         QRect rect);
    void drawClipBadge(QPainter &p, QPoint at, const QString &text);
    void drawTrackHeader(QPainter &p, int y, int width, int height, const QString &label, bool isVideo,
                         bool hidden, bool muted, double value);

    // --- hover, press and selection (TimelineWidgetPress.cpp)
    void hoverPass(QPoint pos);
    void resetHover();
    bool hitTestTransition(const Clip &clip, const ClipTransition &transition, double edgeTime, bool isIn,
                           int rowTop, QPoint pos);
    void pressHeader(QPoint pos);
    void pressRow(QMouseEvent *event, const TrackHit &row);
    void pressClipBody(QMouseEvent *event, int index);
    void pressEmptySpace(QMouseEvent *event, const TrackHit &row, double t);
    void startScrub(QMouseEvent *event);
    void startEdgeDrag(QMouseEvent *event, bool startEdge);
    void startRoll(QMouseEvent *event);
    void startTransitionResize(QMouseEvent *event);
    // The last clip in list order on the row whose span holds t, or -1.
    int clipAt(const TrackHit &row, double t);
    // The last clip in list order on the row that is drawn narrower than its
    // details and meets the pixel column x (whose left edge time may fall
    // between clips), a selected one before any other; or -1.
    int narrowClipInColumn(const TrackHit &row, int x);
    std::vector<int> rowCandidates(const TrackHit &row, double from, double to, bool descending);

public:
    void selectClip(int index, Qt::KeyboardModifiers modifiers);
    void clearSelection();
    std::vector<int> collectLinkedClips(int index, bool sameStart, bool sameEnd) const;

private:
    // --- context menu and deletion (TimelineWidgetMenu.cpp)
    void showContextMenu(QMouseEvent *event);
    void setClipInterpolation(int index, int mode);
    void onNearestFrameChosen(int index);
    void onOpticalFlowChosen(int index);
    void onAddVideoTrack();
    void onAddAudioTrack();
    void saveClipAsTextPreset(int index, const MediaItem &medium);

    // --- drag editing (TimelineWidgetDrag.cpp)
    bool snapOn(Qt::KeyboardModifiers modifiers) const;
    double snappedScrubTime(int x, Qt::KeyboardModifiers modifiers) const;
    void traceVelocity(int x);
    void moveEdge(QMouseEvent *event);
    void releaseEdge(QMouseEvent *event);
    void writeEdgeResult(const EdgeDragResult &result);
    void moveClips(QMouseEvent *event);
    void releaseMove();
    void restoreClipStarts();
    struct MoveRecord;
    // The clip of a move record while it still holds its place, else null.
    Clip *movedClip(const MoveRecord &record);
    void moveRubberBand(QMouseEvent *event);
    void releaseRubberBand(QMouseEvent *event);
    void moveFade(QMouseEvent *event);
    void releaseFade();
    void moveTransitionResize(QMouseEvent *event);
    void releaseTransitionResize();
    void moveClipLevel(QMouseEvent *event);
    void releaseClipLevel();
    void moveTrackLevel(QMouseEvent *event);
    void releaseTrackLevel();
    void finishDrag();
    // The clip at the drag's index when it is still the clip that was
    // pressed (same id), else null.
    Clip *draggedClip();

    // --- drops (TimelineWidgetDrop.cpp)
    double dropTime(QPoint pos, bool snap) const;
    void dropMediaIds(QDropEvent *event, const QString &argument);
    void dropEffect(QDropEvent *event, const QString &argument, bool isShader);
    void dropTransition(QDropEvent *event, const QString &argument, bool isShader);
    void dropPreset(QDropEvent *event, const QString &argument);
    // The clips a media-id payload makes at a time on a row; kinds without a
    // track are left out and reported through `missingKinds`. With `takeIds`
    // the clips get new clip and link ids from the model, or none is made
    // when the ids are used up.
    std::vector<Clip> clipsForMedia(const QString &argument, double time, const TrackHit &row, bool takeIds,
                                    QStringList *missingKinds, bool *idsUsedUp = nullptr);
    void reportMissingTracks(const QStringList &kinds);
    void reportIdsUsedUp();

    TimelineModel *model = nullptr;
    QUndoStack *undoStack = nullptr;

    // View state.
    double playheadTime = 0.0;
    double duration = 100.0;
    double pixelsPerSecond = 50.0;
    int zoomLevel = 50;
    double scrollX = 0.0;
    double scrollY = 0.0;
    bool panning = false;
    int panLastY = 0;
    bool rippleMode = true;
    std::map<int, std::pair<double, double>> seekingRanges;

    // The rows' scroll bar at the right edge, below the ruler; shown while
    // the rows do not fit (or the view is scrolled beyond them).
    QScrollBar *verticalBar = nullptr;

    QImage eyeOpenIcon, eyeClosedIcon, audioOnIcon, audioOffIcon;

    ClipBodyCache clipPixmapCache;
    NarrowClipBands narrowBands;
    std::vector<NarrowClipBands::Run> bandRuns;
    ClipRowIndex rowIndex;
    bool ownPush = false;

    // Hover state, rewritten by every hover pass (indices are list positions).
    int hoverTransitionClip = -1; // clip id
    bool hoverTransitionIsIn = false;
    bool hoverTransitionLeftEdge = false;
    bool hoverTransitionRightEdge = false;
    int hoverFadeClip = -1;
    bool hoverFadeIn = true;
    int hoverLevelClip = -1;
    bool hoverRoll = false;
    int rollLeftClip = -1;
    int rollRightClip = -1;
    bool hoverStartEdge = false;
    bool hoverEndEdge = false;
    int hoverEdgeClip = -1;

    // Selection state beyond the clips' own flags.
    int selectionAnchor = -1;
    int selectedTransitionClip = -1; // clip id
    bool selectedTransitionIsIn = false;
    double gapStart = -1.0;
    double gapEnd = -1.0;
    int gapTrackType = 0;
    int gapTrackIndex = 0;

    // Press and drag state.
    DragMode dragMode = DragMode::None;
    double pressTime = 0.0;
    double pressX = 0.0;
    double pressY = 0.0;
    int dragClipIndex = -1;
    int dragClipId = -1;
    bool collapseOnClick = false;
    bool movedOutOfDeadZone = false;
    bool edgeLeftPress = false; // an edge drag's cursor has left the column it was pressed in
    Clip dragOriginal;
    Clip prevNeighbourOriginal;
    Clip nextNeighbourOriginal;
    double transitionOriginalDuration = 1.0;
    bool transitionFromLeftEdge = false;
    double fadeOriginal = 0.0;
    int trackLevelType = 0;
    int trackLevelIndex = -1;
    double trackLevelOriginal = 1.0;
    EdgeDragSetup edge;
    struct MoveRecord
    {
        int index = -1;
        int clipId = -1;
        double start = 0.0;
        int trackIndex = 0;
    };
    std::vector<int> moveSet;
    std::vector<MoveRecord> moveRecords;
    double moveOffset = 0.0;
    QPoint bandStart;
    QPoint bandEnd;
    std::vector<bool> bandPriorSelection;
    qint64 velocityLastTime = 0;
    double velocityLastX = 0.0;

    // Drop feedback.
    std::vector<Clip> dropPreviewClips;
    double dropTransitionTime = -1.0;
};
