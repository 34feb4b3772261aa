#pragma once

// Follows the two end points of a line drawn on a clip's picture through a
// range of its medium with two CSRT trackers, forwards and backwards from the
// frame the line was drawn on, and reports how the line moved, turned and
// grew as smoothed, thinned samples. One job at a time on its own thread,
// started again for each job. Frames are analysed at 854x480, one every
// 1/30 s; at most one chunk of frames is held at once, whatever the range's
// length. It never reads the project model.

#include "workers/TrackedTransform.h"
#include "workers/WorkerThread.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

struct TrackingJob
{
    int clipId = -1;
    QString mediaPath;
    double start = 0.0;   // first source second of the range
    double end = 0.0;     // last source second of the range
    double refTime = 0.0; // source second of the frame the line was drawn on
    // The two features in canvas pixels of the clip's untransformed picture.
    QLineF line;
    // Where the medium's picture lies on the project canvas (fitted, centred);
    // the line and the results are measured there.
    QRectF canvasPicture;
    // The medium's picture size, which places it in the analysis frame.
    QSize mediaSize;
    int generation = 0;
    // Frames held at once while tracking backwards from the reference.
    int backwardChunk = 30;
};

class ObjectTracker : public WorkerThread
{
    Q_OBJECT

public:
    static constexpr int frameWidth = 854;
    static constexpr int frameHeight = 480;
    static constexpr double frameStep = 1.0 / 30.0;

    explicit ObjectTracker(QObject *parent = nullptr);
    ~ObjectTracker() override;

    // Stores the job and clears a stop request. Only while no job runs.
    void setJob(const TrackingJob &job);
    // Starts the stored job on the worker thread.
    void startJob();
    // Ends a running job early, without a result, and waits for its thread;
    // a read of the medium under way ends at once.
    void stopJob();

    enum class Outcome { Finished, Stopped, Failed };
    // Runs a job on the caller's thread: the results, or the failure's text.
    // Progress is reported through `progressUpdated`.
    Outcome track(const TrackingJob &job, TrackingResults &results, QString &error);

    // The picture's rectangle in the analysis frame, as the frame source
    // letterboxes it; the whole frame when the size is unknown.
    static QRectF analysisPicture(QSize mediaSize);
    // The frames a job holds at most at one time (test and bench figure).
    int peakHeldFrames() const { return peakHeld; }

signals:
    void progressUpdated(int percent);
    void trackingFinished(int clipId, QPointF initialCenter, TrackingResults results, int generation);
    void trackingError(QString message, int generation);

protected:
    void run() override;

private:
    TrackingJob job;
    int peakHeld = 0;
};
