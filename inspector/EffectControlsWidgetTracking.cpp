// The tracking controls (which components a tracking run records, the
// tracking box, the tracked action, the manual pivot tool) and auto-fill of
// black bars: the extra scale that makes the picture cover the canvas,
// sampled frame by frame over the clip and stored as thinned keys.

#include "inspector/EffectControlsWidget.h"

#include "model/ClipStateCommands.h"
#include "model/TimelineModel.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTransform>
#include <QUndoStack>

#include <cmath>

// Records nothing itself: it puts the button and the bar into their waiting state, then hands the
// clip id and the three component choices to whoever runs the tracking.
void EffectControlsWidget::onTrackBtnClicked()
{
    if (!findTargetClip())
        return;
    startTrackingButton->setEnabled(false);
    startTrackingButton->setText(QStringLiteral("Draw a line on the object..."));
    trackingProgress->setValue(0);
    trackingProgress->show();
    emit startTrackingRequested(targetClipId, trackPosCheck->isChecked(), trackRotCheck->isChecked(),
                                trackScaleCheck->isChecked());
}

// Goes through the progress handler with 100 instead of resetting the button and the bar here.
void EffectControlsWidget::onTrackingAbandoned()
{
    setTrackingProgress(100);
}

void EffectControlsWidget::onShowTrackingBoxToggled(bool checked)
{
    pushTargetChange(
        [checked](Clip &clip) {
            clip.tracker.showBox = checked;
            return true;
        },
        AfterPush::Refresh);
}

// The edit reports a change without comparing the old action with the new one.
void EffectControlsWidget::onTrackingActionChanged(int index)
{
    pushTargetChange(
        [index](Clip &clip) {
            clip.tracker.action = index;
            return true;
        },
        AfterPush::Refresh);
}

// Without a clip or an undo stack nothing can be stored, so the tool is told to switch off again.
void EffectControlsWidget::onTrackingEnabledToggled(bool checked)
{
    const Clip *clip = findTargetClip();
    if (!clip || !undoStack) {
        emit manualTrackToggled(false);
        return;
    }
    // Only a real change becomes an undo step. Switching on also marks both offsets as animated;
    // switching off leaves those flags as they are.
    if (checked != clip->tracker.enabled) {
        Clip copy = *clip;
        copy.tracker.enabled = checked;
        if (checked) {
            copy.tracker.offsetX.animated = true;
            copy.tracker.offsetY.animated = true;
        }
        undoStack->push(new ChangeClipStateCommand(model, clip->id, *clip, copy));
    }
    emit manualTrackToggled(checked);
    refresh();
    emit clipUpdated();
}

namespace {

// One moment of the clip: its own placement, then the tracked pose. The defaults of the tracked
// part are neutral, so a sample taken with the tracker off is placed by the clip's values alone.
struct FillSample
{
    double posX = 0, posY = 0, sx = 1, sy = 1, r = 0;
    double tX = 0, tY = 0, tS = 1, tR = 0;
    int action = 0;
};

// Whether the picture, fitted into L x M and placed by the sample with the
// extra factor k, covers the whole W x H canvas.
bool covers(const FillSample &s, double k, double W, double H, double L, double M)
{
    // Maps the square from -1 to 1 onto the placed picture. The canvas is covered when its four
    // corners, taken back through the inverse, all land in that square; corners are enough because
    // the mapping is affine and both shapes are convex.
    QTransform transform;
    transform.translate(W / 2 + s.posX, H / 2 + s.posY);
    // Action 0 adds the offset before the rotation and takes it off after, so the picture turns
    // about the tracked point. Otherwise it is only taken off, which brings that point to the
    // clip's position.
    if (s.action == 0)
        transform.translate(s.tX * s.sx * k, s.tY * s.sy * k);
    // Action 1 counters the tracked motion: the rotation is subtracted and the scale divided out,
    // so tS = 2 halves the picture.
    transform.rotate(s.action == 1 ? s.r - s.tR : s.r + s.tR);
    transform.translate(-s.tX * s.sx * k, -s.tY * s.sy * k);
    const double d = s.action == 1 ? s.tS : 1.0;
    transform.scale(L / 2 * s.sx * k / d, M / 2 * s.sy * k / d);
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    if (!invertible)
        return false;
    const QPointF corners[] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
    for (const QPointF &corner : corners) {
        const QPointF p = inverse.map(corner);
        if (std::abs(p.x()) > 1.0001 || std::abs(p.y()) > 1.0001)
            return false;
    }
    return true;
}

// Halves the range 1 to 50 twenty times, down to a width of about 0.00005, and returns the upper
// end with 0.5 percent added. The result is not below 1, so the picture is not shrunk; if no tried
// factor covers, it is 50.25. The search relies on larger factors covering once a smaller one
// does.
double coverFactor(const FillSample &s, double W, double H, double L, double M)
{
    if (covers(s, 1.0, W, H, L, M))
        return 1.0;
    double lo = 1.0;
    double hi = 50.0;
    for (int i = 0; i < 20; ++i) {
        const double mid = (lo + hi) / 2;
        (covers(s, mid, W, H, L, M) ? hi : lo) = mid;
    }
    return hi * 1.005;
}

} // namespace

