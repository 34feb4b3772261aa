/*
 * Tests the subtitle worker at three levels: cutting 16 kHz samples out of a file, joining
 * recogniser tokens into words, and whole runs on the worker's own thread. The first two call
 * static methods directly, while most whole runs go through runGenerator, which blocks until the
 * thread ends and hands back the recorded signals as a Run. The model written by initTestCase is
 * shared by the later tests, so it has to exist before they start. The stalled-read test starts
 * the thread itself, because it must act while the run is still going.
 */
#include "workers/SubtitleGenerator.h"

#include "tests/support/FixtureMedia.h"
#include "tests/support/StalledMedium.h"
#include "tests/support/TinyWhisperModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cmath>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Last argument for the direct extractAudio calls, which have no run that could be stopped.
const auto never = [] { return false; };

// Index of the first sample louder than `level`; -1 when none is.
int firstLoud(const std::vector<float> &samples, float level)
{
    // The absolute value lets a negative half-wave count as loud too. The index is a time in
    // samples: at 16 kHz, 32000 means 2.0 s.
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > level)
            return int(i);
    return -1;
}

// What one run reported. percents and statuses grow together, so the same index in both belongs to
// the same progress signal. The defaults show a run that never reported its end: clipId stays -1
// and finishedCount 0.
struct Run
{
    bool success = false;
    int clipId = -1;
    QList<SubtitleSegment> segments;
    QList<int> percents;
    QStringList statuses;
    int finishedCount = 0;
};

// Runs the generator to its end; `onProgress` runs on the generator's thread.
Run runGenerator(SubtitleGenerator &generator, const std::function<void(int)> &onProgress = {})
{
    Run run;
    // The connections are direct because this thread sits in wait() below and runs no event loop,
    // so queued calls would not arrive before the return. The lambdas refer to locals of this
    // function and stay connected, so a generator must not be started again afterwards.
    QObject::connect(
        &generator, &SubtitleGenerator::progress, &generator,
        [&](int percent, const QString &status) {
            run.percents << percent;
            run.statuses << status;
            if (onProgress)
                onProgress(percent);
        },
        Qt::DirectConnection);
    QObject::connect(
        &generator, &SubtitleGenerator::finished, &generator,
        [&](bool success, int clipId, const QList<SubtitleSegment> &segments) {
            run.success = success;
            run.clipId = clipId;
            run.segments = segments;
            // Counted rather than flagged, so that a second finished signal would show up in the
            // tests.
            ++run.finishedCount;
        },
        Qt::DirectConnection);
    generator.start(QThread::InheritPriority);
    // The worker writes into run without a lock; it may be read only once the thread has ended.
    generator.wait();
    return run;
}

} // namespace

