/*
 * Generates a clip of a moving textured square, decodes it once, and registers three self-timed
 * cases: the whole ObjectTracker, a bare CSRT loop on the decoded frames, and the decoding alone.
 * Each case returns nanoseconds per frame and also updates shared records with its lowest page
 * faults, the two tracking cases their highest speed too. The closing note reads those records, so
 * it has to run after the cases. The job sets the sampling times for decodeFrames and
 * ObjectTracker alike.
 */
#include "bench/TrackingBench.h"

#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "engine/decoding/ClipFrameSource.h"
#include "workers/ObjectTracker.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr double seconds = 5.0;

// Minor page faults of the process so far: memory handed back to the system
// and touched again.
long minorFaults()
{
    // The counter covers all threads of the process and only grows, so callers subtract a reading
    // taken before their work.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The lowest page faults per frame seen for each road.
struct Faults
{
    // High starting values let the first run's figures win the minimum.
    double tracker = 1e300, bare = 1e300, decoding = 1e300;
};

// Both trackers follow the same two points, 120 canvas pixels either side of
// the square's centre at the first frame.
TrackingJob benchJob(const QString &path)
{
    TrackingJob job;
    job.clipId = 1;
    job.mediaPath = path;
    job.start = 0.0;
    // Stops 0.1 s before the clip's end, so no sample is asked for past the last frame.
    job.end = seconds - 0.1;
    job.refTime = 0.0;
    // The 120-pixel square starts at (100, 120) in the 640x360 clip, so its centre is (160, 180).
    // The canvas is three times as large, which gives (480, 540) and line ends at x 360 and 600.
    job.line = QLineF(480 - 120, 540, 480 + 120, 540);
    job.canvasPicture = QRectF(0, 0, 1920, 1080);
    job.mediaSize = QSize(640, 360);
    return job;
}

std::vector<cv::Mat> decodeFrames(const TrackingJob &job)
{
    ClipFrameSource source;
    std::vector<cv::Mat> frames;
    // An empty list stands for failure; the peer case checks for it.
    if (!source.open(job.mediaPath, false, false, 0.0))
        return frames;
    QByteArray buffer;
    // Each time is computed from the index instead of being summed up, so rounding errors do not
    // pile up.
    for (int i = 0; job.start + i * ObjectTracker::frameStep <= job.end; ++i) {
        int stride = 0;
        // The first frame that cannot be had ends the list; those before it are kept.
        if (!source.getFrame(job.start + i * ObjectTracker::frameStep, buffer, ObjectTracker::frameWidth,
                             ObjectTracker::frameHeight, stride))
            break;
        // Wraps the buffer without copying, so the conversion below must be done before the next
        // getFrame reuses it.
        const cv::Mat rgba(ObjectTracker::frameHeight, ObjectTracker::frameWidth, CV_8UC4, buffer.data());
        // Declared inside the loop on purpose: copies of a cv::Mat share pixels, so one Mat reused
        // for all frames would leave the whole list showing the last one.
        cv::Mat bgr;
        cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
        frames.push_back(bgr);
    }
    return frames;
}

} // namespace

