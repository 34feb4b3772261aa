/*
 * Follows the two ends of a line through a clip's frames and turns their movement into offsets,
 * scale and rotation over time. setJob() comes before startJob(); run() then works on a copy of
 * the job and reports by signal. track() maps the line to analysis pixels, follows it forwards
 * from the frame it was drawn on, then backwards from that same frame, and smooths and thins the
 * samples of both passes together.
 */
#include "workers/ObjectTracker.h"

#include "engine/decoding/ClipFrameSource.h"
#include "workers/TrackingSeries.h"

#include <QByteArray>
#include <QFileInfo>

#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using TrackingSeries::Series;

cv::Rect toCv(const QRect &r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

// One end point of the line: a CSRT tracker that coasts on its last velocity,
// decaying, over frames where it loses the feature.
class PointFollower
{
public:
    // Makes a new tracker at every call, so the backward pass starts with nothing learned or
    // coasted in the forward one. False when no box can be placed around the point.
    bool start(const cv::Mat &frame, QPointF point)
    {
        const QRect box = TrackingSeries::makeTrackingRect(point, ObjectTracker::frameWidth,
                                                           ObjectTracker::frameHeight);
        if (box.isEmpty())
            return false;
        tracker = cv::TrackerCSRT::create(cv::TrackerCSRT::Params());
        tracker->init(frame, toCv(box));
        previous = point;
        velocity = QPointF();
        return true;
    }

    QPointF follow(const cv::Mat &frame)
    {
        cv::Rect box;
        if (tracker->update(frame, box)) {
            // Halved as floating point, so the centre of a box of odd size keeps its half pixel.
            const QPointF point(box.x + box.width / 2.0, box.y + box.height / 2.0);
            velocity = point - previous;
            previous = point;
        } else {
            // With a last velocity of 10 pixels, lost frames move the point by 10, 9.5, 9.03 and
            // so on, 200 pixels in all at most. When the feature is found again, the velocity is
            // measured from the coasted position.
            previous += velocity;
            velocity *= 0.95;
        }
        return previous;
    }

private:
    cv::Ptr<cv::TrackerCSRT> tracker;
    QPointF previous;
    QPointF velocity;
};

// Turns the two tracked points of a frame into a sample in canvas pixels.
struct LineMotion
{
    // The line on its reference frame, in analysis pixels, which the later frames are measured
    // against. `length0` is a divisor and must not be zero.
    QPointF mid0;
    double angle0 = 0.0;
    double length0 = 1.0;
    double toCanvasX = 1.0;
    double toCanvasY = 1.0;

    // A line from (100, 100) to (200, 100) that is now from (110, 100) to (110, 300) has its
    // middle moved by (-40, 100) before the canvas factors, a scale of 2 and a rotation of 90
    // degrees.
    TrackedTransform at(QPointF q1, QPointF q2) const
    {
        TrackedTransform t;
        const QPointF mid = (q1 + q2) / 2.0;
        t.x = (mid.x() - mid0.x()) * toCanvasX;
        t.y = (mid.y() - mid0.y()) * toCanvasY;
        t.scale = std::hypot(q2.x() - q1.x(), q2.y() - q1.y()) / length0;
        double a = std::atan2(q2.y() - q1.y(), q2.x() - q1.x()) - angle0;
        // Takes the short way round: from 170 to -170 degrees the difference is -340, which
        // becomes 20. Turns are not counted up, so 190 degrees reads as -170.
        while (a > M_PI)
            a -= 2.0 * M_PI;
        while (a < -M_PI)
            a += 2.0 * M_PI;
        t.rotation = a * 180.0 / M_PI;
        return t;
    }
};

// The job's analysis frames, decoded on demand at 854x480 as BGR.
class AnalysisFrames
{
public:
    // Keeps a reference to the job and hands on the address of `cancel`, so both must outlive this
    // object.
    AnalysisFrames(const TrackingJob &job, const ff::Interrupt &cancel)
        : job(job)
    {
        source.setReadCancel(&cancel);
    }
    bool open() { return source.open(job.mediaPath, false, false, 0.0); }
    // The medium did not answer in time.
    bool stalled() const { return source.stalled(); }

    double timeOf(int index) const { return job.start + index * ObjectTracker::frameStep; }

    // Decodes the frame into `bgr`, whose pixels are reused when no other
    // matrix shares them; false when the frame source cannot deliver it.
    bool frame(int index, cv::Mat &bgr)
    {
        int stride = 0;
        if (!source.getFrame(timeOf(index), buffer, ObjectTracker::frameWidth, ObjectTracker::frameHeight, stride))
            return false;
        // Only wraps the bytes of `buffer`; the conversion below copies them out before the next
        // frame is decoded into it.
        const cv::Mat rgba(ObjectTracker::frameHeight, ObjectTracker::frameWidth, CV_8UC4, buffer.data());
        if (bgr.u && bgr.u->refcount > 1)
            bgr.release();
        cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
        return true;
    }

private:
    const TrackingJob &job;
    ClipFrameSource source;
    QByteArray buffer;
};

// The map iterates by key, so the series comes out in time order, as the search in valueAt()
// needs.
Series seriesOf(const TrackingResults &raw, double TrackedTransform::*field)
{
    Series out;
    out.reserve(size_t(raw.size()));
    for (auto it = raw.cbegin(); it != raw.cend(); ++it)
        out.emplace_back(it.key(), it.value().*field);
    return out;
}

// The value at `time` of a series in time order (found by halving).
double valueAt(const Series &series, double time, double fallback)
{
    // Starting a little before `time` finds a point whose time differs from it by rounding alone.
    const auto found = std::lower_bound(series.begin(), series.end(), time - 0.0001,
                                        [](const auto &point, double t) { return point.first < t; });
    return found != series.end() && std::abs(found->first - time) <= 0.0001 ? found->second : fallback;
}

// Smooths each channel, thins it, and keeps every time that survives in any
// channel with the smoothed values of all four there.
TrackingResults smoothAndThin(const TrackingResults &raw)
{
    struct Channel
    {
        double TrackedTransform::*field;
        double epsilon;
        double fallback;
    };
    // The tolerance for thinning is in the channel's own unit: a canvas pixel, a tenth of a
    // degree, a hundredth of scale. The last number is the value that means no change.
    const std::array<Channel, 4> channels{{{&TrackedTransform::x, 1.0, 0.0},
                                           {&TrackedTransform::y, 1.0, 0.0},
                                           {&TrackedTransform::rotation, 0.1, 0.0},
                                           {&TrackedTransform::scale, 0.01, 1.0}}};
    std::array<Series, 4> smoothed;
    // Serves as a sorted set of times. If only x keeps a point at 2.0 and only rotation one at
    // 3.0, both times are written with all four values.
    QMap<double, bool> kept;
    for (size_t c = 0; c < channels.size(); ++c) {
        smoothed[c] = TrackingSeries::smoothSeries(seriesOf(raw, channels[c].field), 5);
        for (const auto &point : TrackingSeries::simplifyPolyline(channels[c].epsilon, smoothed[c]))
            kept.insert(point.first, true);
    }
    TrackingResults out;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        TrackedTransform t;
        for (size_t c = 0; c < channels.size(); ++c)
            t.*(channels[c].field) = valueAt(smoothed[c], it.key(), channels[c].fallback);
        out.insert(it.key(), t);
    }
    return out;
}

} // namespace

