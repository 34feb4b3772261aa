/*
 * Gives its callers one place to reach six background workers. Each request goes straight to its
 * worker, with `generation` passed on unchanged and not compared here. `setInView` and
 * `clearQueues` act on several workers at once. The object has no state beyond the references.
 */
#include "app/WorkerJobs.h"

#include "workers/AudioAnalyzer.h"
#include "workers/MediaProbeWorker.h"
#include "workers/OpticalFlowGenerator.h"
#include "workers/ProxyGenerator.h"
#include "workers/ThumbnailGenerator.h"
#include "workers/WaveformGenerator.h"

// The workers are held by reference and not owned, so they must outlive this object.
WorkerJobs::WorkerJobs(ThumbnailGenerator &thumbnails, WaveformGenerator &waveforms, AudioAnalyzer &analyzer,
                       ProxyGenerator &proxies, OpticalFlowGenerator &opticalFlow, MediaProbeWorker &probes)
    : thumbnails(thumbnails)
    , waveforms(waveforms)
    , analyzer(analyzer)
    , proxies(proxies)
    , opticalFlow(opticalFlow)
    , probes(probes)
{
}

// The id is a clip's here but a medium's in `requestBinThumbnail`.
void WorkerJobs::requestClipThumbnail(int clipId, const QString &path, double time, int generation)
{
    thumbnails.requestClipThumbnail(clipId, path, time, generation);
}

void WorkerJobs::requestBinThumbnail(int mediaId, const QString &path, double time, int generation)
{
    thumbnails.requestBinThumbnail(mediaId, path, time, generation);
}

void WorkerJobs::requestWaveform(int mediaId, const QString &path, int generation)
{
    waveforms.requestWaveform(mediaId, path, generation);
}

void WorkerJobs::requestAnalysis(int mediaId, const QString &path, int generation)
{
    analyzer.requestAnalysis(mediaId, path, generation);
}

void WorkerJobs::requestProbe(int mediaId, const QString &path, int generation)
{
    probes.requestProbe(mediaId, path, generation);
}

void WorkerJobs::requestProxy(int mediaId, const QString &path, int generation)
{
    proxies.requestProxy(mediaId, path, generation);
}

void WorkerJobs::requestInterpolation(int clipId, const QString &mediaPath, double start, double length, double fps,
                                      int generation)
{
    opticalFlow.requestInterpolation(clipId, mediaPath, start, length, fps, generation);
}

void WorkerJobs::setInView(const ItemsInView &view)
{
    // Clip and media ids may share a number, so isBin decides which set is searched. The lambda
    // holds its own copy of `view` and does not depend on the caller's.
    thumbnails.setInView([view](const ThumbnailRequest &r) {
        return r.isBin ? view.binMedia.contains(r.id) : view.clips.contains(r.id);
    });
    // Matches by the media of clips: a medium found only in binMedia counts for its thumbnail but
    // not for these three workers. Optical flow and probes get no such test.
    const auto ofClipsInView = [media = view.clipMedia](const MediaRequest &r) { return media.contains(r.mediaId); };
    waveforms.setInView(ofClipsInView);
    analyzer.setInView(ofClipsInView);
    proxies.setInView(ofClipsInView);
}

void WorkerJobs::clearQueues()
{
    thumbnails.clearQueue();
    waveforms.clearQueue();
    analyzer.clearQueue();
    proxies.clearQueue();
    // Optical flow is told to cancel everything, where the others clear a queue; probe requests
    // are left alone.
    opticalFlow.cancelAll();
}
