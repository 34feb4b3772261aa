#include "AudioTestSupport.h"
#include "engine/sound/ClipAudioReader.h"
#include "engine/decoding/ClipFrameSource.h"
#include "engine/files/FfmpegInterrupt.h"
#include "tests/support/FileOpens.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/SoundLevels.h"
#include "tests/support/StalledMedium.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointF>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>

using namespace std::chrono_literals;
using SoundLevels::loudness;
using SoundLevels::Loud;

namespace {

// The interleaved 16-bit samples of a WAV file, as floats.
std::vector<float> wavSamples(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    qsizetype pos = 12;
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        quint32 size = 0;
        std::memcpy(&size, bytes.constData() + pos + 4, 4);
        if (id == "data") {
            std::vector<float> out(size / 2);
            for (size_t i = 0; i < out.size(); ++i) {
                qint16 s = 0;
                std::memcpy(&s, bytes.constData() + pos + 8 + qsizetype(i) * 2, 2);
                out[i] = float(s) / 32768.0f;
            }
            return out;
        }
        pos += 8 + size + (size & 1);
    }
    return {};
}

// The whole audio of a file as 48 kHz stereo float, decoded by the ffmpeg CLI.
std::vector<float> referenceAudio(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "f32le", "-ac", "2",
                            "-ar", "48000", "-"});
    if (!ffmpeg.waitForFinished(30000))
        return {};
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    std::vector<float> out(size_t(raw.size()) / sizeof(float));
    std::memcpy(out.data(), raw.constData(), out.size() * sizeof(float));
    return out;
}

// Reads `frames` from `start` and compares them with `truth` (silence after
// its end). Empty when they match within `tolerance`, else what differs.
QString readMismatch(ClipAudioReader &reader, const std::vector<float> &truth, qint64 start, int frames,
                     float tolerance)
{
    const std::vector<float> got = reader.readSamples(start, frames);
    if (got.size() != size_t(frames) * 2)
        return QString("read at %1 gave %2 floats").arg(start).arg(got.size());
    for (int i = 0; i < frames * 2; ++i) {
        const qint64 index = start * 2 + i;
        const float want = index < qint64(truth.size()) ? truth[size_t(index)] : 0.0f;
        if (std::abs(got[size_t(i)] - want) > tolerance)
            return QString("read at %1: frame %2 channel %3 is %4, want %5")
                .arg(start).arg(start + i / 2).arg(i % 2).arg(got[size_t(i)]).arg(want);
    }
    return {};
}

int frameIndex(const QByteArray &rgba, int width, int height)
{
    return FixtureMedia::frameIndexFromRgb(
        QImage(reinterpret_cast<const uchar *>(rgba.constData()), width, height, width * 4, QImage::Format_RGBA8888));
}

// Index of the counter picture the source hands out at `time` at 320 x 240;
// -1 when it hands out none.
int frameAt(ClipFrameSource &source, double time)
{
    QByteArray out;
    int stride = 0;
    return source.getFrame(time, out, 320, 240, stride) ? frameIndex(out, 320, 240) : -1;
}

// What a reader made what `answerLimit` and `cancel` did with a medium: it
// opened it and read what lies at `at` seconds (a picture, or one second of
// sound that is not all silent), and whether it found it stalled.
struct ReaderRun
{
    bool delivered = false;
    bool stalled = false;
};

ReaderRun runReader(bool frames, const QString &path, double at, std::chrono::milliseconds answerLimit,
                    const ff::Interrupt *cancel = nullptr)
{
    ReaderRun run;
    if (frames) {
        ClipFrameSource source(answerLimit);
        source.setReadCancel(cancel);
        QByteArray out;
        int stride = 0;
        run.delivered = source.open(path, false, false, 0.0) && source.getFrame(at, out, 64, 64, stride);
        run.stalled = source.stalled();
    } else {
        ClipAudioReader reader(answerLimit);
        reader.setReadCancel(cancel);
        reader.setDecodeBudget(ClipAudioReader::noBudget);
        if (reader.open(path)) {
            const std::vector<float> samples = reader.readSamples(secondsToSamples(at), 48000);
            run.delivered = std::any_of(samples.begin() + std::ptrdiff_t(samples.size() / 2), samples.end(),
                                        [](float sample) { return sample != 0.0f; });
        }
        run.stalled = reader.stalled();
    }
    return run;
}

// Leaves the stack below the caller full of words that read as a channel
// layout of custom order whose map points nowhere.
[[gnu::noinline]] void soilStack()
{
    volatile std::uint64_t words[8192];
    for (volatile std::uint64_t &word : words)
        word = 0x0000000200000002ULL;
}

} // namespace

