#pragma once

// The requests the main window hands to its background workers (thumbnails,
// waveforms, audio analyses, proxies, optical-flow renders), with the
// workers' own argument order. Every request carries the project generation
// it was made for; the workers return it with their results (the last
// argument of the window's result slots), and the window drops results of
// another generation, because ids start again with each project.
//
// This base class takes every request and does nothing with it: it stands
// in until real workers are attached, and tests derive from it to see what
// was asked. It runs no thread and sends no result itself.

#include <QSet>
#include <QString>

// What the user looks at: the clips on the timeline in view, their media, and
// the media whose bin tiles are shown.
struct ItemsInView
{
    QSet<int> clips;
    QSet<int> clipMedia;
    QSet<int> binMedia;
};

class BackgroundJobs
{
public:
    virtual ~BackgroundJobs();

    virtual void requestClipThumbnail(int clipId, const QString &path, double time, int generation);
    virtual void requestBinThumbnail(int mediaId, const QString &path, double time, int generation);
    virtual void requestWaveform(int mediaId, const QString &path, int generation);
    virtual void requestAnalysis(int mediaId, const QString &path, int generation);
    // The proxy worker itself leaves out pictures, GIFs and audio files.
    virtual void requestProxy(int mediaId, const QString &path, int generation);
    // Probes a medium's file again (what it says now stands over what a
    // project recorded of it).
    virtual void requestProbe(int mediaId, const QString &path, int generation);
    virtual void requestInterpolation(int clipId, const QString &mediaPath, double start, double length, double fps,
                                      int generation);

    // What is in view now: its thumbnails and waveforms come first, and the
    // proxies and analyses of its media before the others'.
    virtual void setInView(const ItemsInView &view);

    // Drops every request still waiting in the thumbnail, waveform, analysis,
    // proxy and optical-flow queues; work under way finishes and is answered,
    // except an optical-flow render, which is ended without an answer.
    virtual void clearQueues();
};
