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
    MediaProbe probe = MediaProbe::probe(request.path, &jobInterrupt());
    // The probe reads through an interrupt of its own: the job's tells the
    // queue (and the record of media answers) that the medium did not answer.
    if (!probe.answered && !jobInterrupt().stopped())
        jobInterrupt().markStalled();
    return probe;
}

void MediaProbeWorker::deliver(const MediaRequest &request, MediaProbe probe)
{
    emit probeReady(request.mediaId, probe, request.generation);
}