class TestClipReaders : public QObject
{
    Q_OBJECT

private slots:
    void secondsToSamples_data();
    void secondsToSamples();
    void wavReadsAreExact();
    void longReadsAreExact_data();
    void longReadsAreExact();
    void decodeBudget();
    void positioning();
    void monoMp3BecomesEqualChannels();
    void programStreamAudioNeverRepeats();
    void audioMatchesTheCli_data();
    void audioMatchesTheCli();
    void followsChangesOfRateAndLayout_data();
    void followsChangesOfRateAndLayout();
    void openFailures();
    void opensOverAStaleStack_data();
    void opensOverAStaleStack();
    void frameSourceDeliversEveryFrame_data();
    void frameSourceDeliversEveryFrame();
    void frameSourceReachesTheStartOfATransportStream();
    void frameSourceSeeksWherePicturesComeLate_data();
    void frameSourceSeeksWherePicturesComeLate();
    void frameSourceHoldsAFrameThroughAPause_data();
    void frameSourceHoldsAFrameThroughAPause();
    void frameSourceLetterboxes();
    void frameSourceTellsOpaquePictures_data();
    void frameSourceTellsOpaquePictures();
    void frameSourceTellsStillsByContent();
    void frameSourceReadsAStillOnce_data();
    void frameSourceReadsAStillOnce();
    void frameSourceLoopsGifsAsThePreview_data();
    void frameSourceLoopsGifsAsThePreview();
    void frameSourceTriesAScalerOncePerFormat();
    void readersEndOnTheAnswerLimit_data();
    void readersEndOnTheAnswerLimit();
    void readersEndOnACancel_data();
    void readersEndOnACancel();
};

void TestClipReaders::secondsToSamples_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("samples");
    QTest::newRow("1.00001 s") << 1.00001 << qint64(48000);
    QTest::newRow("0.5 s") << 0.5 << qint64(24000);
    QTest::newRow("0.0000104 s") << 0.0000104 << qint64(0);
    QTest::newRow("0.0000105 s") << 0.0000105 << qint64(1);
}

void TestClipReaders::secondsToSamples()
{
    QFETCH(double, seconds);
    QFETCH(qint64, samples);
    QCOMPARE(qint64(::secondsToSamples(seconds)), samples);
}