ObjectTracker::ObjectTracker(QObject *parent)
    : WorkerThread(parent)
{
    // Lets the results travel in a queued signal from the worker's thread to a receiver on
    // another.
    qRegisterMetaType<TrackingResults>("TrackingResults");
}

ObjectTracker::~ObjectTracker()
{
    // The thread must end here, while the job and the run() it uses still exist.
    stopJob();
}

void ObjectTracker::setJob(const TrackingJob &newJob)
{
    // Written without a lock, while run() reads it as it starts, so call this with no run under
    // way.
    job = newJob;
    clearStopRequest(); // also makes the job's reads readable again
}

void ObjectTracker::startJob()
{
    startWorker();
}

void ObjectTracker::stopJob()
{
    // The stop cancels the job's reads too, after setting the flag, so a read
    // the cancel ends is seen as stopped, not failed.
    stopWorker();
}

QRectF ObjectTracker::analysisPicture(QSize mediaSize)
{
    const QSize frame(frameWidth, frameHeight);
    // A media size that is not known counts as filling the whole frame. Otherwise the bars are
    // split evenly: a picture 640 wide in the 854 starts at 107.
    const QSize picture = (mediaSize.width() > 0 && mediaSize.height() > 0)
                              ? ClipFrameSource::letterboxed(mediaSize, frame)
                              : frame;
    return {double((frameWidth - picture.width()) / 2), double((frameHeight - picture.height()) / 2),
            double(picture.width()), double(picture.height())};
}

