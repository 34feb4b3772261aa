#pragma once

// One imported file or generated medium, with what probing and the background
// workers learned about it. Holds results only; the workers fill it in.

#include "model/TextProperties.h"

#include <QImage>
#include <QString>
#include <QVector>

#include <cstdint>

struct MediaItem
{
    int id = -1;
    QString path;
    QString name;
    QString folder;
    double duration = 0.0;
    QImage thumbnail;
    bool thumbnailLoaded = false;
    bool hasVideo = true;
    bool hasAudio = true;
    int width = 0;
    int height = 0;
    bool isMissing = false;
    bool isImage = false;
    bool isGif = false;
    double fps = 30.0;
    bool isText = false;
    TextProperties textProperties;
    QVector<std::uint8_t> waveform; // peaks, 100 per second
    bool waveformReady = false;
    QVector<double> beatMarkers;
    QVector<float> energyLow;  // 60 per second
    QVector<float> energyMid;
    QVector<float> energyHigh;
    QVector<QVector<float>> spectrum; // 60 frames per second of 64 bins
    bool analysisReady = false;
    QString proxyPath;
    bool proxyReady = false;
    // The proxy worker answered that none comes: the medium plays from its
    // own file. Not saved; an opened project asks again.
    bool noProxy = false;
    // The medium did not answer lately (a read waited past its answer limit)
    // and has not answered since: its clips show nothing and say so. Set by
    // the window from the process's record of media answers; not saved.
    bool notAnswering = false;
    // Why the picture of a still cannot be read, as its last probe found
    // (damaged, too large, a format no reader knows); empty when it reads.
    // Not saved: an opened project probes its stills again.
    QString unreadable;

    bool operator==(const MediaItem &) const = default;
};