void TestClipReaders::wavReadsAreExact()
{
    const QString path = FixtureMedia::path("sawtooth_48k_stereo.wav");
    const std::vector<float> truth = wavSamples(path);
    QVERIFY(truth.size() >= size_t(12 * 48000 * 2));
    const qint64 total = qint64(truth.size() / 2);

    ClipAudioReader reader;
    reader.setDecodeBudget(ClipAudioReader::noBudget);
    QVERIFY(reader.open(path));
    // Forward in blocks, then backward, far ahead, across the end.
    std::vector<std::pair<qint64, int>> reads;
    for (qint64 p = 30000; p < 30000 + 10 * 4096; p += 4096)
        reads.push_back({p, 4096});
    reads.push_back({1000, 4096});
    reads.push_back({400000, 4096});
    reads.push_back({200000, 1000});
    QRandomGenerator random(7);
    for (int i = 0; i < 20; ++i)
        reads.push_back({random.bounded(total - 5000), 1 + int(random.bounded(5000))});
    reads.push_back({total - 1000, 4096});

    for (const auto &[start, frames] : reads) {
        const QString problem = readMismatch(reader, truth, start, frames, 0.0f);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

void TestClipReaders::longReadsAreExact_data()
{
    QTest::addColumn<int>("block");
    QTest::newRow("4096 frames") << 4096;
    QTest::newRow("3001 frames") << 3001;
    QTest::newRow("one second") << 48000;
}

// Reads in order through more than the samples a reader keeps, then one
// longer than them from inside what it keeps, then on from a jump back:
// every sample is the file's own.
void TestClipReaders::longReadsAreExact()
{
    QFETCH(int, block);
    const QString path = FixtureMedia::path("ramp_48k_stereo.wav");
    const std::vector<float> truth = wavSamples(path);
    const qint64 total = qint64(truth.size() / 2);
    QCOMPARE(total, qint64(10 * 48000));

    ClipAudioReader reader;
    reader.setDecodeBudget(ClipAudioReader::noBudget);
    QVERIFY(reader.open(path));
    std::vector<std::pair<qint64, int>> reads;
    for (qint64 p = 0; p < 8 * 48000; p += block)
        reads.push_back({p, block});
    reads.push_back({7 * 24000, 6 * 48000});
    for (qint64 p = 48000 + 17; p < total + block; p += block)
        reads.push_back({p, block});
    for (const auto &[start, frames] : reads) {
        const QString problem = readMismatch(reader, truth, start, frames, 0.0f);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

// The budget is tested after each decode, so at 0 ms every read decodes
// once and leaves the rest of its block silent, and the next read goes on
// from there; without a budget the block is whole. The outcome does not
// depend on time.
void TestClipReaders::decodeBudget()
{
    const QString path = FixtureMedia::path("sawtooth_48k_stereo.wav");
    const std::vector<float> truth = wavSamples(path);
    const int block = 8192;
    ClipAudioReader reader;
    QVERIFY(reader.open(path));
    reader.setDecodeBudget(0ms);
    const int first = AudioTestSupport::exactThenSilent(reader.readSamples(0, block), truth);
    QVERIFY2(first > 0 && first < block, qPrintable(QString::number(first)));
    const int second = AudioTestSupport::exactThenSilent(reader.readSamples(0, block), truth);
    QVERIFY2(second > first && second < block, qPrintable(QString("%1 after %2").arg(second).arg(first)));
    reader.setDecodeBudget(ClipAudioReader::noBudget);
    QCOMPARE(AudioTestSupport::exactThenSilent(reader.readSamples(0, block), truth), block);
}

void TestClipReaders::positioning()
{
    ClipAudioReader reader;
    reader.setDecodeBudget(ClipAudioReader::noBudget);
    QVERIFY(reader.open(FixtureMedia::path("sawtooth_48k_stereo.wav")));
    reader.readSamples(100000, 10);
    QCOMPARE(reader.bufferStart(), qint64(76000)); // half a second of pre-roll
    reader.close();
    QVERIFY(reader.open(FixtureMedia::path("sawtooth_48k_stereo.wav")));
    reader.readSamples(30000, 10);
    QCOMPARE(reader.bufferStart(), qint64(30000));
    reader.readSamples(530000, 10); // ten seconds ahead: exactly there
    QCOMPARE(reader.bufferStart(), qint64(530000));
    reader.readSamples(500000, 10); // backwards: two and a half seconds earlier
    QCOMPARE(reader.bufferStart(), qint64(380000));
}

void TestClipReaders::monoMp3BecomesEqualChannels()
{
    ClipAudioReader reader;
    reader.setDecodeBudget(ClipAudioReader::noBudget);
    QVERIFY(reader.open(FixtureMedia::path("sine_44k_mono.mp3")));
    double energy = 0;
    for (qint64 p = 0; p < 48000 * 2; p += 4096) {
        const std::vector<float> got = reader.readSamples(p, 4096);
        for (size_t i = 0; i < got.size(); i += 2) {
            QCOMPARE(got[i], got[i + 1]);
            energy += double(got[i]) * got[i];
        }
    }
    QVERIFY(energy > 100.0); // a sine of amplitude 1/8
}

void TestClipReaders::programStreamAudioNeverRepeats()
{
    const QString path = FixtureMedia::path("counter_mpeg2_mp2.mpg");
    std::vector<float> truth = referenceAudio(path);
    QVERIFY(truth.size() > 48000 * 2 * 2);
    // The file's contents start after the MP2 sound's priming (481 samples at
    // 48 kHz), which the ffmpeg program puts out from its first stamp.
    truth.erase(truth.begin(), truth.begin() + 481 * 2);

    ClipAudioReader reader;
    reader.setDecodeBudget(ClipAudioReader::noBudget);
    QVERIFY(reader.open(path));
    std::vector<float> previous;
    const int block = 4096;
    for (qint64 p = 0; p + block < qint64(truth.size() / 2); p += block) {
        const std::vector<float> got = reader.readSamples(p, block);
        QVERIFY2(got != previous, qPrintable(QString("block at %1 repeats the one before").arg(p)));
        if (p >= 24000) { // past the decoder's start-up
            double worst = 0;
            for (size_t i = 0; i < got.size(); ++i)
                worst = std::max(worst, double(std::abs(got[i] - truth[size_t(p) * 2 + i])));
            QVERIFY2(worst < 1e-3, qPrintable(QString("block at %1 differs by %2").arg(p).arg(worst)));
        }
        previous = got;
    }
    // A jump back and forth lands on the same samples.
    const std::vector<float> again = reader.readSamples(60000, block);
    for (size_t i = 0; i < again.size(); ++i)
        QVERIFY(std::abs(again[i] - truth[60000 * 2 + i]) < 1e-3);
}

void TestClipReaders::audioMatchesTheCli_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("5.1 AAC in MP4") << "aac_51.m4a";
    QTest::newRow("44.1 kHz WAV") << "sine_44k_stereo.wav";
    QTest::newRow("96 kHz FLAC") << "sine_96k_stereo.flac";
}

// Sample by sample against the CLI's decode at 48 kHz stereo, which downmixes
// and resamples with libswresample's defaults as the reader does: from the
// first sample (the AAC priming packet decoded, not skipped) to the last one
// (the resampler drained), whether read in order or after seeks.
void TestClipReaders::audioMatchesTheCli()
{
    QFETCH(QString, file);
    const QString path = FixtureMedia::path(file);
    const std::vector<float> truth = referenceAudio(path);
    const qint64 total = qint64(truth.size() / 2);
    QVERIFY(total > 2 * 48000);
    float tail = 0.0f; // the signals are loud up to their end, so a lost or added tail shows
    for (size_t i = truth.size() - 64; i < truth.size(); ++i)
        tail = std::max(tail, std::abs(truth[i]));
    QVERIFY(tail > 0.05f);
    const float tolerance = 1e-4f;

    const int block = 4096;
    ClipAudioReader reader;
    reader.setDecodeBudget(ClipAudioReader::noBudget);
    QVERIFY(reader.open(path));
    for (qint64 p = 0; p < total + block; p += block) {
        const QString problem = readMismatch(reader, truth, p, block, tolerance);
        QVERIFY2(problem.isEmpty(), qPrintable("in order: " + problem));
    }

    // Each list starts on a fresh reader: far ahead (a seek exactly there) and
    // across the end, backwards, back to the start; first reads near the start
    // and half a second before the wanted position.
    const std::vector<std::vector<std::pair<qint64, int>>> sessions = {
        {{0, block}, {total - 6000, 2 * block}, {total - 20000, block}, {3000, block}},
        {{2000, block}, {30000, block}},
        {{100000, block}, {40000, block}},
    };
    for (const auto &reads : sessions) {
        QVERIFY(reader.open(path));
        for (const auto &[start, frames] : reads) {
            const QString problem = readMismatch(reader, truth, start, frames, tolerance);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }
}

void TestClipReaders::followsChangesOfRateAndLayout_data()
{
    QTest::addColumn<double>("from"); // where the first read asks, in seconds
    QTest::newRow("in order from the start") << 0.0;
    QTest::newRow("from before the change") << 5.0;
    QTest::newRow("from a seek after the change") << 7.5;
}

// MP3 sound that changes from 44.1 kHz mono to 48 kHz stereo at 6 s: read in
// order across the change or after a seek to either side of it, the 1 kHz
// beep sounds at 1 kHz where the ffmpeg program puts it (8.0 s of sound,
// after the second part's encoder delay), and the sound goes on to where the
// program's ends.
void TestClipReaders::followsChangesOfRateAndLayout()
{
    QFETCH(double, from);
    const QString path = FixtureMedia::path("au_rate_change.mkv");
    const std::vector<float> truth = referenceAudio(path);
    const Loud beep = loudness(truth, 0.3f), sound = loudness(truth, 0.02f);
    QVERIFY2(beep.first > 8 * 48000 && std::abs(beep.hertz - 1000.0) < 5.0, "the program hears the beep at 8 s");

    ClipAudioReader reader;
    reader.setDecodeBudget(ClipAudioReader::noBudget);
    QVERIFY(reader.open(path));
    const qint64 start = ::secondsToSamples(from);
    std::vector<float> got(size_t(start) * 2, 0.0f);
    const int block = 4096;
    for (qint64 p = start; p < sound.last + 48000; p += block) {
        const std::vector<float> read = reader.readSamples(p, block);
        got.insert(got.end(), read.begin(), read.end());
    }
    const QString apart = SoundLevels::beepApart(loudness(got, 0.3f), loudness(got, 0.02f), beep, sound, 48);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

void TestClipReaders::openFailures()
{
    ClipAudioReader reader;
    QVERIFY(!reader.open(FixtureMedia::path("yuv444p_h264.mp4"))); // video only
    QVERIFY(!reader.open(FixtureMedia::path("corrupt.mp4")));
    QVERIFY(!reader.open("/nonexistent/file.wav"));
    const std::vector<float> silent = reader.readSamples(0, 16);
    QCOMPARE(silent, std::vector<float>(32, 0.0f));

    ClipFrameSource source;
    QVERIFY(!source.open(FixtureMedia::path("corrupt.mp4"), false, false, 0));
    QVERIFY(source.open(FixtureMedia::path("sine_44k_mono.mp3"), false, false, 0)); // audio only: no pictures
    QByteArray out("keep");
    int stride = -1;
    QVERIFY(!source.getFrame(0.0, out, 64, 64, stride));
    QCOMPARE(out, QByteArray("keep"));
    QCOMPARE(stride, -1);
}

void TestClipReaders::opensOverAStaleStack_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("stereo WAV") << "sine_44k_stereo.wav";
    QTest::newRow("5.1 AAC in MP4") << "aac_51.m4a";
    QTest::newRow("mono MP3") << "sine_44k_mono.mp3";
}

// The resampler's input layout is made from the decoder's, whatever the
// memory it is made in held before.
void TestClipReaders::opensOverAStaleStack()
{
    QFETCH(QString, file);
    const QString path = FixtureMedia::path(file);
    ClipAudioReader reader;
    reader.setDecodeBudget(ClipAudioReader::noBudget);
    soilStack();
    const bool opened = reader.open(path);
    QVERIFY(opened);
    const std::vector<float> samples = reader.readSamples(24000, 4800);
    QVERIFY(std::any_of(samples.begin(), samples.end(), [](float sample) { return sample != 0.0f; }));
}

void TestClipReaders::frameSourceDeliversEveryFrame_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("frames");
    QTest::addColumn<double>("within"); // where in a frame's interval it is asked for
    QTest::newRow("mp4") << "counter_h264_aac.mp4" << 30.0 << 120 << 0.0;
    QTest::newRow("mkv") << "counter_vp9_vorbis.mkv" << 25.0 << 50 << 0.0;
    QTest::newRow("mpeg-ps") << "counter_mpeg2_mp2.mpg" << 25.0 << 75 << 0.0;
    QTest::newRow("avi") << "counter_mpeg4_mp2.avi" << 25.0 << 50 << 0.0;
    QTest::newRow("60 fps mp4") << "counter_60fps.mp4" << 60.0 << 120 << 0.0;
    // Its pictures start half a frame after the file's start (the audio's).
    QTest::newRow("transport stream") << "ts_late_audio.ts" << 25.0 << 100 << 0.5;
    // Its times start at -0.5 s: its first frame is at source time 0.
    QTest::newRow("mkv that starts before zero") << "tm_negative_start.mkv" << 25.0 << 250 << 0.0;
    // The same in H.264, whose pictures before zero come without times: with
    // its sound, which starts the file 21 ms before them; with reordered
    // pictures and no sound.
    QTest::newRow("H.264 mkv that starts before zero") << "tm_negative_h264.mkv" << 25.0 << 100 << 0.5;
    QTest::newRow("H.264 mkv with reordered pictures that starts before zero")
        << "tm_negative_h264_reordered.mkv" << 25.0 << 100 << 0.0;
    // No times at all: counted from 0.
    QTest::newRow("raw H.264") << "rw_counter.h264" << 30.0 << 120 << 0.0;
}

// Every frame in order, after a jump back, and stepping back one frame at a
// time from the last to the first.
void TestClipReaders::frameSourceDeliversEveryFrame()
{
    QFETCH(QString, file);
    QFETCH(double, fps);
    QFETCH(int, frames);
    QFETCH(double, within);
    ClipFrameSource source;
    QVERIFY(source.open(FixtureMedia::path(file), false, false, 0));
    for (int k = 0; k < frames; ++k)
        QCOMPARE(frameAt(source, (k + within) / fps), k);
    // A jump back seeks and still finds the exact frame.
    QCOMPARE(frameAt(source, (7 + within) / fps), 7);
    for (int k = frames - 1; k >= 0; --k)
        QCOMPARE(frameAt(source, (k + within) / fps), k);
}

// The audio gives this file its start time, which lies after the first video
// key frame's decode time: every frame of the first second must still be
// reachable, read in order from the first request or after a jump back.
// Pictures start half a frame after the file's start, so each frame is asked
// for at the middle of its interval.
void TestClipReaders::frameSourceReachesTheStartOfATransportStream()
{
    const QString path = FixtureMedia::path("ts_late_audio.ts");
    const double fps = 25.0;
    for (int first : {0, 1, 13, 24}) {
        ClipFrameSource source;
        QVERIFY(source.open(path, false, false, 0));
        for (int k = first; k < first + 30; ++k)
            QCOMPARE(frameAt(source, (k + 0.5) / fps), k);
        for (int k : {80, 2, 60, 0})
            QCOMPARE(frameAt(source, (k + 0.5) / fps), k);
    }
}

void TestClipReaders::frameSourceSeeksWherePicturesComeLate_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<int>>("frames"); // at 30 fps, in the order asked
    // Recovery points, from each of which the first whole picture comes 37
    // frames on; the pictures shown just before a key frame decoded after it.
    QTest::newRow("periodic intra refresh") << "intra_refresh_h264.mp4" << QList<int>{200, 45, 130, 99, 232, 20, 180};
    QTest::newRow("open GOP") << "open_gop_h264.mp4" << QList<int>{149, 58, 178, 119, 29, 89, 59};
}

// Jumps back and far ahead seek: each finds the frame of its time.
void TestClipReaders::frameSourceSeeksWherePicturesComeLate()
{
    QFETCH(QString, file);
    QFETCH(QList<int>, frames);
    ClipFrameSource source;
    QVERIFY(source.open(FixtureMedia::path(file), false, false, 0));
    for (int k : frames)
        QCOMPARE(frameAt(source, k / 30.0), k);
}

void TestClipReaders::frameSourceHoldsAFrameThroughAPause_data()
{
    QTest::addColumn<QList<QPointF>>("asked"); // in turn: a time, the frame shown then
    // Frames 0 to 59 at 30 fps, then none until frames 60 to 119 from 62 s.
    // A frame is met at most half a frame of the 30 fps early (15 ms), not
    // half a frame of the average rate (1.875 fps, 0.24 s).
    QTest::newRow("on through the pause") << QList<QPointF>{
        {1.9, 57}, {1.95, 58}, {1.99, 59}, {10.0, 59}, {61.0, 59}, {61.85, 59}, {61.95, 59},
        {61.98, 59}, {61.99, 60}, {62.0, 60}, {62.01, 60}, {62.03, 61}, {62.5, 75}};
    QTest::newRow("jumps into and around the pause") << QList<QPointF>{
        {61.85, 59}, {30.0, 59}, {61.98, 59}, {1.95, 58}, {62.01, 60}, {61.5, 59}, {62.5, 75}, {0.0, 0}};
}

// A screen recording that paused shows its last frame until the next one's
// time, and that one no more than half a frame of its rate early.
void TestClipReaders::frameSourceHoldsAFrameThroughAPause()
{
    QFETCH(QList<QPointF>, asked);
    ClipFrameSource source;
    QVERIFY(source.open(FixtureMedia::path("tm_sparse_screen.mp4"), false, false, 0));
    for (const QPointF &a : asked) {
        const int shown = frameAt(source, a.x());
        QVERIFY2(shown == int(a.y()), qPrintable(QStringLiteral("at %1 s frame %2, not %3").arg(a.x()).arg(shown).arg(a.y())));
    }
}

void TestClipReaders::frameSourceReadsAStillOnce_data()
{
    QTest::addColumn<QString>("fixture"); // empty: a text file under a picture's name
    QTest::addColumn<QList<QSize>>("sizes"); // asked for in turn, frame after frame
    const QList<QSize> one{QSize(320, 180)};
    const QList<QSize> changing{QSize(320, 180), QSize(640, 360), QSize(160, 90)};
    QTest::newRow("a picture at one size") << QStringLiteral("odd_333x187.png") << one;
    QTest::newRow("a picture at changing sizes") << QStringLiteral("odd_333x187.png") << changing;
    QTest::newRow("not a picture") << QString() << one;
    QTest::newRow("not a picture, changing sizes") << QString() << changing;
}

// A still's file is read once for all the frames of a source (an export's
// clip, a tracking job), whatever sizes they are asked at: one that is not a
// picture is not read again for every frame either.
void TestClipReaders::frameSourceReadsAStillOnce()
{
    QFETCH(QString, fixture);
    QFETCH(QList<QSize>, sizes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("still.png"));
    if (fixture.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture\n");
    } else {
        QVERIFY(QFile::copy(FixtureMedia::path(fixture), path));
    }
    FileOpens opens(path);
    QVERIFY(opens.isValid());

    ClipFrameSource source;
    QVERIFY(source.open(path, true, false, 5.0));
    QByteArray out;
    for (int frame = 0; frame < 30; ++frame) {
        const QSize size = sizes[frame % sizes.size()];
        int stride = 0;
        QCOMPARE(source.getFrame(frame / 25.0, out, size.width(), size.height(), stride), !fixture.isEmpty());
        if (!fixture.isEmpty()) {
            QCOMPARE(stride, size.width() * 4);
            QVERIFY(source.pictureArea().width() > size.width() * 9 / 10); // 333 x 187 fills 16:9 nearly
        }
    }
    QCOMPARE(opens.count(), 1);
}

void TestClipReaders::frameSourceLetterboxes()
{
    ClipFrameSource source;
    QVERIFY(source.open(FixtureMedia::path("portrait_180x320.mp4"), false, false, 0));
    QByteArray out;
    int stride = 0;
    QVERIFY(source.getFrame(0.0, out, 320, 180, stride));
    // 180 x 0.5625 = 101.25 -> 100 wide, centred: 110 transparent columns each side.
    QCOMPARE(source.pictureArea(), QRect(110, 0, 100, 180));
    for (int y : {0, 90, 179}) {
        for (int x = 0; x < 320; ++x) {
            const uchar alpha = uchar(out[(y * 320 + x) * 4 + 3]);
            const bool inside = x >= 110 && x < 210;
            QVERIFY2(alpha == (inside ? 255 : 0), qPrintable(QString("x %1 y %2 alpha %3").arg(x).arg(y).arg(alpha)));
        }
    }
}

void TestClipReaders::frameSourceTellsOpaquePictures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("gif");
    QTest::addColumn<QSize>("output");
    QTest::addColumn<bool>("opaque");
    QTest::newRow("film filling the output") << "counter_h264_aac.mp4" << false << QSize(320, 240) << true;
    QTest::newRow("film scaled to fill") << "counter_h264_aac.mp4" << false << QSize(160, 120) << true;
    QTest::newRow("film with bars") << "portrait_180x320.mp4" << false << QSize(320, 180) << false;
    QTest::newRow("gif") << "animated.gif" << true << QSize(64, 64) << false;
    QTest::newRow("still") << "photo_320x240.jpg" << false << QSize(320, 240) << false;
}

// A picture told opaque has full alpha everywhere, so a compositor may skip
// looking; one with bars, or of a kind not looked into, is not told so.
void TestClipReaders::frameSourceTellsOpaquePictures()
{
    QFETCH(QString, file);
    QFETCH(bool, gif);
    QFETCH(QSize, output);
    QFETCH(bool, opaque);
    ClipFrameSource source;
    QVERIFY(source.open(FixtureMedia::path(file), false, gif, 0));
    QByteArray out;
    int stride = 0;
    QVERIFY(source.getFrame(0.5, out, output.width(), output.height(), stride));
    QCOMPARE(source.pictureOpaque(), opaque);
    if (opaque) {
        for (qsizetype i = 3; i < qsizetype(output.width()) * output.height() * 4; i += 4)
            QVERIFY2(uchar(out[i]) == 255, qPrintable(QString("alpha %1 at byte %2").arg(uchar(out[i])).arg(i)));
    }
    source.close();
    QVERIFY(!source.pictureOpaque());
}

// A film in a folder named like a picture is a film; a picture is a still
// whatever its name, opened as one or not (the tracker opens every medium
// alike): a phone's photo without a suffix is turned by its EXIF orientation.
void TestClipReaders::frameSourceTellsStillsByContent()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("a.png.d"));
    const QString video = dir.filePath("a.png.d/clip.mp4");
    QVERIFY(QFile::copy(FixtureMedia::path("counter_h264_aac.mp4"), video));
    ClipFrameSource source;
    QVERIFY(source.open(video, false, false, 0));
    QByteArray out;
    int stride = 0;
    QVERIFY(source.getFrame(1.0, out, 320, 240, stride));
    QCOMPARE(frameIndex(out, 320, 240), 30);

    QVERIFY(source.open(FixtureMedia::path("odd_333x187.png"), false, false, 0));
    QVERIFY(source.getFrame(0.0, out, 400, 400, stride));
    QCOMPARE(uchar(out[3]), uchar(0)); // transparent bars above and below
    QCOMPARE(uchar(out[(200 * 400 + 200) * 4 + 3]), uchar(255));

    const QString photo = dir.filePath("phone_photo");
    QVERIFY(QFile::copy(FixtureMedia::path("exif_6.jpg"), photo));
    QVERIFY(source.open(photo, false, false, 0));
    QVERIFY(source.getFrame(0.0, out, 120, 160, stride));
    const QImage shown(reinterpret_cast<const uchar *>(out.constData()), 120, 160, QImage::Format_RGBA8888);
    const auto near = [](QRgb got, QRgb wanted) {
        return std::abs(qRed(got) - qRed(wanted)) + std::abs(qGreen(got) - qGreen(wanted))
                   + std::abs(qBlue(got) - qBlue(wanted))
               < 90;
    };
    QVERIFY(near(shown.pixel(20, 20), qRgb(255, 0, 0)));   // red at the top-left
    QVERIFY(near(shown.pixel(99, 20), qRgb(0, 255, 0)));   // green at the top-right
    QVERIFY(near(shown.pixel(20, 139), qRgb(0, 0, 255)));  // blue at the bottom-left
}

