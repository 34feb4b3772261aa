#pragma once

// Turns the sound of a media file into the peak envelope that audio clips
// draw: one byte per hundredth of a second (a window of sample rate / 100
// samples), 0 silence to 255 full scale. Reads 16-bit and float samples as
// decoded, without resampling; files without sound, in other sample formats
// or that stop answering give no envelope and no signal.

#include "workers/MediaRequest.h"
#include "workers/QueueWorker.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <vector>

class WaveformGenerator : public QueueWorker<MediaRequest, std::vector<std::uint8_t>>
{
    Q_OBJECT

public:
    // `answerLimit`: how long a read waits for a medium that does not answer.
    explicit WaveformGenerator(QObject *parent = nullptr,
                               std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);
    ~WaveformGenerator() override;

    void requestWaveform(int mediaId, const QString &path, int generation = 0);

    // The envelope of one file; empty when it has none or stops answering.
    // Ends early, with what it has, when the job is cancelled (checked
    // between packets) or `interrupt` is. Without an interrupt, reads end on
    // the default answer limit. As a job, lets others first between packets.
    std::vector<std::uint8_t> computePeaks(const QString &path, ff::Interrupt *interrupt = nullptr);

signals:
    void waveformReady(int mediaId, std::vector<std::uint8_t> data, int generation);

protected:
    std::vector<std::uint8_t> work(const MediaRequest &request) override;
    void deliver(const MediaRequest &request, std::vector<std::uint8_t> data) override;
};
