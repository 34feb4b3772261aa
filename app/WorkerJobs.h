/*
 * Implements the BackgroundJobs interface on top of six existing workers, so a caller that knows
 * only the interface can queue media work. The requests for a media item or a clip carry its id
 * and a generation number, while setInView and clearQueues carry neither.
 */
#pragma once

// The window's requests handed to its real background workers. The workers
// belong to the window (their Qt parent); this only forwards to them and
// must not outlive them.

#include "app/BackgroundJobs.h"

// Forward declarations are enough here because the class holds the workers by reference only.
class AudioAnalyzer;
class MediaProbeWorker;
class OpticalFlowGenerator;
class ProxyGenerator;
class ThumbnailGenerator;
class WaveformGenerator;

class WorkerJobs : public BackgroundJobs
{
public:
    WorkerJobs(ThumbnailGenerator &thumbnails, WaveformGenerator &waveforms, AudioAnalyzer &analyzer,
               ProxyGenerator &proxies, OpticalFlowGenerator &opticalFlow, MediaProbeWorker &probes);

    void requestClipThumbnail(int clipId, const QString &path, double time, int generation) override;
    void requestBinThumbnail(int mediaId, const QString &path, double time, int generation) override;
    void requestWaveform(int mediaId, const QString &path, int generation) override;
    void requestAnalysis(int mediaId, const QString &path, int generation) override;
    void requestProxy(int mediaId, const QString &path, int generation) override;
    void requestProbe(int mediaId, const QString &path, int generation) override;
    void requestInterpolation(int clipId, const QString &mediaPath, double start, double length, double fps,
                              int generation) override;
    void setInView(const ItemsInView &view) override;
    void clearQueues() override;

private:
    // References cannot be null or reseated, so all six workers must exist before this object is
    // built, and it cannot be copy-assigned.
    ThumbnailGenerator &thumbnails;
    WaveformGenerator &waveforms;
    AudioAnalyzer &analyzer;
    ProxyGenerator &proxies;
    OpticalFlowGenerator &opticalFlow;
    MediaProbeWorker &probes;
};