void TestClipReaders::frameSourceLoopsGifsAsThePreview_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("picture");
    // 10 pictures at 10 a second; 3 pictures of 60 s each.
    QTest::newRow("first pass") << "animated.gif" << 0.55 << 5;
    QTest::newRow("last picture") << "animated.gif" << 0.95 << 9;
    QTest::newRow("one loop on") << "animated.gif" << 1.0 << 0;
    QTest::newRow("seven loops on") << "animated.gif" << 7.25 << 2;
    QTest::newRow("long pictures") << "slow_60s.gif" << 125.0 << 2;
    QTest::newRow("long pictures, looped") << "slow_60s.gif" << 200.0 << 0;
}

// The export's source shows the picture the preview's decoder shows at the
// same time (tst_VideoDecoder: gifLoops, gifWithLongDelaysAnswersAtOnce).
void TestClipReaders::frameSourceLoopsGifsAsThePreview()
{
    QFETCH(QString, file);
    QFETCH(double, time);
    QFETCH(int, picture);
    ClipFrameSource source;
    QVERIFY(source.open(FixtureMedia::path(file), false, true, 5.0));
    QCOMPARE(frameAt(source, time), picture);
    QCOMPARE(frameAt(source, 0.0), 0); // and back
}

namespace {

// Scalers that FFmpeg refused to set up: it says why each time it is asked.
std::atomic<int> refusedScalers{0};

void countRefusals(void *, int level, const char *format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    if (level <= AV_LOG_ERROR && std::strstr(text, "not supported as input pixel format"))
        ++refusedScalers;
}

} // namespace

