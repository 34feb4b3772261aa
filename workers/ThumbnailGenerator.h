#pragma once

// Makes the small pictures of the media bin (one per medium) and of timeline
// clips (one per video clip) on its own thread: colour and text tiles, still
// pictures (told by their content) upright, scaled to cover 120x90, video
// frames 90 pixels high at their shown aspect ratio (upright, their pixels'
// shape applied; no wider than 1440, a wider picture less high), and a
// placeholder for sound files. A video's picture is the frame shown at the time asked,
// decoded forward from the key frame before it. It never reads the project
// model. A clip picture that cannot be made (the medium does not decode, or
// does not answer) is answered as failed; a bin picture that cannot be made
// is not signalled.

#include "workers/QueueWorker.h"
#include "workers/ThumbnailRequest.h"

#include <QImage>
#include <QString>

#include <chrono>

class ThumbnailGenerator : public QueueWorker<ThumbnailRequest, QImage>
{
    Q_OBJECT

public:
    // `answerLimit`: how long a read waits for a medium that does not answer.
    explicit ThumbnailGenerator(QObject *parent = nullptr,
                                std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);
    ~ThumbnailGenerator() override;

    void requestBinThumbnail(int mediaId, const QString &path, double time, int generation = 0);
    void requestClipThumbnail(int clipId, const QString &path, double time, int generation = 0);

    // The picture of `path` at `time` seconds from the file's start (past
    // the end, the last one); null when there is none. Runs on the caller's
    // thread; its reads end on `interrupt` (without one, on the default
    // answer limit).
    static QImage generateThumbnail(const QString &path, double time, ff::Interrupt *interrupt = nullptr);

    static constexpr int tileWidth = 120;
    static constexpr int tileHeight = 90;

signals:
    void clipThumbnailReady(int clipIndex, QImage image, int generation);
    void clipThumbnailFailed(int clipId, int generation);
    void binThumbnailReady(int mediaId, QImage image, int generation);

protected:
    QImage work(const ThumbnailRequest &request) override;
    void deliver(const ThumbnailRequest &request, QImage image) override;
};
