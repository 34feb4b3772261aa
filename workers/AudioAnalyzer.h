#pragma once

// Reads the sound of a media file once, as mono 48 kHz, and derives what the
// music-driven features use: beat times and, 60 times a second, the low, mid
// and high band levels and a 64-value spectrum, each normalised to 0..1 per
// file. A file without usable sound, or that stops answering, gives an empty
// result, which is signalled like any other.

#include "workers/AnalysisResult.h"
#include "workers/MediaRequest.h"
#include "workers/QueueWorker.h"

#include <QString>

#include <chrono>
#include <vector>

class AudioAnalyzer : public QueueWorker<MediaRequest, AnalysisResult>
{
    Q_OBJECT

public:
    // `answerLimit`: how long a read waits for a medium that does not answer.
    explicit AudioAnalyzer(QObject *parent = nullptr,
                           std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);
    ~AudioAnalyzer() override;

    void requestAnalysis(int mediaId, const QString &path, int generation = 0);

    // The analysis of one file; stops reading (checked per packet) when the
    // job or `interrupt` is cancelled and completes the steps on what it
    // has. Empty when the file stops answering. Without an interrupt, reads
    // end on the default answer limit. As a job, lets others first between
    // packets.
    AnalysisResult analyzeFile(const QString &path, ff::Interrupt *interrupt = nullptr);

signals:
    void analysisReady(int mediaId, std::vector<double> beatMarkers, std::vector<float> eLow,
                       std::vector<float> eMid, std::vector<float> eHigh,
                       std::vector<std::vector<float>> spectrum, int generation);

protected:
    AnalysisResult work(const MediaRequest &request) override;
    void deliver(const MediaRequest &request, AnalysisResult result) override;
};
