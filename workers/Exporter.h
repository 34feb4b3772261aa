#pragma once

// Renders the whole timeline, frame by frame, into one media file on its own
// thread: pictures from the export layers composited on the GPU (or on the
// processors when no OpenGL context can be made), the audio mixed in step,
// both handed to the `Encoder`. Works on a copy of the project taken when it
// is made, so the window may go on changing its own. Writes under a
// temporary name beside the target (making the target's folder when it is
// missing) and puts the file in place only when it was written whole; a
// failed or cancelled run leaves an earlier file of that name alone and
// nothing of its own. A device named as the target (such as /dev/null) is
// written as it is. Why a run failed (a medium that does not answer, a full
// disk, ...) is told in `failure`. Made per export and started once.

#include "engine/files/FfmpegInterrupt.h"
#include "model/TimelineModel.h"
#include "workers/ExportPace.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

class ExportEncodeStage;
class QOffscreenSurface;

class Exporter : public QThread
{
    Q_OBJECT

public:
    // Takes the copy of `model`; opens nothing. Must be made on the GUI thread.
    Exporter(const TimelineModel &model, const QString &outputPath, int width, int height, double fps, int bitrate,
             QObject *parent = nullptr);
    ~Exporter() override;

    // Stops after the frame in progress and leaves no file under the chosen
    // name (`wasCancelled` then tells). Once the last frame was handed over
    // it changes nothing. Ends the reads of media
    // under way at once, so a medium that does not answer holds nothing up
    // (the sound of the last frames may then be silent). Any thread.
    void requestCancel();
    // Ends the run as requestCancel does, within moments, for a program that
    // quits: the file keeps the frames the encoder has already given out,
    // under the chosen name; the pictures still waiting to be encoded and
    // those the encoder holds back are dropped, and an MP4's index stays at
    // the end. The file is whole and in place before the picture being
    // encoded is waited for and the encoder is freed (slow for large
    // pictures), so a deadline on quitting does not cut it. Any thread.
    void requestQuickEnd();
    // How long a read may wait for a medium to answer before the run fails.
    // Before start().
    void setAnswerLimit(std::chrono::milliseconds limit) { answerLimit = limit; }
    // Composites on the processors even where a context could be made.
    // Before start().
    void setSoftwareCompositing(bool force) { forceSoftware = force; }
    // Decodes the next frames' pictures, and readies the sources of the
    // clips about to start, while the current one is composed and encoded
    // (on by default; off decodes each frame's pictures in turn, when it is
    // composed). Before start().
    void setOverlapDecoding(bool overlap) { overlapDecoding = overlap; }
    // After the run: whether the pictures were composited on the GPU.
    bool usedGpu() const { return gpuUsed; }
    // After the run: the most audio readers its mix held open at once.
    int audioReadersPeak() const { return readersPeak; }
    // After the run (once `finished` came): what made it fail, for the user,
    // e.g. "clip.mp4 does not answer" or "the disk is full"; empty when it
    // did not fail or was cancelled.
    QString failure() const { return failureText; }
    // After the run: whether a cancel (or a quick end) stopped it before its
    // last frame.
    bool wasCancelled() const { return cancelledRun; }

    // Time spent per stage over the run, in nanoseconds: waiting for the
    // layers' pictures (all of their decoding when it does not overlap),
    // compositing them, converting the result for the encoder, encoding
    // pictures, mixing and encoding the sound (on a thread of its own) and
    // waiting for the encoding threads to take a picture.
    struct StageTimes
    {
        qint64 decode = 0;
        qint64 compose = 0;
        qint64 convert = 0;
        qint64 encode = 0;
        qint64 sound = 0;
        qint64 encodeWait = 0;
        qint64 frames = 0;
        qint64 asDecoded = 0; // frames handed to the encoder as they were decoded
        qint64 mixedAsDecoded = 0; // crossfade frames mixed from the pictures as they were decoded
        qint64 drawnAsPlanes = 0; // frames the software compositor drew as planes from planes
        ExportPace::Report pace; // each stage's work and waits, and what the encoder waited on
    };
    StageTimes stageTimes() const { return times; }

signals:
    void progressChanged(int percent);
    void finished(bool success);

protected:
    void run() override;

private:
    bool runExport(); // the whole export; false when it failed or was cancelled

    TimelineModel model;
    QString outputPath;
    int width;
    int height;
    double fps;
    int bitrate;
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> quickEndRequested{false};
    std::mutex stageMutex; // guards `stage`, the run's encoding threads while they run
    ExportEncodeStage *stage = nullptr;
    ff::Interrupt readCancel; // of every read of a medium by the run
    std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit;
    QString failureText;
    bool cancelledRun = false;
    bool forceSoftware = false;
    bool overlapDecoding = true;
    bool gpuUsed = false;
    int readersPeak = 0;
    StageTimes times;
    std::unique_ptr<QOffscreenSurface> surface;
};
