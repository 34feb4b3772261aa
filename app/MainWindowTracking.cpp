// Object tracking from the main window: the line the user draws on the
// preview becomes a job of the object tracker, its samples become the clip's
// tracker keys in one undo step, and manual tracking switches the tracker
// point on the preview. A line asked for and not drawn is given up on New,
// Open, Escape or when its clip goes, and the inspector gets its start
// button back. The inspector is reached through the window's signals and
// reaches the window through the slots here.

#include "app/MainWindow.h"

#include "app/CanvasGeometry.h"
#include "playback/ClipTiming.h"
#include "app/shell/DialogSeam.h"
#include "app/shell/Localization.h"
#include "inspector/EffectControlsWidget.h"
#include "model/ClipStateCommands.h"
#include "preview/VideoWidget.h"
#include "workers/ObjectTracker.h"

#include <QKeyEvent>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

void MainWindow::createObjectTracker()
{
    objectTracker = new ObjectTracker(this);
    connect(objectTracker, &ObjectTracker::progressUpdated, this, &MainWindow::onTrackingProgress);
    connect(objectTracker, &ObjectTracker::trackingFinished, this, &MainWindow::onTrackingFinished);
    connect(objectTracker, &ObjectTracker::trackingError, this, &MainWindow::onTrackingError);
}

namespace {

// Leaves the preview's line mode when a line was asked for and not drawn,
// and gives the inspector its start button back.
void abandonTrackingLine(VideoWidget *preview, EffectControlsWidget *inspector)
{
    if (!preview->manualTrackMode)
        return;
    preview->manualTrackMode = false;
    preview->trackLineDragging = false;
    preview->trackLineStart = preview->trackLineEnd = QPointF();
    preview->update();
    inspector->onTrackingAbandoned();
}

// Escape pressed on the preview gives up the line asked for; the key goes
// on to the window as before.
class EscapeAbandonsLine : public QObject
{
public:
    EscapeAbandonsLine(VideoWidget *preview, EffectControlsWidget *inspector)
        : QObject(preview)
        , preview(preview)
        , inspector(inspector)
    {
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            abandonTrackingLine(preview, inspector);
        return false;
    }

private:
    VideoWidget *preview;
    EffectControlsWidget *inspector;
};

} // namespace

void MainWindow::connectPreviewEditing()
{
    videoWidget->setOverlayPainter([this](QPainter &painter) { paintPreviewOverlay(painter); });
    connect(videoWidget, &VideoWidget::trackingLineComplete, this, &MainWindow::onTrackingLineSelected);
    videoWidget->installEventFilter(new EscapeAbandonsLine(videoWidget, effectControls));
    // A line asked for on a clip that an edit (or its undo) took away.
    connect(undoStack, &QUndoStack::indexChanged, this, [this] {
        if (videoWidget->manualTrackMode && !model.clipById(videoWidget->trackClipId))
            abandonTrackingLine(videoWidget, effectControls);
    });
}

void MainWindow::stopTracking()
{
    // A line asked for belongs to the old project.
    abandonTrackingLine(videoWidget, effectControls);
    if (objectTracker && objectTracker->isRunning()) {
        objectTracker->stopJob();
        emit trackingProgressChanged(100);
    }
}

void MainWindow::onStartTrackingRequested(int clipId, bool position, bool rotation, bool scale)
{
    trackPos = position;
    trackRot = rotation;
    trackScale = scale;
    videoWidget->manualTrackMode = true;
    videoWidget->trackClipId = clipId;
    videoWidget->trackLineStart = videoWidget->trackLineEnd = QPointF();
    videoWidget->update();
}

