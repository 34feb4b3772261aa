#pragma once

// The requests the main window hands to its background workers (thumbnails,
// waveforms, audio analyses, proxies, optical-flow renders). Every request
// carries the project generation it was made for; the workers return it
// with their results, and the window drops results of another generation,
// because ids start again with each project.
//
// This base class takes every request and does nothing with it: it stands
// in until real workers are attached, and tests derive from it to see what
// was asked. It runs no thread and sends no result itself.

#include <QString>

class BackgroundJobs
{
public:
    virtual ~BackgroundJobs();

    virtual void requestClipThumbnail(int generation, int clipId, const QString &path, double time);
    virtual void requestBinThumbnail(int generation, int mediaId, const QString &path, double time);
    virtual void requestWaveform(int generation, int mediaId, const QString &path);
    virtual void requestAnalysis(int generation, int mediaId, const QString &path);
    // The proxy worker itself leaves out pictures, GIFs and audio files.
    virtual void requestProxy(int generation, int mediaId, const QString &path);
    virtual void requestInterpolation(int generation, int clipId, const QString &mediaPath, double start,
                                      double length, double fps);

    // Drops every request still waiting in the thumbnail, waveform, analysis
    // and proxy queues; work under way finishes and is answered.
    virtual void clearQueues();
};