// `results` is written only when the outcome is Finished, and `error` only when it is Failed.
ObjectTracker::Outcome ObjectTracker::track(const TrackingJob &job, TrackingResults &results, QString &error)
{
    peakHeld = 0;
    if (job.line.length() < 5.0) {
        error = QStringLiteral("A valid tracking line is required.");
        return Outcome::Failed;
    }
    AnalysisFrames frames(job, jobInterrupt());
    if (!frames.open()) {
        // A cancelled read fails like a broken one, so the stop is asked about before an error is
        // told.
        if (stopRequested())
            return Outcome::Stopped;
        error = frames.stalled() ? QStringLiteral("%1 does not answer.").arg(QFileInfo(job.mediaPath).fileName())
                                 : QStringLiteral("Failed to open media for tracking.");
        return Outcome::Failed;
    }
    if (job.end < job.start)
        return Outcome::Stopped;
    // Both ends count, hence the 1 added. The small term makes up for rounding: with a step of
    // 0.1, a span of 0.3 divides to just under 3 and would lose its last frame.
    const int count = int(std::floor((job.end - job.start) / frameStep + 1e-9)) + 1;
    int reference = std::clamp(int(std::floor((job.refTime - job.start) / frameStep)), 0, count - 1);
    // Picks the nearer frame: a time 2.7 steps in is first floored to 2, then moved to 3. A tie
    // stays with the earlier one.
    if (reference + 1 < count
        && std::abs(frames.timeOf(reference + 1) - job.refTime) < std::abs(frames.timeOf(reference) - job.refTime))
        ++reference;

    // Canvas pixels of the untransformed picture to analysis pixels and back.
    const QRectF canvas = job.canvasPicture.isValid() ? job.canvasPicture : QRectF(0, 0, 1920, 1080);
    const QRectF analysis = analysisPicture(job.mediaSize);
    // Analysis pixels per canvas pixel: a canvas 1920 wide shown 854 wide gives about 0.445, so x
    // = 960 lands on 427. A valid canvas rectangle is never empty, so neither division is by zero.
    const double sx = analysis.width() / canvas.width();
    const double sy = analysis.height() / canvas.height();
    const auto toAnalysis = [&](QPointF p) {
        return QPointF(analysis.left() + (p.x() - canvas.left()) * sx, analysis.top() + (p.y() - canvas.top()) * sy);
    };
    const QPointF p1 = toAnalysis(job.line.p1());
    const QPointF p2 = toAnalysis(job.line.p2());

    // Held until the end, as the backward pass starts from it again.
    cv::Mat referenceFrame;
    if (!frames.frame(reference, referenceFrame)) {
        if (stopRequested())
            return Outcome::Stopped;
        error = frames.stalled() ? QStringLiteral("%1 does not answer.").arg(QFileInfo(job.mediaPath).fileName())
                                 : QStringLiteral("Failed to decode the frame the line was drawn on.");
        return Outcome::Failed;
    }
    LineMotion motion;
    motion.mid0 = (p1 + p2) / 2.0;
    motion.angle0 = std::atan2(p2.y() - p1.y(), p2.x() - p1.x());
    // A short line on a large canvas may shrink below one analysis pixel; the floor keeps the
    // scale from dividing by almost nothing.
    motion.length0 = std::max(1.0, std::hypot(p2.x() - p1.x(), p2.y() - p1.y()));
    motion.toCanvasX = 1.0 / sx;
    motion.toCanvasY = 1.0 / sy;

    std::array<PointFollower, 2> followers;
    const auto startFollowers = [&] {
        return followers[0].start(referenceFrame, p1) && followers[1].start(referenceFrame, p2);
    };
    // OpenCV reports its errors by throwing, and an exception must not leave the thread's run().
    try {
        if (!startFollowers()) {
            error = QStringLiteral("The tracking line must lie on the picture.");
            return Outcome::Failed;
        }
        TrackingResults raw;
        raw.insert(frames.timeOf(reference), TrackedTransform());
        // The reference frame is not tracked, so five frames make four steps of 25 percent. `done`
        // runs on through both passes.
        const int total = std::max(1, count - 1);
        int done = 0;
        int lastPercent = -1;
        const auto step = [&](int index, const cv::Mat &frame) {
            raw.insert(frames.timeOf(index), motion.at(followers[0].follow(frame), followers[1].follow(frame)));
            const int percent = int(100.0 * ++done / total);
            if (percent != lastPercent)
                emit progressUpdated(lastPercent = percent);
        };

        // Forwards while decoding: two frames held.
        peakHeld = 1;
        cv::Mat frame;
        for (int i = reference + 1; i < count && !stopRequested(); ++i) {
            // A frame that cannot be decoded ends only this direction: the samples so far are kept
            // and the backward pass still runs.
            if (!frames.frame(i, frame))
                break;
            peakHeld = 2;
            step(i, frame);
        }
        // Backwards in chunks, each decoded forwards and tracked in reverse.
        if (reference > 0 && !stopRequested() && startFollowers()) {
            // With the reference at 10 and chunks of 4, the frames go in as 6 to 9, 2 to 5 and 0
            // to 1, each chunk followed from its last frame to its first. A larger chunk holds
            // more pictures in memory.
            const int chunk = std::max(1, job.backwardChunk);
            std::vector<cv::Mat> held(size_t(std::min(chunk, reference)));
            for (int last = reference - 1; last >= 0 && !stopRequested(); last -= chunk) {
                const int first = std::max(0, last - chunk + 1);
                std::vector<bool> decoded;
                // Where decoding failed, `held` may still have a picture of the chunk before, so
                // `decoded` must be asked before a picture is used.
                for (int i = first; i <= last; ++i)
                    decoded.push_back(frames.frame(i, held[size_t(i - first)]));
                // The one added is the reference frame.
                peakHeld = std::max(peakHeld, int(decoded.size()) + 1);
                bool complete = true;
                for (int i = last; i >= first && !stopRequested(); --i) {
                    if (!decoded[size_t(i - first)]) {
                        // Earlier frames would have to be followed across the gap, so the whole
                        // backward pass ends here, with its samples so far kept.
                        complete = false;
                        break;
                    }
                    step(i, held[size_t(i - first)]);
                }
                if (!complete)
                    break;
            }
        }
        // A stop throws away the samples already gathered; no partial result is given out.
        if (stopRequested())
            return Outcome::Stopped;
        results = smoothAndThin(raw);
    } catch (const cv::Exception &e) {
        error = QStringLiteral("Tracking failed: %1").arg(QString::fromUtf8(e.what()));
        return Outcome::Failed;
    }
    return Outcome::Finished;
}

void ObjectTracker::run()
{
    const TrackingJob current = job;
    TrackingResults results;
    QString error;
    switch (track(current, results, error)) {
    case Outcome::Finished:
        emit trackingFinished(current.clipId, current.line.center(), results, current.generation);
        break;
    case Outcome::Failed:
        emit trackingError(error, current.generation);
        break;
    // Neither signal is sent after a stop, so a caller must not wait for one.
    case Outcome::Stopped:
        break;
    }
}
