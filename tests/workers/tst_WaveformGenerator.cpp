/*
 * Checks the envelope WaveformGenerator computes from a sound file: a row of bytes, one for each
 * hundredth of a second. Most tests call computePeaks directly and compare its return value with
 * exact bytes, or with ranges where MP3 coding makes the length and levels inexact. The last test
 * goes through requestWaveform and the waveformReady signal instead, so it needs a running event
 * loop.
 */
#include "workers/WaveformGenerator.h"

#include "tests/support/FixtureMedia.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Peaks = std::vector<std::uint8_t>;

// Expands {count, value} runs into one byte per window: {{100, 63}, {100, 127}} gives 200 bytes,
// the first hundred 63. Counts must not be negative, and values must fit 0 to 255 or the cast
// wraps them.
Peaks repeat(std::initializer_list<std::pair<int, int>> runs)
{
    Peaks out;
    for (auto [count, value] : runs)
        out.insert(out.end(), size_t(count), std::uint8_t(value));
    return out;
}

} // namespace

class WaveformGeneratorTest : public QObject
{
    Q_OBJECT

private slots:
    // Files whose envelope is known to the byte.
    void exactPeaks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Peaks>("peaks");
        // 0.25, 0.5 and 1.0 (troughs at -32768) for a second each; the last
        // 5 ms is less than a window.
        QTest::newRow("steps, 3.005 s") << "wk_steps_48k.wav" << repeat({{100, 63}, {100, 127}, {100, 255}});
        // Silence still has an envelope, 200 zeros for two seconds, unlike the empty result that
        // noEnvelope expects.
        QTest::newRow("silence") << "wk_silence.wav" << repeat({{200, 0}});
        // Packed samples: only the first channel is read.
        QTest::newRow("right channel only, packed") << "wk_right_only.wav" << repeat({{100, 0}});
        // Samples beyond full scale must stay at 255 and not wrap round to small values.
        QTest::newRow("float above full scale") << "wk_loud_f32.wav" << repeat({{100, 255}});
    }
    void exactPeaks()
    {
        QFETCH(QString, file);
        QFETCH(Peaks, peaks);
        WaveformGenerator worker;
        QCOMPARE(worker.computePeaks(FixtureMedia::path(file)), peaks);
    }

    // Left channel: a sawtooth through full scale every 10 ms (the right one
    // peaks at 0.5 and is not read).
    void sawtooth()
    {
        WaveformGenerator worker;
        const Peaks peaks = worker.computePeaks(FixtureMedia::path("sawtooth_48k_stereo.wav"));
        QCOMPARE(peaks.size(), size_t(1200));
        // The lowest peak is exactly 254, so each of the 1200 windows (12 s) holds 254 or 255.
        QCOMPARE(*std::min_element(peaks.begin(), peaks.end()), std::uint8_t(254));
    }

    // Planar float (MP3): the louder of the first two channels.
    void planarReadsBothChannels()
    {
        WaveformGenerator worker;
        const Peaks peaks = worker.computePeaks(FixtureMedia::path("wk_right_only.mp3"));
        QVERIFY2(peaks.size() >= 100 && peaks.size() <= 103, qPrintable(QString::number(peaks.size())));
        // Five windows at each end are left out, where MP3 padding and coding blur the level. The
        // size check above returns on failure, so these iterators stay in range.
        const auto loud = std::count_if(peaks.begin() + 5, peaks.end() - 5, [](std::uint8_t p) { return p >= 180; });
        QCOMPARE(loud, qsizetype(peaks.size()) - 10);
    }

    void windowsFollowTheSampleRate()
    {
        WaveformGenerator worker;
        // 3 s at 44.1 kHz: windows of 441 samples, 100 per second.
        const Peaks peaks = worker.computePeaks(FixtureMedia::path("sine_44k_mono.mp3"));
        QVERIFY2(peaks.size() >= 300 && peaks.size() <= 303, qPrintable(QString::number(peaks.size())));
    }

    void noEnvelope_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("video without sound") << "yuv444p_h264.mp4";
        QTest::newRow("32-bit integer samples") << "wk_s32.wav";
        QTest::newRow("noise") << "corrupt.mp4";
    }
    void noEnvelope()
    {
        QFETCH(QString, file);
        WaveformGenerator worker;
        QVERIFY(worker.computePeaks(FixtureMedia::path(file)).empty());
    }

    void onlyEnvelopesAreSignalled()
    {
        WaveformGenerator worker;
        std::vector<std::pair<int, size_t>> results;
        int generation = -1;
        // Connected before the requests so that no result is missed. With the test object as
        // context, a signal from another thread is queued to this one, and the lambda needs no
        // lock.
        connect(&worker, &WaveformGenerator::waveformReady, this,
                [&](int id, const Peaks &data, int g) {
                    results.emplace_back(id, data.size());
                    generation = g;
                });
        worker.requestWaveform(1, FixtureMedia::path("yuv444p_h264.mp4"), 3);
        worker.requestWaveform(2, FixtureMedia::path("wk_silence.wav"), 3);
        QTRY_COMPARE(results.size(), size_t(1));
        // Id 1 has no sound and must send nothing, so the single result is id 2 with its 200
        // peaks, carrying the generation given in the request.
        QCOMPARE(results[0], (std::pair<int, size_t>{2, 200}));
        QCOMPARE(generation, 3);
    }
};

QTEST_GUILESS_MAIN(WaveformGeneratorTest)
#include "tst_WaveformGenerator.moc"