// Qt Test calls initTestCase first, then the other private slots in order; a slot with a matching
// _data function runs once per row. If initTestCase fails, the tests are not run.
class SubtitleGeneratorTest : public QObject
{
    Q_OBJECT

private:
    // Removes the directory and the model in it when the test object is destroyed.
    QTemporaryDir dir;
    QString modelPath;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        modelPath = dir.filePath(QStringLiteral("tiny-model.bin"));
        QVERIFY(TinyWhisperModel::write(modelPath));
    }

    // The marker file is silent but for a tone from 2.0 to 2.5 s, 4 s long.
    void extractionCutsTheRange_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("duration");
        // Seconds times 16000: 2.5 s give 40000 samples. The onset counts from the start of the
        // range, so a range from 1.5 s meets the tone of 2.0 s at 0.5 * 16000 = 8000.
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("onset"); // -1: no tone in the range
        QTest::newRow("from the start") << 0.0 << 2.5 << 40000 << 32000;
        QTest::newRow("from inside, cut at the limit") << 1.5 << 1.0 << 16000 << 8000;
        QTest::newRow("before the tone") << 0.5 << 1.0 << 16000 << -1;
        // Ten seconds are asked for, but only one is left after 3.0 s of a 4 s file: 16000
        // samples.
        QTest::newRow("past the end of the file") << 3.0 << 10.0 << 16000 << -1;
        QTest::newRow("tone at the very start") << 2.0 << 0.25 << 4000 << 0;
    }
    void extractionCutsTheRange()
    {
        QFETCH(double, start);
        QFETCH(double, duration);
        QFETCH(int, samples);
        QFETCH(int, onset);
        const std::vector<float> audio =
            SubtitleGenerator::extractAudio(FixtureMedia::path(QStringLiteral("sub_marker.wav")), start, duration, never);
        // A range inside the file is cut exactly; the end of the file comes
        // through the resampler to within a few samples.
        if (start + duration <= 4.0)
            QCOMPARE(int(audio.size()), samples);
        else
            QVERIFY2(std::abs(int(audio.size()) - samples) <= 16, qPrintable(QString::number(audio.size())));
        // The tolerance of 16 samples below is 1 ms at 16 kHz.
        const int loud = firstLoud(audio, 0.3f);
        if (onset < 0)
            QCOMPARE(loud, -1);
        else
            QVERIFY2(std::abs(loud - onset) <= 16, qPrintable(QString::number(loud)));
    }

    void extractionFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("no such file") << dir.filePath(QStringLiteral("missing.wav"));
        QTest::newRow("video without sound") << FixtureMedia::path(QStringLiteral("counter_full_a.mp4"));
        QTest::newRow("generated text path") << QStringLiteral("vorlix://text/e30=");
    }
    void extractionFailures()
    {
        QFETCH(QString, path);
        QVERIFY(SubtitleGenerator::extractAudio(path, 0.0, 2.0, never).empty());
        // The model path is valid here, so it is the sound that makes the run fail. The clip id
        // must come back even then.
        SubtitleGenerator generator(7, path, modelPath, 0.0, 2.0, 30);
        const Run run = runGenerator(generator);
        QCOMPARE(run.finishedCount, 1);
        QVERIFY(!run.success);
        QCOMPARE(run.clipId, 7);
        QVERIFY(run.segments.isEmpty());
    }

    void wordsFromTokens_data()
    {
        using Tokens = std::vector<SubtitleGenerator::Token>;
        QTest::addColumn<Tokens>("tokens");
        QTest::addColumn<QList<SubtitleWord>>("words");
        // A leading blank opens a new word, and a token without one joins the word before it. The
        // word runs from its first token's start to its last token's end: 1.0 to 1.5, less the
        // offset of 1.0 passed by the test, gives 0.0 to 0.5.
        QTest::newRow("punctuation stays with its word")
            << Tokens{{QStringLiteral(" Hello"), 1.0, 1.4}, {QStringLiteral(","), 1.4, 1.5},
                      {QStringLiteral(" world"), 1.6, 2.0}}
            << QList<SubtitleWord>{{QStringLiteral("Hello,"), 0.0, 0.5}, {QStringLiteral("world"), 0.6, 1.0}};
        QTest::newRow("word pieces and a first token without a blank")
            << Tokens{{QStringLiteral("Sub"), 1.0, 1.2}, {QStringLiteral("titles"), 1.2, 1.5},
                      {QStringLiteral(" work"), 1.5, 1.9}}
            << QList<SubtitleWord>{{QStringLiteral("Subtitles"), 0.0, 0.5}, {QStringLiteral("work"), 0.5, 0.9}};
        QTest::newRow("nothing") << Tokens{} << QList<SubtitleWord>{};
    }
    void wordsFromTokens()
    {
        using Tokens = std::vector<SubtitleGenerator::Token>;
        QFETCH(Tokens, tokens);
        QFETCH(QList<SubtitleWord>, words);
        const QList<SubtitleWord> got = SubtitleGenerator::wordsFromTokens(tokens, 1.0);
        QCOMPARE(got.size(), words.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].word, words[i].word);
            // Compared with a tolerance, since differences such as 1.6 - 1.0 are not exact in
            // doubles.
            QVERIFY(std::abs(got[i].start - words[i].start) < 1e-9);
            QVERIFY(std::abs(got[i].end - words[i].end) < 1e-9);
        }
    }

    void missingModel()
    {
        SubtitleGenerator generator(3, FixtureMedia::path(QStringLiteral("sub_speech.wav")),
                                    dir.filePath(QStringLiteral("no-model.bin")), 0.0, 2.0, 30);
        const Run run = runGenerator(generator);
        // The whole lists are compared: a single signal at 100 shows that the model is checked
        // before any extraction is announced.
        QCOMPARE(run.percents, QList<int>{100});
        QCOMPARE(run.statuses, QStringList{QStringLiteral("Model not found!")});
        QCOMPARE(run.finishedCount, 1);
        QVERIFY(!run.success);
    }

    // The whole road with a real (tiny) model: the words are meaningless,
    // the road, the progress and the times are not.
    void transcribesWithTheModel()
    {
        SubtitleGenerator generator(5, FixtureMedia::path(QStringLiteral("sub_speech.wav")), modelPath, 1.0, 4.0, 30);
        const Run run = runGenerator(generator);
        QCOMPARE(run.finishedCount, 1);
        QVERIFY(run.success);
        QCOMPARE(run.clipId, 5);
        QCOMPARE(run.percents.first(), 0);
        QCOMPARE(run.statuses.first(), QStringLiteral("Extracting audio (16kHz Mono)..."));
        const int transcribing = int(run.statuses.indexOf(QStringLiteral("Transcribing with AI... (This may take a minute)")));
        // Rules out both -1, for a status that never came, and 0, which belongs to the first
        // extraction status.
        QVERIFY(transcribing > 0);
        QCOMPARE(run.percents[transcribing], 10);
        // Extraction owns the first 10 percent and may repeat a value but never go back.
        for (int i = 1; i < transcribing; ++i) {
            QCOMPARE(run.statuses[i], QStringLiteral("Extracting audio..."));
            QVERIFY(run.percents[i] >= run.percents[i - 1] && run.percents[i] <= 10);
        }
        QCOMPARE(run.percents.last(), 100);
        QCOMPARE(run.statuses.last(), QStringLiteral("Done!"));
        // The tiny model says one word over the whole 30 s window, which
        // ends after the 4 s of audio: the segment is kept within them.
        QCOMPARE(run.segments.size(), 1);
        const SubtitleSegment &segment = run.segments.front();
        QCOMPARE(segment.text, QStringLiteral("trs"));
        // Segment times count from the start of the range, not of the file: the range begins at
        // 1.0 s, yet its segment runs from 0.0 to 4.0.
        QCOMPARE(segment.start, 0.0);
        QCOMPARE(segment.end, 4.0);
        QCOMPARE(segment.words.size(), 1);
        const SubtitleWord &word = segment.words.front();
        QCOMPARE(word.word, QStringLiteral("trs"));
        // Word times count from the start of their segment, so the segment's length is their upper
        // bound.
        QVERIFY(word.start >= 0.0 && word.start <= word.end && word.end <= segment.end - segment.start);
    }

    // A stop while extracting, and one once the recogniser runs: the
    // recogniser itself ends a refused run with success.
    void stopEndsInFailure_data()
    {
        // 0 comes with the first extraction status, 10 with the one that announces transcribing.
        QTest::addColumn<int>("stopAtPercent");
        QTest::newRow("while extracting") << 0;
        QTest::newRow("while transcribing") << 10;
    }
    void stopEndsInFailure()
    {
        QFETCH(int, stopAtPercent);
        SubtitleGenerator generator(9, FixtureMedia::path(QStringLiteral("sub_speech.wav")), modelPath, 0.0, 6.0, 30);
        // Runs on the generator's thread inside the progress signal, so the stop takes hold at
        // that very step, with no timing left to chance.
        const Run run = runGenerator(generator, [&](int percent) {
            if (percent == stopAtPercent)
                generator.stop();
        });
        QCOMPARE(run.finishedCount, 1);
        QVERIFY(!run.success);
        QCOMPARE(run.clipId, 9);
        QVERIFY(run.segments.isEmpty());
        QVERIFY(!run.statuses.contains(QStringLiteral("Done!")));
    }

    // The medium stops answering while its sound is read: a cancel ends the
    // read, whose answer limit lies far beyond the test, and the run fails.
    // A medium that does not answer within the limit fails the run itself.
    void stalledReadEnds_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("answer limit") << false;
    }
    void stalledReadEnds()
    {
        QFETCH(bool, cancel);
        const StalledMedium medium(QStringLiteral("stalled.wav"), FixtureMedia::path(QStringLiteral("sub_speech.wav")));
        QVERIFY(medium.isValid());
        // With an hour as the limit, only the cancel can end the read in time; with 2 s and no
        // cancel, only the limit can.
        const std::chrono::milliseconds limit = cancel ? std::chrono::milliseconds(1h) : 2000ms;
        SubtitleGenerator generator(4, medium.path(), modelPath, 0.0, 6.0, 30, nullptr, limit);
        // Set up before the start so that the signal cannot be missed, and read only after wait()
        // has returned.
        QSignalSpy finished(&generator, &SubtitleGenerator::finished);
        generator.start(QThread::InheritPriority);
        // The stop must meet a read that is already hanging; sent earlier, it could end the run
        // before the medium stalls.
        QTRY_VERIFY_WITH_TIMEOUT(medium.stalled(), 30000);
        if (cancel)
            generator.stop();
        // A cancel ends the read far within the shortest limit a read could
        // otherwise wait out.
        QVERIFY(generator.wait(QDeadlineTimer(cancel ? ff::Interrupt::defaultAnswerLimit / 2 : 30000ms)));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), false);
        QCOMPARE(finished[0][1].toInt(), 4);
    }
};


// No window system is needed, so a core application is enough. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(SubtitleGeneratorTest)
#include "tst_SubtitleGenerator.moc"
