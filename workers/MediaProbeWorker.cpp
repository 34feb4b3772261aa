#include "workers/MediaProbeWorker.h"

MediaProbeWorker::MediaProbeWorker(QObject *parent)
    : QueueWorker(parent, MediaProbe::answerLimit)
{
    startWorker();
}

MediaProbeWorker::~MediaProbeWorker()
{
    stopWorker();
}

void MediaProbeWorker::requestProbe(int mediaId, const QString &path, int generation)
{
    enqueue({mediaId, path, generation});
}

MediaProbe MediaProbeWorker::work(const MediaRequest &request)
{
    return MediaProbe::probe(request.path, &jobInterrupt());
}

void MediaProbeWorker::deliver(const MediaRequest &request, MediaProbe probe)
{
    emit probeReady(request.mediaId, probe, request.generation);
}
