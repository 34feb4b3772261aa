/*
 * Tests the audio analysis at two levels. Some tests run whole fixture files through AudioAnalyzer
 * and check frame counts, beats, band levels and spectrum peaks; others hand small made-up curves
 * straight to the AudioFeatures functions, where the expected numbers can be worked out by hand.
 * Frames come 800 samples apart at 48 kHz, so 60 frames make a second, and this ties frame indices
 * to times throughout.
 */
#include "workers/AudioAnalyzer.h"

#include "workers/AudioFeatures.h"
#include "tests/support/FixtureMedia.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

using Floats = std::vector<float>;
using Doubles = std::vector<double>;

// Averages the half-open range from `from` up to but not including `to`; the range must not be
// empty, as its length is the divisor.
float mean(const Floats &v, int from, int to)
{
    return std::accumulate(v.begin() + from, v.begin() + to, 0.0f) / float(to - from);
}

// The spectrum value that a tone at `hz` falls into.
int spectrumIndex(double hz)
{
    // The 64 values are spread logarithmically over 20 Hz to 20 kHz. For 984.375 Hz: ln(49.2) /
    // ln(1000) is about 0.564, times 64 gives 36.1, so index 36.
    return int(std::log(float(hz) / 20.0f) / std::log(1000.0f) * 64.0f);
}

} // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data supplies the rows for
// the slot it is named after.
class AudioAnalyzerTest : public QObject
{
    Q_OBJECT

private slots:
    // One frame per 800 samples once 2048 are buffered; 64 values each.
    void frameCount()
    {
        AudioAnalyzer worker;
        const AnalysisResult r = worker.analyzeFile(FixtureMedia::path("wk_tone_1s_mono.wav"));
        QCOMPARE(r.eLow.size(), size_t(58)); // floor((48000 - 2048) / 800) + 1
        QCOMPARE(r.eMid.size(), size_t(58));
        QCOMPARE(r.eHigh.size(), size_t(58));
        QCOMPARE(r.spectrum.size(), size_t(58));
        for (const Floats &frame : r.spectrum)
            QCOMPARE(frame.size(), size_t(64));
    }

    // 120 beats per minute, clicks from 0.5 s to 7.5 s: one beat per click,
    // reported up to one transform length (2048 samples) before the click
    // and then moved 0.0833 s earlier.
    void clickTrackBeats()
    {
        AudioAnalyzer worker;
        const AnalysisResult r = worker.analyzeFile(FixtureMedia::path("wk_clicks_120bpm.wav"));
        QString seen;
        for (double t : r.beatMarkers)
            seen += QString::number(t, 'f', 3) + QLatin1Char(' ');
        // The count comes first, so that the loop below pairs each beat with its own click; a
        // failure prints all the beat times.
        QVERIFY2(r.beatMarkers.size() == 15, qPrintable(seen));
        for (size_t i = 0; i < r.beatMarkers.size(); ++i) {
            const double click = 0.5 * double(i + 1);
            // With a lead of 0.0833 s, the click at 0.5 s allows a beat from about 0.374 s to
            // 0.433 s, the late end leaving one frame of slack.
            const double early = click - AudioFeatures::beatLead - 2048.0 / 48000.0;
            const double late = click - AudioFeatures::beatLead + 1.0 / 60.0;
            QVERIFY2(r.beatMarkers[i] >= early && r.beatMarkers[i] <= late, qPrintable(seen));
        }
    }

