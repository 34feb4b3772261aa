#pragma once

// Media records filled the way the main window fills them: the real waveform
// and audio analysis of a generated file, computed here synchronously.

#include "model/TimelineModel.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/ModelBuilders.h"
#include "workers/AudioAnalyzer.h"
#include "workers/WaveformGenerator.h"

#include <QString>

namespace AudioToolsTestSupport {

inline void storeAnalysis(MediaItem &item)
{
    AudioAnalyzer analyzer;
    const AnalysisResult r = analyzer.analyzeFile(item.path);
    item.beatMarkers = QVector<double>(r.beatMarkers.begin(), r.beatMarkers.end());
    item.energyLow = QVector<float>(r.eLow.begin(), r.eLow.end());
    item.energyMid = QVector<float>(r.eMid.begin(), r.eMid.end());
    item.energyHigh = QVector<float>(r.eHigh.begin(), r.eHigh.end());
    item.analysisReady = true;
}

inline void storeWaveform(MediaItem &item)
{
    WaveformGenerator generator;
    const std::vector<std::uint8_t> peaks = generator.computePeaks(item.path);
    item.waveform = QVector<std::uint8_t>(peaks.begin(), peaks.end());
    item.waveformReady = true;
}

// Registers a generated file as a medium with its waveform and analysis.
inline int addAnalysedMedia(TimelineModel &model, const QString &fixture, double duration, bool hasVideo)
{
    const int id = model.addMedia(FixtureMedia::path(fixture), duration);
    MediaItem &item = *model.mediaById(id);
    item.hasVideo = hasVideo;
    item.hasAudio = true;
    storeWaveform(item);
    storeAnalysis(item);
    return id;
}

inline Clip makeClip(int id, int mediaId, int trackType, double start, double sourceIn, double duration,
                     double speed = 1.0, bool selected = false)
{
    Clip c = ModelBuilders::clip(id, start, duration, 0, trackType);
    c.mediaId = mediaId;
    c.sourceIn = sourceIn;
    c.speed = speed;
    c.selected = selected;
    return c;
}

inline void addClip(TimelineModel &model, const Clip &clip)
{
    model.addClips({clip});
}

} // namespace AudioToolsTestSupport
