#pragma once

// Probes media files again on a thread of its own, for a project read from
// its file: what a file says now (the size of its picture as shown, turned
// upright and with its pixels' shape) stands over what the project recorded.
// Each read waits at most the probe's answer limit; a file that does not
// answer gives an unanswered probe. Changes nothing itself.

#include "engine/decoding/MediaProbe.h"
#include "workers/MediaRequest.h"
#include "workers/QueueWorker.h"

class MediaProbeWorker : public QueueWorker<MediaRequest, MediaProbe>
{
    Q_OBJECT

public:
    explicit MediaProbeWorker(QObject *parent = nullptr);
    ~MediaProbeWorker() override;

    void requestProbe(int mediaId, const QString &path, int generation = 0);

signals:
    void probeReady(int mediaId, MediaProbe probe, int generation);

protected:
    MediaProbe work(const MediaRequest &request) override;
    void deliver(const MediaRequest &request, MediaProbe probe) override;
};