// Walks the keys in time order and drops those close to the line from the last kept key to the
// next sample. The first and last keys stay, so the covered time span is unchanged.
QMap<double, double> EffectControlsWidget::simplifyKeyframes(const QMap<double, double> &keys, double tolerance)
{
    if (keys.size() <= 2)
        return keys;
    const QList<double> times = keys.keys();
    QMap<double, double> kept;
    kept.insert(times.first(), keys.first());
    double anchorT = times.first();
    double anchorV = keys.first();
    for (qsizetype i = 1; i + 1 < times.size(); ++i) {
        const double t = times[i];
        const double v = keys.value(t);
        const double nextT = times[i + 1];
        const double nextV = keys.value(nextT);
        const double line = nextT == anchorT ? anchorV : anchorV + (nextV - anchorV) * (t - anchorT) / (nextT - anchorT);
        // The test is stricter above the line, since dropping such a key would lower the scale and
        // could bare an edge. With tolerance 0.005 and a line value of 1.1, 1.101 is kept while
        // 1.097 is dropped.
        if (v - line > 0.0001 || std::abs(v - line) > tolerance) {
            kept.insert(t, v);
            anchorT = t;
            anchorV = v;
        }
    }
    kept.insert(times.last(), keys.last());
    return kept;
}

void EffectControlsWidget::onAutoScaleFill()
{
    const Clip *target = findTargetClip();
    if (!target)
        return;
    const double W = model->settings.width;
    const double H = model->settings.height;
    const double fps = model->settings.fps < 1 ? 30.0 : model->settings.fps;
    // Without a medium of known size the picture counts as canvas-sized.
    double w = W;
    double h = H;
    if (const MediaItem *medium = model->mediaById(target->mediaId); medium && medium->width >= 1 && medium->height >= 1) {
        w = medium->width;
        h = medium->height;
    }
    const double a = w / h;
    const double c = W / H;
    // The picture's size when fitted into the canvas: 1920 x 1080 in 1440 x 1080 gives 1440 x 810,
    // which needs a factor of 1.333, stored as about 1.34.
    const double L = a > c + 0.001 ? W : a < c - 0.001 ? a * H : W;
    const double M = a > c + 0.001 ? W / a : H;

    // The edit captures locals by reference, so it has to run before this method returns.
    pushTargetChange(
        [&](Clip &clip) {
            QMap<double, double> samples;
            const int n = int(std::ceil(clip.duration * fps));
            // The tracked values take part only while the tracker is on, as
            // the preview and the export apply them.
            const ClipTracker &tracker = clip.tracker;
            for (int i = 0; i <= n; ++i) {
                // The frame count is rounded up and the last time clamped to the clip's end: 1.01
                // s at 30 fps gives 31 steps, the last at 1.01 instead of 1.033.
                const double t = std::min(i / fps, clip.duration);
                FillSample s{clip.posX.valueAt(t), clip.posY.valueAt(t), clip.scaleX.valueAt(t),
                             clip.scaleY.valueAt(t), clip.rotation.valueAt(t)};
                if (tracker.enabled) {
                    const ClipTracker::Pose pose = clip.trackerPoseAt(t);
                    s.tX = pose.offsetX;
                    s.tY = pose.offsetY;
                    s.tS = pose.scale;
                    s.tR = pose.rotation;
                    s.action = tracker.action;
                }
                samples.insert(t, coverFactor(s, W, H, L, M));
            }
            // The old autoScale is not part of the samples, so running this again replaces the
            // keys without compounding them.
            clip.autoScale.animated = true;
            clip.autoScale.keyframes = simplifyKeyframes(samples, 0.005);
            return true;
        },
        AfterPush::Refresh);
}

// Replaces the whole property, so the sampled keys go along with the value.
void EffectControlsWidget::onClearAutoScale()
{
    pushTargetChange(
        [](Clip &clip) {
            clip.autoScale = AnimatableProperty(1.0);
            return true;
        },
        AfterPush::Refresh);
}