    // One second each of a low, a mid and a high tone; each band is
    // normalised on its own, so each is near 1 in its second only.
    void bandsAndSpectrum()
    {
        AudioAnalyzer worker;
        const AnalysisResult r = worker.analyzeFile(FixtureMedia::path("wk_band_tones.wav"));
        QCOMPARE(r.eLow.size(), size_t(178)); // floor((144000 - 2048) / 800) + 1
        // Interiors of the three seconds, clear of the smoothing and the 5-frame shift.
        const int seconds[3][2] = {{15, 45}, {75, 105}, {135, 165}};
        const Floats *bands[3] = {&r.eLow, &r.eMid, &r.eHigh};
        // Whole multiples (4, 42 and 213) of 23.4375 Hz, the bin spacing of a 2048-sample
        // transform at 48 kHz, so each tone sits on the centre of a bin.
        const double tones[3] = {93.75, 984.375, 4992.1875};
        for (int band = 0; band < 3; ++band) {
            for (int s = 0; s < 3; ++s) {
                const float level = mean(*bands[band], seconds[s][0], seconds[s][1]);
                if (s == band)
                    QVERIFY2(level > 0.5f, qPrintable(QStringLiteral("band %1 second %2: %3").arg(band).arg(s).arg(level)));
                else
                    QVERIFY2(level < 0.05f, qPrintable(QStringLiteral("band %1 second %2: %3").arg(band).arg(s).arg(level)));
            }
            const Floats &frame = r.spectrum[size_t(seconds[band][0] + 10)];
            const auto peak = std::max_element(frame.begin(), frame.end()) - frame.begin();
            QCOMPARE(int(peak), spectrumIndex(tones[band]));
        }
        // The highest value of the whole spectrum must be 1; a single frame may peak lower.
        float top = 0.0f;
        for (const Floats &frame : r.spectrum)
            top = std::max(top, *std::max_element(frame.begin(), frame.end()));
        QCOMPARE(top, 1.0f);
    }

    // A NaN is not equal to zero, so dividing by the peak of a silent band would fail these checks
    // as well.
    void silenceIsZeroWithoutBeats()
    {
        AudioAnalyzer worker;
        const AnalysisResult r = worker.analyzeFile(FixtureMedia::path("wk_silence.wav"));
        // What 96000 samples give: floor((96000 - 2048) / 800) + 1.
        QCOMPARE(r.eLow.size(), size_t(118));
        QVERIFY(r.beatMarkers.empty());
        for (const Floats *band : {&r.eLow, &r.eMid, &r.eHigh})
            QVERIFY(std::all_of(band->begin(), band->end(), [](float v) { return v == 0.0f; }));
        for (const Floats &frame : r.spectrum)
            QVERIFY(std::all_of(frame.begin(), frame.end(), [](float v) { return v == 0.0f; }));
    }

    void beatPicking_data()
    {
        QTest::addColumn<Floats>("low");
        QTest::addColumn<Doubles>("beats");
        // Each pair fills from its frame to the end, so the pairs must be in ascending order, or a
        // later one would wipe out an earlier. {20, 0.5}, {24, 1.0} gives 0 up to frame 19, 0.5
        // for frames 20 to 23, then 1.
        auto steps = [](std::initializer_list<std::pair<int, float>> rises) {
            Floats low(60, 0.0f);
            for (auto [frame, level] : rises)
                std::fill(low.begin() + frame, low.end(), level);
            return low;
        };
        QTest::newRow("one rise") << steps({{20, 1.0f}}) << Doubles{20 / 60.0};
        // Both rises are 0.5, so with equal rises this close the earlier one stays.
        QTest::newRow("rises 4 frames apart: the first") << steps({{20, 0.5f}, {24, 1.0f}}) << Doubles{20 / 60.0};
        QTest::newRow("rises 5 frames apart: both") << steps({{20, 0.5f}, {25, 1.0f}})
                                                      << Doubles{20 / 60.0, 25 / 60.0};
        // Here the rises are 0.3 and 0.7, and the later one is kept because it is larger.
        QTest::newRow("a larger rise next door wins") << steps({{20, 0.3f}, {22, 1.0f}}) << Doubles{22 / 60.0};
        QTest::newRow("too quiet") << steps({{20, 0.1f}, {40, 1.0f}}) << Doubles{40 / 60.0};
        QTest::newRow("silence") << Floats(60, 0.0f) << Doubles{};
    }
    void beatPicking()
    {
        QFETCH(Floats, low);
        QFETCH(Doubles, beats);
        // Vectors are compared with ==, without the tolerance QCOMPARE grants single
        // floating-point values, so the expected times must be exactly frame / 60.0.
        QCOMPARE(AudioFeatures::detectBeats(low), beats);
    }

