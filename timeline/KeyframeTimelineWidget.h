#pragma once

// The keyframe lanes of one clip: a row of diamonds per keyframeable value on
// a clip-local time axis with its own ruler, zoom and scroll. Keys are
// selected by click, Shift-click and rubber band, dragged in time, copied,
// cut, pasted and deleted; the ruler moves the playhead with snapping to key
// times. It never pushes undo commands: each finished edit puts the model back
// and is reported as a whole-clip pair through `clipStateModified`, which the
// host records. Lanes a host puts on one row (values that share one field or
// one key button) show one diamond per time, and every edit of it takes all
// their keys of that time along. It owns neither the model nor the clip. A key drag writes its
// clip from the press snapshot on every move; when anything else changes that
// clip meanwhile, the drag ends there without writing or reporting.
//
// Split by concern: KeyframeTimelineWidget.cpp (state, view, zoom, scroll),
// KeyframeTimelineWidgetPaint.cpp, KeyframeTimelineWidgetMouse.cpp (press,
// drags, rubber band, hover) and KeyframeTimelineWidgetClipboard.cpp; lane
// geometry lives in KeyframeLanes, the key edits in KeyframeEdits.

#include "model/Clip.h"
#include "timeline/KeyframeClipboardEntry.h"
#include "timeline/KeyframeEdits.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <vector>

class AnimatableProperty;
class QPainter;
class TimelineModel;

class KeyframeTimelineWidget : public QWidget
{
    Q_OBJECT

public:
    using KeyRef = KeyframeEdits::KeyRef;
    using KeySelection = KeyframeEdits::KeySelection;

    explicit KeyframeTimelineWidget(QWidget *parent = nullptr);

    void setModel(TimelineModel *newModel);
    // Shows another clip (-1 = none) and clears the key selection; the
    // clipboard stays. A key drag in progress ends: its clip is put back as
    // it was at the press and nothing is reported.
    void setTargetClip(int clipId);
    // The global playhead time in seconds.
    void setPlayheadTime(double t);
    // Whether Scale X and Scale Y keys of one time are dragged together.
    void setUniformScale(bool on);

    // The keyboard commands, called by the host's Copy, Cut, Paste and Delete
    // while this widget has the focus. Each edit is one `clipStateModified`.
    void copySelectedKeyframes();
    void cutSelectedKeyframes();
    void deleteSelectedKeyframes();
    void pasteKeyframes();

    // Lane helpers (see KeyframeLanes): lane count, the value a lane names
    // inside the clip (null for an empty slot or out of range), its label
    // and its centre y.
    static int laneCount(const Clip *clip);
    static AnimatableProperty *propertyForLane(Clip *clip, int lane);
    static const AnimatableProperty *propertyForLane(const Clip *clip, int lane);
    static QString laneName(const Clip *clip, int lane);
    static int laneY(const Clip *clip, int lane);

    // Read-outs of the view and edit state.
    int targetClip() const { return targetClipId; }
    double playhead() const { return playheadTime; }
    double zoom() const { return pixelsPerSecond; }
    double scroll() const { return scrollOffset; }
    bool isUniformScale() const { return uniformScale; }
    const KeySelection &selection() const { return selectedKeys; }
    const std::vector<KeyframeClipboardEntry> &clipboard() const { return keyClipboard; }
    // True from a press on a key until its release: the only gesture that
    // writes the model while it runs. The host holds back its edit commands
    // meanwhile; `dragInProgressChanged` reports the changes.
    bool isDraggingKeys() const { return draggingKeys; }
    bool isDraggingPlayhead() const { return draggingPlayhead; }
    bool isRubberBandActive() const { return rubberBandActive; }

    // Pixel columns of clip-local times and back.
    double timeToX(double localTime) const { return localTime * pixelsPerSecond - scrollOffset; }
    double xToTime(double x) const { return (x + scrollOffset) / pixelsPerSecond; }

    // Playhead drags snap to key times; written directly by the hosts.
    bool snapEnabled = true;

    // Where a host puts the lanes: the centre y of a lane of the shown clip,
    // negative for a lane it does not show. Unset, every lane sits on the
    // fixed rows of laneY and the widget grows to hold them; set, the host
    // also keeps the widget's height.
    std::function<int(const Clip &clip, int lane)> laneCenters;
    // The centre y painting and hit tests use: laneCenters when set, laneY
    // otherwise.
    int laneCenter(const Clip &clip, int lane) const;
    // `keys` with the keys of the same times on the lanes sharing their
    // rows (animated values only): what a press, copy or delete acts on.
    KeySelection withRowMates(const Clip &clip, const KeySelection &keys) const;

signals:
    void seekRequested(double globalTime, bool fastSeek);
    void clipStateModified(const Clip &before, const Clip &after);
    void dragInProgressChanged(bool dragging);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    // Paints one lane's keys (nothing when the value is not animated).
    void drawKeyframeDiamond(QPainter &painter, const Clip &clip, const AnimatableProperty &property, int lane) const;

private:
    // The shown clip: the first with `targetClipId`, or null.
    Clip *targetClipPtr() const;
    // The clip a key drag works on (the one it started on), or null.
    Clip *dragClipPtr() const;
    // The same clip while it still holds what the drag last wrote; null once
    // it is gone or something else (an undo, another edit) changed it.
    Clip *ownedDragClipPtr();
    void setDraggingKeys(bool on);
    // The key under a point: lanes within `laneReach` pixels of the centre,
    // keys within 6 pixels; only animated values count.
    bool keyAt(const Clip &clip, QPoint pos, int laneReach, KeyRef &hit) const;
    double playheadTarget(const Clip &clip, int x, Qt::KeyboardModifiers mods) const;
    void moveDraggedKeys(double x);
    void endKeyDrag(double x);
    void cancelKeyDrag();
    void selectInRubberBand(const Clip &clip);
    void showKeyTooltip(const Clip &clip, QPoint pos, QPoint globalPos);
    // Reports an edit made on the model's clip: the model is put back to
    // `before` first.
    void reportEdit(Clip &clip, const Clip &before);

    void paintRuler(QPainter &p);
    void paintPlayhead(QPainter &p, const Clip &clip);

    TimelineModel *model = nullptr;
    int targetClipId = -1;
    double playheadTime = 0.0;
    double pixelsPerSecond = 50.0;
    double scrollOffset = 0.0;
    int rulerHeight = 25;
    bool uniformScale = true;
    KeySelection selectedKeys;
    bool draggingKeys = false;
    double dragStartTime = 0.0;
    Clip dragStartClip;
    Clip dragWrittenClip;
    bool rubberBandActive = false;
    QPoint rubberBandStart;
    QPoint rubberBandEnd;
    bool draggingPlayhead = false;
    std::vector<KeyframeClipboardEntry> keyClipboard;
};