// Pictures no scaler reads: every frame fails, but the scaler is asked for
// once for their size and format, not again for each frame.
void TestClipReaders::frameSourceTriesAScalerOncePerFormat()
{
    ClipFrameSource source;
    QVERIFY(source.open(FixtureMedia::path("raw_uyyvyy411.nut"), false, false, 0));
    refusedScalers = 0;
    av_log_set_callback(countRefusals);
    QByteArray out;
    int stride = 0;
    int failed = 0;
    for (double t : {0.0, 0.04, 0.08, 0.0})
        failed += source.getFrame(t, out, 160, 96, stride) ? 0 : 1;
    av_log_set_callback(av_log_default_callback);
    QCOMPARE(failed, 4);
    QCOMPARE(refusedScalers.load(), 1);
}

void TestClipReaders::readersEndOnTheAnswerLimit_data()
{
    QTest::addColumn<bool>("frames");
    QTest::addColumn<QString>("name");     // of the pipe; a path of its own: a missing file
    QTest::addColumn<QString>("prefixOf"); // the file whose first 64 KB the pipe gives; empty: nothing
    QTest::addColumn<double>("at");
    QTest::addColumn<bool>("stalls");
    QTest::newRow("frame source, no writer") << true << "silent.mp4" << "" << 0.0 << true;
    QTest::newRow("frame source, still picture, no writer") << true << "still.png" << "" << 0.0 << true;
    // The index of this file lies at its end.
    QTest::newRow("frame source, stalls in the open") << true << "open.mp4" << "counter_h264_aac.mp4" << 0.0 << true;
    QTest::newRow("frame source, stalls after 64 KB") << true << "read.mpg" << "counter_mpeg2_mp2.mpg" << 2.5 << true;
    QTest::newRow("frame source, missing file") << true << "/nonexistent/missing.mp4" << "" << 0.0 << false;
    QTest::newRow("audio reader, no writer") << false << "silent.wav" << "" << 0.0 << true;
    QTest::newRow("audio reader, stalls after 64 KB") << false << "read.wav" << "sawtooth_48k_stereo.wav" << 1.0
                                                      << true;
    QTest::newRow("audio reader, missing file") << false << "/nonexistent/missing.wav" << "" << 0.0 << false;
}