    void leadMovesBeatsAndLevelsEarlier()
    {
        AnalysisResult r;
        r.eLow = Floats(40, 0.0f);
        // The level jumps at frame 3, which is 0.05 s and so less than the lead.
        std::fill(r.eLow.begin() + 3, r.eLow.end(), 2.0f);
        r.eMid = r.eHigh = r.eLow;
        r.spectrum.assign(40, Floats(64, 0.0f));
        AudioFeatures::completeAnalysis(r);
        QCOMPARE(r.beatMarkers, Doubles{0.0}); // 0.05 s - 0.0833 s, clamped
        QCOMPARE(r.eLow.size(), size_t(40));
        // Frame 5 of the smoothed rise (2 x (1 - 0.7^3)), over its end value (almost 2).
        QCOMPARE(r.eLow.front(), 1.0f - 0.7f * 0.7f * 0.7f);
        QCOMPARE(r.eLow.back(), 1.0f);
    }

    void shifting_data()
    {
        QTest::addColumn<Floats>("in");
        QTest::addColumn<Floats>("out");
        // A shift by five needs at least six frames. Beyond that, frame i takes the value of frame
        // i + 5, and the places left at the end repeat the last value.
        QTest::newRow("five frames stay") << Floats{1, 2, 3, 4, 5} << Floats{1, 2, 3, 4, 5};
        QTest::newRow("six frames move") << Floats{1, 2, 3, 4, 5, 6} << Floats{6, 6, 6, 6, 6, 6};
        QTest::newRow("eight frames move") << Floats{1, 2, 3, 4, 5, 6, 7, 8} << Floats{6, 7, 8, 8, 8, 8, 8, 8};
    }
    void shifting()
    {
        QFETCH(Floats, in);
        QFETCH(Floats, out);
        Floats values = in;
        AudioFeatures::shiftFrames(5, values);
        QCOMPARE(values, out);
        std::vector<Floats> frames;
        // Each spectrum frame is filled with one number, so the rows written for single levels
        // also show where whole frames went.
        for (float v : in)
            frames.push_back(Floats(64, v));
        AudioFeatures::shiftSpectrumFrames(5, frames);
        for (size_t i = 0; i < out.size(); ++i)
            QCOMPARE(frames[i], Floats(64, out[i]));
    }

    void smoothing()
    {
        // The first value is kept; each later one is 0.3 of itself plus 0.7 of the smoothed value
        // before it, so the last is 0.3 + 0.343 = 0.643.
        Floats v{1.0f, 0.0f, 0.0f, 1.0f};
        AudioFeatures::smoothFrames(v, 0.3f);
        const Floats expected{1.0f, 0.7f, 0.49f, 0.3f + 0.7f * 0.49f};
        for (size_t i = 0; i < v.size(); ++i)
            QCOMPARE(v[i], expected[i]);
        std::vector<Floats> frames{Floats(64, 1.0f), Floats(64, 0.0f), Floats(64, 0.0f)};
        AudioFeatures::smoothSpectrumFrames(frames, 0.3f);
        for (float value : frames[2])
            QCOMPARE(value, 0.49f);
    }

    // Every analysis is signalled, an empty one too.
    void everyResultIsSignalled()
    {
        AudioAnalyzer worker;
        std::vector<std::pair<int, size_t>> results;
        // With `this` as context the lambda runs in the test's own thread, so `results` needs no
        // lock.
        connect(&worker, &AudioAnalyzer::analysisReady, this,
                [&](int id, const Doubles &, const Floats &low, const Floats &mid, const Floats &high,
                    const std::vector<Floats> &spectrum, int generation) {
                    QCOMPARE(low.size(), spectrum.size());
                    QCOMPARE(mid.size(), high.size());
                    QCOMPARE(generation, 2);
                    results.emplace_back(id, low.size());
                });
        worker.requestAnalysis(7, FixtureMedia::path("yuv444p_h264.mp4"), 2);
        worker.requestAnalysis(8, FixtureMedia::path("wk_tone_1s_mono.wav"), 2);
        // Runs the event loop while it waits, which lets queued signals arrive, and ends the test
        // on a timeout before the entries are indexed.
        QTRY_COMPARE(results.size(), size_t(2));
        // Results are expected in the order of the requests, the first with no frames at all.
        QCOMPARE(results[0], (std::pair<int, size_t>{7, 0}));
        QCOMPARE(results[1], (std::pair<int, size_t>{8, 58}));
    }
};

// A QCoreApplication is enough here: the signals need an event loop but no window system.
QTEST_GUILESS_MAIN(AudioAnalyzerTest)
#include "tst_AudioAnalyzer.moc"
