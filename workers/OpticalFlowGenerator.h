#pragma once

// Renders motion-interpolated versions of slowed clips with the external
// `ffmpeg` program: the clip's source range is read, its timestamps restart at
// 0 and the motion-compensated interpolation filter makes the wanted frame
// rate for the whole range, its last picture held to the end, written as
// H.264 without sound into a new file of the temporary folder. An interlaced
// source is deinterlaced first, as every picture entering the program is. The preview
// and the export then read that file in place of the source. One job at a
// time. A stop, or `cancelAll`, ends the running ffmpeg
// (terminated, then killed when it lingers) and removes its partial file, as
// does a failed render; finished renders are never deleted here.

#include "workers/QueueWorker.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

struct OpticalFlowJob
{
    int clipId = -1;
    QString path;          // media file of the clip
    double start = 0;      // first source second of the range
    double duration = 0;   // length of the range in source seconds
    double fps = 0;        // frame rate of the render
    int generation = 0;
    int batch = 0;         // cancelAll calls before the request
    // The field an interlaced source shows first, as libavfilter's bwdif
    // takes it: its pictures are made progressive first, by the rule of the
    // preview's pictures (engine/decoding/Deinterlacer.h). "auto" where its
    // codec flags each frame: the frames flagged interlaced are, each by its
    // own order. "tff" or "bff" where its codec flags none and its stream
    // names that order: every frame is. Empty: a progressive source.
    QString firstField;
};

class OpticalFlowGenerator : public QueueWorker<OpticalFlowJob, QString>
{
    Q_OBJECT

public:
    explicit OpticalFlowGenerator(QObject *parent = nullptr);
    ~OpticalFlowGenerator() override;

    void requestInterpolation(int clipId, const QString &path, double start, double duration, double fps,
                              int generation = 0);
    // Drops the queued jobs and ends the render under way without an answer.
    void cancelAll();

    // "oflow_<clip>_<ms>.mp4" in the temporary folder.
    static QString outputPath(int clipId, qint64 msecsSinceEpoch);
    // "ffmpeg" from the search path, or the one in `applicationDir` when there is one.
    static QString program(const QString &applicationDir);
    // The program's arguments for a job writing `output`; the frame rate is
    // clamped to 1..120.
    static QStringList arguments(const OpticalFlowJob &job, const QString &output);
    // OpticalFlowJob::firstField of `path`: "auto" where its codec flags its
    // frames and its stream's field order or its first picture's own flags
    // say interlaced; where its codec flags none, the field its stream's
    // order shows first; empty otherwise.
    static QString firstField(const QString &path);
    // Frames of the render: the range's length at the clamped rate, rounded,
    // at least one.
    static int frameCount(const OpticalFlowJob &job);

    // Runs one render synchronously; the output path, or empty on failure or
    // when `cancelled` turned true while it ran. Leaves no file unless it
    // succeeds.
    static QString render(const OpticalFlowJob &job, const QString &program,
                          const std::function<bool()> &cancelled = {});

signals:
    void opticalFlowReady(int clipId, QString outPath, int generation);
    void opticalFlowFailed(int clipId, int generation);

protected:
    QString work(const OpticalFlowJob &job) override;
    void deliver(const OpticalFlowJob &job, QString outPath) override;

private:
    bool abandoned(const OpticalFlowJob &job) const { return job.batch != batch.load(); }

    std::atomic<int> batch{0};
};