void addTrackingBench(BenchRunner &runner)
{
    auto dir = std::make_shared<QTemporaryDir>();
    const QString path = dir->filePath(QStringLiteral("square.mp4"));
    QString error;
    // The brightness pattern gives the trackers detail to hold on to; both colour planes at 128
    // keep it grey.
    const QString texture = QStringLiteral("geq=lum='128+90*sin(X/4)*cos(Y/6)+30*sin((X+Y)/9)':cb=128:cr=128");
    // The square moves 30 pixels a second right and 10 down. After 5 s its corner is near (250,
    // 170), so it stays wholly inside the picture.
    if (!BenchMedia::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("color=c=0x3c3c3c:s=640x360:r=30:d=5,format=yuv420p"),
                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("color=c=black:s=120x120:r=30:d=5,format=yuv420p,") + texture,
                                QStringLiteral("-filter_complex"),
                                QStringLiteral("[0][1]overlay=x='100+30*t':y='120+10*t':eval=frame"),
                                QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                path},
                               error)) {
        // Without a clip no case is registered, and the note tells the reason in the results.
        runner.note([error] { return QStringLiteral("tracking: no clip (%1)").arg(error); });
        return;
    }
    const TrackingJob job = benchJob(path);
    // Decoded here, outside the timers; the peer then tracks without paying for decoding.
    auto frames = std::make_shared<std::vector<cv::Mat>>(decodeFrames(job));
    const QString group = QStringLiteral("tracking, %1 frames at 854x480").arg(frames->size());
    // The first value belongs to ObjectTracker, the second to the bare loop; both start at 0
    // because the highest is kept.
    auto fps = std::make_shared<std::pair<double, double>>(0.0, 0.0);
    auto faults = std::make_shared<Faults>();

    // Holding the folder keeps the clip on disk until the case runs.
    runner.addSelfTimed(group, QStringLiteral("ObjectTracker (decoding included)"), [dir, job, frames, fps, faults](long) {
        ObjectTracker tracker;
        TrackingResults results;
        QString message;
        QElapsedTimer timer;
        const long faultsBefore = minorFaults();
        timer.start();
        tracker.track(job, results, message);
        // At least 1, so an empty frame list does not divide by zero.
        const double count = double(std::max<size_t>(1, frames->size()));
        const double perFrame = double(timer.nsecsElapsed()) / count;
        // 20 ms a frame is 2e7 ns, which gives 50 frames a second.
        fps->first = std::max(fps->first, 1e9 / perFrame);
        faults->tracker = std::min(faults->tracker, double(minorFaults() - faultsBefore) / count);
        return perFrame;
    }, 3);
    runner.addSelfTimed(group, QStringLiteral("peer: bare CSRT loop on decoded frames"), [frames, fps, faults](long) {
        // The loop needs a first frame to place its boxes on.
        if (frames->empty())
            return 0.0;
        // The same two 64-pixel boxes as the tracker's, on the first frame.
        const double k = 854.0 / 1920.0;
        std::vector<cv::Ptr<cv::TrackerCSRT>> trackers;
        for (double x : {360.0, 600.0}) {
            trackers.push_back(cv::TrackerCSRT::create(cv::TrackerCSRT::Params()));
            // The scale is 854/1920, about 0.445: x 360 becomes 160 and 600 becomes 266, so the
            // boxes' corners are (128, 208) and (234, 208) after truncation.
            trackers.back()->init(frames->front(), cv::Rect(int(x * k - 32), int(540 * k - 32), 64, 64));
        }
        // Started after init(), so setting up the trackers is not in the figure.
        QElapsedTimer timer;
        const long faultsBefore = minorFaults();
        timer.start();
        cv::Rect box;
        // Frame 0 has already served to initialise the trackers.
        for (size_t i = 1; i < frames->size(); ++i) {
            for (auto &tracker : trackers)
                tracker->update((*frames)[i], box);
        }
        const double perFrame = double(timer.nsecsElapsed()) / double(frames->size());
        fps->second = std::max(fps->second, 1e9 / perFrame);
        faults->bare = std::min(faults->bare, double(minorFaults() - faultsBefore) / double(frames->size()));
        return perFrame;
    }, 3);
    runner.addSelfTimed(group, QStringLiteral("decoding to 854x480 BGR alone"), [job, faults](long) {
        QElapsedTimer timer;
        const long faultsBefore = minorFaults();
        timer.start();
        const std::vector<cv::Mat> decoded = decodeFrames(job);
        const double count = double(std::max<size_t>(1, decoded.size()));
        faults->decoding = std::min(faults->decoding, double(minorFaults() - faultsBefore) / count);
        // Read before the decoded frames are destroyed, so releasing them is not timed.
        return double(timer.nsecsElapsed()) / count;
    }, 3);
    runner.note([fps, faults] {
        return QStringLiteral("tracking speed: ObjectTracker %1 frames/s, bare CSRT loop %2 frames/s\n"
                              "page faults per frame: ObjectTracker %3, bare CSRT loop %4, decoding alone %5")
            .arg(fps->first, 0, 'f', 1)
            .arg(fps->second, 0, 'f', 1)
            .arg(faults->tracker, 0, 'f', 0)
            .arg(faults->bare, 0, 'f', 0)
            .arg(faults->decoding, 0, 'f', 0);
    });
}
