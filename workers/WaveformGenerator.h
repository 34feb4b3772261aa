#pragma once

// Turns the sound of a media file into the peak envelope that audio clips
// draw: one byte per hundredth of a second (a window of sample rate / 100
// samples), 0 silence to 255 full scale. Reads 16-bit and float samples as
// decoded, without resampling; files without sound, or in other sample
// formats, give no envelope and no signal.

#include "workers/MediaRequest.h"
#include "workers/QueueWorker.h"

#include <QString>

#include <cstdint>
#include <vector>

class WaveformGenerator : public QueueWorker<MediaRequest, std::vector<std::uint8_t>>
{
    Q_OBJECT

public:
    explicit WaveformGenerator(QObject *parent = nullptr);
    ~WaveformGenerator() override;

    void requestWaveform(int mediaId, const QString &path, int generation = 0);

    // The envelope of one file; empty when it has none. Ends early, with what
    // it has, when the job is cancelled (checked between packets).
    std::vector<std::uint8_t> computePeaks(const QString &path) const;

signals:
    void waveformReady(int mediaId, std::vector<std::uint8_t> data, int generation);

protected:
    std::vector<std::uint8_t> work(const MediaRequest &request) override;
    void deliver(const MediaRequest &request, std::vector<std::uint8_t> data) override;
};