// A medium that does not answer, in the open or in a later read, ends the
// reader's wait on its answer limit and is told apart from a missing one.
void TestClipReaders::readersEndOnTheAnswerLimit()
{
    QFETCH(bool, frames);
    QFETCH(QString, name);
    QFETCH(QString, prefixOf);
    QFETCH(double, at);
    QFETCH(bool, stalls);
    std::unique_ptr<StalledMedium> medium;
    QString path = name;
    if (!name.startsWith(QLatin1Char('/'))) {
        medium = std::make_unique<StalledMedium>(name, prefixOf.isEmpty() ? QString() : FixtureMedia::path(prefixOf));
        QVERIFY(medium->isValid());
        path = medium->path();
    }
    auto reading = std::async(std::launch::async, [&] { return runReader(frames, path, at, 300ms); });
    QCOMPARE(reading.wait_for(30s), std::future_status::ready);
    const ReaderRun run = reading.get();
    QVERIFY(!run.delivered);
    QCOMPARE(run.stalled, stalls);
}

void TestClipReaders::readersEndOnACancel_data()
{
    QTest::addColumn<bool>("frames");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefixOf"); // the file whose first 64 KB (at most) the pipe gives
    QTest::addColumn<double>("at");
    QTest::newRow("frame source") << true << "read.mpg" << "counter_mpeg2_mp2.mpg" << 2.5;
    // The whole file, but never its end.
    QTest::newRow("frame source, still picture") << true << "read.jpg" << "photo_320x240.jpg" << 0.0;
    QTest::newRow("audio reader") << false << "read.wav" << "sawtooth_48k_stereo.wav" << 1.0;
}