std::optional<TrackingJob> MainWindow::trackingJobFor(int clipId, const QLineF &line) const
{
    const Clip *clip = model.clipById(clipId);
    const MediaItem *media = clip ? model.mediaById(clip->mediaId) : nullptr;
    if (!media)
        return std::nullopt;
    const double t = playhead - clip->start;
    if (t < 0.0 || t >= clip->duration)
        return std::nullopt;
    const double W = model.settings.width, H = model.settings.height;
    const auto nonZero = [](double v) { return std::abs(v) < 0.001 ? 1.0 : v; };
    // The clip's own scale with its automatic fit: both scale the picture.
    const double autoScale = clip->autoScale.valueAt(t);
    const double sx = nonZero(clip->scaleX.valueAt(t) * autoScale);
    const double sy = nonZero(clip->scaleY.valueAt(t) * autoScale);
    const QPointF centre(W / 2.0 + clip->posX.valueAt(t), H / 2.0 + clip->posY.valueAt(t));
    const double rotation = clip->rotation.valueAt(t);
    const auto untransformed = [&](QPointF p) {
        const QPointF local = rotatedBy(p - centre, -rotation);
        return QPointF(local.x() / sx + W / 2.0, local.y() / sy + H / 2.0);
    };
    // Source seconds per clip second, signed: a reversed clip plays its
    // range backwards from its in-point.
    const double rate = PlaybackClips::effectiveSpeed(clip->speed);
    const double otherEnd = clip->sourceIn + rate * clip->duration;

    TrackingJob job;
    job.clipId = clipId;
    job.mediaPath = media->path;
    job.start = std::min(clip->sourceIn, otherEnd);
    job.end = std::max(clip->sourceIn, otherEnd);
    job.refTime = clip->sourceIn + rate * t;
    job.line = QLineF(untransformed(line.p1()), untransformed(line.p2()));
    const QSizeF fitted = CanvasGeometry::fittedFrame(media, W, H);
    job.canvasPicture = QRectF(QPointF((W - fitted.width()) / 2.0, (H - fitted.height()) / 2.0), fitted);
    job.mediaSize = QSize(media->width, media->height);
    job.generation = projectGeneration;
    return job;
}

void MainWindow::onTrackingLineSelected(int clipId, QLineF line)
{
    // A refused request ends like a failed one: the inspector gets its
    // start button back.
    if (!objectTracker || objectTracker->isRunning()) {
        emit trackingProgressChanged(100);
        return;
    }
    const std::optional<TrackingJob> job = trackingJobFor(clipId, line);
    if (!job) {
        emit trackingProgressChanged(100);
        return;
    }
    const Clip *clip = model.clipById(clipId);
    trackingRate = PlaybackClips::effectiveSpeed(clip->speed);
    objectTracker->setJob(*job);
    objectTracker->startJob();
}

void MainWindow::onTrackingProgress(int percent)
{
    emit trackingProgressChanged(percent);
}

void MainWindow::onTrackingError(const QString &message, int generation)
{
    if (generation != projectGeneration)
        return;
    emit trackingProgressChanged(100);
    Dialogs::warning(this, translateText(QStringLiteral("Error")), translateText(message));
}

void MainWindow::onTrackingFinished(int clipId, QPointF initialCenter, const TrackingResults &results,
                                    int generation)
{
    if (generation != projectGeneration)
        return;
    const Clip *clip = model.clipById(clipId);
    if (!clip || results.isEmpty())
        return;
    const Clip before = *clip;
    Clip after = before;
    ClipTracker &tracker = after.tracker;
    tracker.enabled = true;
    for (AnimatableProperty *property : {&tracker.offsetX, &tracker.offsetY, &tracker.scale, &tracker.rotation}) {
        property->animated = true;
        property->keyframes.clear();
    }
    const double W = model.settings.width, H = model.settings.height;
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        const double f = (it.key() - before.sourceIn) / trackingRate;
        if (f < -0.01 || f > before.duration + 0.01)
            continue;
        if (trackPos) {
            tracker.offsetX.keyframes.insert(f, initialCenter.x() - W / 2.0 + it.value().x);
            tracker.offsetY.keyframes.insert(f, initialCenter.y() - H / 2.0 + it.value().y);
        }
        if (trackScale)
            tracker.scale.keyframes.insert(f, it.value().scale);
        if (trackRot)
            tracker.rotation.keyframes.insert(f, it.value().rotation);
    }
    undoStack->push(new LocalMaskEditCommand(&model, clipId, before, after));
    emit trackingProgressChanged(100);
    onSeek(playhead, false);
}

void MainWindow::toggleManualTrack()
{
    const auto first = std::find_if(model.clips.cbegin(), model.clips.cend(), [](const Clip &c) { return c.selected; });
    if (first == model.clips.cend())
        return;
    emit manualTrackModeRequested(!first->tracker.enabled);
}

void MainWindow::onManualTrackToggled(bool enabled)
{
    manualTrackingEnabled = enabled;
    if (enabled && canvasEditClipId == -1) {
        const auto first =
            std::find_if(model.clips.cbegin(), model.clips.cend(), [](const Clip &c) { return c.selected; });
        if (first != model.clips.cend())
            startCanvasEditing(*first);
    }
    videoWidget->update();
}