// The job's cancel, from another thread, ends a read that would wait an hour
// for a medium that stopped answering, and every open of a reader that joins
// the job afterwards.
void TestClipReaders::readersEndOnACancel()
{
    QFETCH(bool, frames);
    QFETCH(QString, name);
    QFETCH(QString, prefixOf);
    QFETCH(double, at);
    StalledMedium medium(name, FixtureMedia::path(prefixOf));
    QVERIFY(medium.isValid());
    ff::Interrupt cancel;
    auto reading = std::async(std::launch::async, [&] { return runReader(frames, medium.path(), at, 1h, &cancel); });
    QTRY_VERIFY_WITH_TIMEOUT(medium.stalled(), 30000);
    QCOMPARE(reading.wait_for(0s), std::future_status::timeout);
    cancel.cancel();
    QCOMPARE(reading.wait_for(30s), std::future_status::ready);
    ReaderRun run = reading.get();
    QVERIFY(!run.delivered);
    QVERIFY(!run.stalled);

    auto late = std::async(std::launch::async, [&] { return runReader(frames, medium.path(), at, 1h, &cancel); });
    QCOMPARE(late.wait_for(30s), std::future_status::ready);
    run = late.get();
    QVERIFY(!run.delivered);
    QVERIFY(!run.stalled);
}

QTEST_MAIN(TestClipReaders)
#include "tst_ClipReaders.moc"
