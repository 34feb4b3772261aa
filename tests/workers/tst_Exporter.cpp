// The export run end to end: real projects of counter clips, the real
// encoder, GL under Xvfb, and the files read back with ffprobe, ffmpeg and
// our audio reader.

#include "engine/decoding/MediaProbe.h"
#include "engine/sound/ClipAudioReader.h"
#include "model/TextProperties.h"
#include "tests/support/SoundLevels.h"
#include "tests/workers/ExportTestSupport.h"
#include "workers/Encoder.h"
#include "workers/ExportAudioMix.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>

using namespace ExportTestSupport;

namespace {

constexpr int W = 320, H = 180;

// Two video tracks: A, cut to B, crossfade to C (pixelated); above them a
// colour clip behind an ellipse mask, then a text clip. A sawtooth with
// fades under it all. Four seconds.
TimelineModel timelineProject()
{
    TimelineModel model = smallProject();
    model.videoTracks.push_back(Track());
    const int a = addMedia(model, FixtureMedia::path(QStringLiteral("ex_counter_a.mp4")), 4.0, true, false);
    const int b = addMedia(model, FixtureMedia::path(QStringLiteral("ex_counter_b.mp4")), 4.0, true, false);
    const int saw = addMedia(model, FixtureMedia::path(QStringLiteral("sawtooth_48k_stereo.wav")), 12.0, false, true);
    const int red = addMedia(model, GeneratedMediaPath::forColor(QColor(255, 0, 0)), 5.0, true, false);
    TextProperties text;
    text.text = QStringLiteral("EXPORT");
    text.fontSize = 40;
    text.color = QColor(Qt::white);
    const int title = addMedia(model, GeneratedMediaPath::forText(text), 5.0, true, false);

    addClip(model, a, 0, 0, 0.0, 1.5, 0.0);
    const int clipB = addClip(model, b, 0, 0, 1.5, 1.0, 0.5).id;
    const int clipC = addClip(model, a, 0, 0, 2.5, 1.5, 2.0).id;
    crossfade(model, clipB, clipC, 0.4);
    ClipEffect pixelate;
    pixelate.type = ClipEffect::Pixelate;
    pixelate.params[ClipEffect::PixelSize] = 4.0;
    model.clipById(clipC)->effects.push_back(pixelate);

    Clip &colour = addClip(model, red, 0, 1, 3.5, 0.25);
    ClipMask mask;
    mask.shape = 1;
    mask.sizeX = 100.0;
    mask.sizeY = 60.0;
    model.clipById(colour.id)->masks.push_back(mask);
    addClip(model, title, 0, 1, 3.75, 0.25);

    Clip &sound = addClip(model, saw, 1, 0, 0.0, 4.0);
    sound.fadeIn = 0.3;
    sound.fadeOut = 0.3;
    model.recalculateDuration();
    return model;
}

// Limited-range luma of a counter band's digit, and of a pure colour.
double digitLuma(int counter, int band)
{
    return 24.0 + 13.0 * ((counter >> (4 * band)) & 15);
}

// Sample indices where the left channel drops like a sawtooth's reset.
std::vector<std::int64_t> resets(const std::vector<float> &samples, std::int64_t from, std::int64_t to)
{
    std::vector<std::int64_t> found;
    for (std::int64_t k = std::max<std::int64_t>(from, 1); k < to && size_t(k) * 2 < samples.size(); ++k)
        if (samples[size_t(k) * 2] - samples[size_t(k - 1) * 2] < -0.6f)
            found.push_back(k);
    return found;
}

std::vector<float> decodeAudio(const QString &path, std::int64_t frames)
{
    ClipAudioReader reader;
    reader.setDecodeBudget(ClipAudioReader::noBudget);
    if (!reader.open(path))
        return {};
    return reader.readSamples(0, int(frames));
}

} // namespace

class tst_Exporter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void timeline_data();
    void timeline();
    void noClickAtClipStart();
    void soundOnAnyTrack_data();
    void soundOnAnyTrack();
    void manyShortClips();
    void soundThatChangesItsRate_data();
    void soundThatChangesItsRate();
    void softwareMatchesGpu_data();
    void softwareMatchesGpu();
    void fineDetailShownSmallIsAveraged_data();
    void fineDetailShownSmallIsAveraged();
    void aCrossfadeOnOneSideExportsACut_data();
    void aCrossfadeOnOneSideExportsACut();
    void otherFormats_data();
    void otherFormats();
    void cancel_data();
    void cancel();
    void coloursAndTheirTags_data();
    void coloursAndTheirTags();
    void editsDuringTheRunDoNotReachIt();
    void progressSteps();
    void emptyProjectWritesNothing();

private:
    QTemporaryDir dir;
};

void tst_Exporter::initTestCase()
{
    QVERIFY(dir.isValid());
}

void tst_Exporter::timeline_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("den");
    QTest::newRow("30") << 30.0 << 30 << 1;
    QTest::newRow("29.97") << 29.97 << 30000 << 1001;
}

void tst_Exporter::timeline()
{
    QFETCH(double, fps);
    QFETCH(int, num);
    QFETCH(int, den);
    const TimelineModel model = timelineProject();
    const QString path = dir.filePath(QStringLiteral("timeline_%1.mp4").arg(num));
    Exporter exporter(model, path, W, H, fps, 15000000);
    QVERIFY(run(exporter));
    QVERIFY(exporter.usedGpu());
    // Nothing left beside the file.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral(".timeline*")}, QDir::Files | QDir::Hidden).size(), 0);

    // 120 frames either way, each stamped at the exact rate.
    const double step = double(den) / num;
    QCOMPARE(probe(path, QStringLiteral("v:0"), QStringLiteral("codec_name,width,height,r_frame_rate")),
             QStringList{QStringLiteral("h264,320,180,%1/%2").arg(num).arg(den)});
    const QStringList stamps = probe(path, QStringLiteral("v:0"), QStringLiteral("pts_time"), QStringLiteral("frame"));
    QCOMPARE(stamps.size(), 120);
    for (int i = 0; i < stamps.size(); ++i)
        QVERIFY2(std::abs(stamps[i].toDouble() - i * step) < 0.0006, qPrintable(stamps[i]));
    const double videoLength = probe(path, QStringLiteral("v:0"), QStringLiteral("duration")).value(0).toDouble();
    QVERIFY2(std::abs(videoLength - 120 * step) < 0.002, qPrintable(QString::number(videoLength)));
    const double audioLength = probe(path, QStringLiteral("a:0"), QStringLiteral("duration")).value(0).toDouble();
    QVERIFY2(std::abs(audioLength - videoLength) < 1024.0 / 48000 + 0.001, qPrintable(QString::number(audioLength)));

    // Where one clip shows, its counter: the source frame at the frame's time.
    const std::vector<QByteArray> frames = lumaFrames(path, W, H);
    QCOMPARE(int(frames.size()), 120);
    auto expectedCounter = [&](double t) -> double {
        if (t < 1.5)
            return t * 30;
        if (t < 2.3)
            return 1000 + (t - 1.5 + 0.5) * 30;
        if (t >= 2.7 && t < 3.5)
            return (t - 2.5 + 2.0) * 30;
        return -1;
    };
    int checked = 0;
    for (int i = 0; i < 120; ++i) {
        const double t = i * step, want = expectedCounter(t);
        if (want < 0)
            continue;
        const int got = counterOf(frames[size_t(i)], W, H);
        QVERIFY2(std::abs(got - want) < (num == 30 ? 0.01 : 1.0),
                 qPrintable(QStringLiteral("frame %1 at %2 s shows %3, wants %4").arg(i).arg(t).arg(got).arg(want)));
        ++checked;
    }
    QVERIFY(checked > 90);

    if (num == 30) {
        // Mid-crossfade (2.5 s): half of C, half of B.
        const QByteArray &mid = frames[75];
        for (int band = 0; band < 3; ++band) {
            const double want = 16 + 0.5 * (digitLuma(60, band) - 16) + 0.5 * (digitLuma(1045, band) - 16);
            QVERIFY2(std::abs(bandLuma(mid, W, H, band) - want) < 3.0,
                     qPrintable(QStringLiteral("band %1: %2 vs %3").arg(band).arg(bandLuma(mid, W, H, band)).arg(want)));
        }
        // The masked colour clip: red inside the ellipse, the counter outside.
        const QByteArray &masked = frames[108];
        QVERIFY(std::abs(std::uint8_t(masked[90 * W + 160]) - 81.0) < 5);
        QVERIFY(std::abs(std::uint8_t(masked[30 * W + 20]) - digitLuma(108 - 15, 0)) < 5);
        // The title: white letters over the counter.
        const QByteArray &title = frames[115];
        int bright = 0;
        for (int x = 0; x < W; ++x)
            bright += std::uint8_t(title[90 * W + x]) > 200;
        QVERIFY(bright > 5);
    }

    // The sawtooth's resets stay on the timeline's 10 ms grid at both ends.
    const std::int64_t total = std::int64_t(std::llround(audioLength * 48000));
    const std::vector<float> sound = decodeAudio(path, total);
    QVERIFY(!sound.empty());
    const double ends[2][2] = {{0.35, 0.6}, {4.0 * 1.0 - 0.6, 4.0 - 0.35}};
    for (const auto &range : ends) {
        const std::vector<std::int64_t> found =
            resets(sound, std::int64_t(range[0] * 48000), std::int64_t(range[1] * 48000));
        QVERIFY2(found.size() >= 20, qPrintable(QString::number(found.size())));
        for (std::int64_t k : found) {
            const std::int64_t phase = k % 480;
            QVERIFY2(phase <= 2 || phase >= 478, qPrintable(QStringLiteral("reset at %1").arg(k)));
        }
    }
}

void tst_Exporter::noClickAtClipStart()
{
    // A clip that starts a third of a frame into a mix slice.
    TimelineModel model = smallProject();
    const int sine = addMedia(model, FixtureMedia::path(QStringLiteral("ex_sine_48k.wav")), 2.0, false, true);
    const double start = 0.5 + 1.0 / 90.0;
    Clip &clip = addClip(model, sine, 1, 0, start, 1.0);
    clip.fadeOut = 0.3;
    model.recalculateDuration();
    const QString path = dir.filePath(QStringLiteral("click.mp4"));
    Exporter exporter(model, path, W, H, 30.0, 5000000);
    QVERIFY(run(exporter));

    const std::vector<float> sound = decodeAudio(path, 48000 * 3 / 2);
    QVERIFY(sound.size() >= 48000 * 3);
    const std::int64_t first = secondsToSamples(start);
    for (std::int64_t k = 0; k < first - 200; ++k)
        QVERIFY2(std::abs(sound[size_t(k) * 2]) < 0.01f, qPrintable(QString::number(k)));
    // From its first sample on, the sine itself: no piece repeated, no jump.
    double worst = 0;
    for (std::int64_t k = first + 200; k < secondsToSamples(start + 0.6); ++k) {
        const double want = 0.5 * 0.89 * std::sin(2 * M_PI * 440 * double(k - first) / 48000);
        worst = std::max(worst, std::abs(sound[size_t(k) * 2] - want));
    }
    QVERIFY2(worst < 0.03, qPrintable(QString::number(worst)));
}

void tst_Exporter::soundOnAnyTrack_data()
{
    QTest::addColumn<int>("track");
    QTest::newRow("first") << 0;
    QTest::newRow("41st") << 40;
}

// A sine alone on one audio track of as many as it needs.
void tst_Exporter::soundOnAnyTrack()
{
    QFETCH(int, track);
    TimelineModel model = smallProject();
    model.audioTracks.resize(size_t(track) + 1);
    const int sine = addMedia(model, FixtureMedia::path(QStringLiteral("ex_sine_48k.wav")), 2.0, false, true);
    addClip(model, sine, 1, track, 0.5, 1.0);
    const QString path = dir.filePath(QStringLiteral("track%1.mp4").arg(track));
    Exporter exporter(model, path, W, H, 30.0, 5000000);
    QVERIFY(run(exporter));

    const std::vector<float> sound = decodeAudio(path, 48000 * 3 / 2);
    QVERIFY(sound.size() >= 48000 * 3);
    double worst = 0;
    for (std::int64_t k = 24000 + 200; k < 24000 + 24000; ++k) {
        const double want = 0.5 * 0.89 * std::sin(2 * M_PI * 440 * double(k - 24000) / 48000);
        worst = std::max(worst, std::abs(sound[size_t(k) * 2 + 1] - want));
    }
    QVERIFY2(worst < 0.03, qPrintable(QString::number(worst)));
}

// 500 clips of 0.05 s of one file on two tracks that overlap each other by
// half a clip. The mix holds readers only for the clips under the slice it
// mixes, and the sound is the one mixed with every reader open from the start.
void tst_Exporter::manyShortClips()
{
    TimelineModel model = smallProject();
    model.audioTracks.resize(2);
    const int saw = addMedia(model, FixtureMedia::path(QStringLiteral("sawtooth_48k_stereo.wav")), 12.0, false, true);
    const int count = 500;
    const double length = 0.05;
    for (int i = 0; i < count; ++i)
        addClip(model, saw, 1, i % 2, (i / 2) * length + (i % 2) * length / 2, length, std::fmod(i * 0.37, 11.0));
    const QString path = dir.filePath(QStringLiteral("short_clips.mp3"));
    Exporter exporter(model, path, W, H, 30.0, 5000000);
    QVERIFY(run(exporter));
    const int most = exporter.audioReadersPeak();
    QVERIFY2(most >= 2 && most <= 6, qPrintable(QString::number(most)));

    // The same sound mixed in one piece: every clip's reader opens at once.
    const QString referencePath = dir.filePath(QStringLiteral("short_clips_reference.mp3"));
    {
        const ExportFrameRate rate = ExportFrameRate::fromFps(30.0);
        Encoder encoder;
        QVERIFY(encoder.open(referencePath.toStdString(), W, H, rate, 48000, 5000000));
        ExportAudioMix mix(model);
        mix.mixUntil(rate.samplesBefore(rate.frameCount(model.duration), 48000), encoder);
        mix.flush(encoder);
        QCOMPARE(mix.readersPeak(), count);
        QVERIFY(encoder.finish());
    }
    const std::int64_t frames = secondsToSamples(model.duration) + 4800;
    const std::vector<float> got = decodeAudio(path, frames), want = decodeAudio(referencePath, frames);
    QVERIFY(!want.empty());
    QVERIFY(got == want);
    QVERIFY(std::count(got.begin(), got.end(), 0.0f) < std::ptrdiff_t(got.size() / 10));
}

void tst_Exporter::soundThatChangesItsRate_data()
{
    QTest::addColumn<bool>("software");
    QTest::newRow("GPU") << false;
    QTest::newRow("software") << true;
}

// A clip of sound that changes from 44.1 kHz mono to 48 kHz stereo at 6 s:
// its 1 kHz beep is exported at 1 kHz where the ffmpeg program puts it, and
// its sound goes on to where the program's ends.
void tst_Exporter::soundThatChangesItsRate()
{
    QFETCH(bool, software);
    using SoundLevels::loudness;
    const QString source = FixtureMedia::path(QStringLiteral("au_rate_change.mkv"));
    const QByteArray raw = runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", source, "-f", "f32le", "-ac", "2",
                                                              "-ar", "48000", "-"});
    std::vector<float> truth(size_t(raw.size()) / sizeof(float));
    std::memcpy(truth.data(), raw.constData(), truth.size() * sizeof(float));
    // The mix's output gain.
    for (float &sample : truth)
        sample *= 0.89f;
    const SoundLevels::Loud beep = loudness(truth, 0.25f), sound = loudness(truth, 0.015f);
    QVERIFY2(beep.first > 8 * 48000 && std::abs(beep.hertz - 1000.0) < 5.0, "the program hears the beep at 8 s");

    TimelineModel model = smallProject();
    const MediaProbe probed = MediaProbe::probe(source);
    QVERIFY(probed.usable);
    const int medium = addMedia(model, source, probed.duration, false, true);
    addClip(model, medium, 1, 0, 0.0, probed.duration);
    model.recalculateDuration();
    const QString path = dir.filePath(QStringLiteral("rate_change_%1.mp4").arg(software ? "cpu" : "gpu"));
    Exporter exporter(model, path, W, H, 30.0, 2000000);
    exporter.setSoftwareCompositing(software);
    QVERIFY(run(exporter));

    const std::vector<float> exported = decodeAudio(path, sound.last + 48000);
    const QString apart =
        SoundLevels::beepApart(loudness(exported, 0.25f), loudness(exported, 0.015f), beep, sound, 96);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

void tst_Exporter::softwareMatchesGpu_data()
{
    QTest::addColumn<int>("setup");
    QTest::newRow("identity") << 0;
    QTest::newRow("transform") << 1;
    QTest::newRow("chroma key, hard edge") << 2;
    QTest::newRow("blur") << 3;
    QTest::newRow("warp") << 4;
    QTest::newRow("eight masks") << 5;
    QTest::newRow("pixelate") << 6;
    QTest::newRow("rounded corners") << 7;
}

void tst_Exporter::softwareMatchesGpu()
{
    QFETCH(int, setup);
    TimelineModel model = smallProject();
    const int a = addMedia(model, FixtureMedia::path(QStringLiteral("ex_counter_a.mp4")), 4.0, true, false);
    const int red = addMedia(model, GeneratedMediaPath::forColor(QColor(40, 200, 60)), 5.0, true, false);
    addClip(model, a, 0, 0, 0.0, 0.3);
    Clip &top = *model.clipById(addClip(model, red, 0, 0, 0.0, 0.3).id);
    top.trackIndex = 0;
    model.videoTracks.push_back(Track());
    top.trackIndex = 1;
    ClipEffect effect;
    switch (setup) {
    case 0:
        top.scaleX = 0.5;
        top.scaleY = 0.5;
        break;
    case 1:
        top.posX = 37.0;
        top.posY = -21.0;
        top.scaleX = 0.6;
        top.scaleY = 0.4;
        top.rotation = 30.0;
        top.opacity = 0.7;
        break;
    case 2:
        // Keys out the green it is made of; smoothness 0 is a hard step.
        effect.type = ClipEffect::ChromaKey;
        effect.params[ClipEffect::KeyRed] = 40.0 / 255;
        effect.params[ClipEffect::KeyGreen] = 200.0 / 255;
        effect.params[ClipEffect::KeyBlue] = 60.0 / 255;
        effect.params[ClipEffect::Smoothness] = 0.0;
        effect.params[ClipEffect::Spill] = 0.0;
        top.effects.push_back(effect);
        top.scaleX = 0.5;
        break;
    case 3:
        effect.type = ClipEffect::Blur;
        effect.params[ClipEffect::BlurRadius] = 0.1;
        top.effects.push_back(effect);
        top.scaleX = 0.5;
        top.scaleY = 0.5;
        break;
    case 4:
        effect.type = ClipEffect::Warp;
        effect.warpStyle = 1;
        effect.warpAmount = 40.0;
        top.effects.push_back(effect);
        top.scaleX = 0.7;
        top.scaleY = 0.7;
        break;
    case 5:
        for (int i = 0; i < 8; ++i) {
            ClipMask mask;
            mask.shape = i % 2;
            mask.inverted = i == 7;
            mask.centerX = -120.0 + 34 * i;
            mask.centerY = (i % 3 - 1) * 40.0;
            mask.sizeX = 30.0;
            mask.sizeY = 50.0;
            mask.feather = i == 2 ? 6.0 : 0.0;
            mask.rotation = 15.0 * i;
            top.masks.push_back(mask);
        }
        break;
    case 6:
        effect.type = ClipEffect::Pixelate;
        effect.params[ClipEffect::PixelSize] = 8.0;
        top.effects.push_back(effect);
        top.scaleX = 0.5;
        top.scaleY = 0.5;
        break;
    case 7:
        top.borderRadius = 60.0;
        top.scaleX = 0.6;
        top.scaleY = 0.7;
        top.rotation = 20.0;
        break;
    }
    model.recalculateDuration();

    const QString gpuPath = dir.filePath(QStringLiteral("gpu_%1.mp4").arg(setup));
    const QString cpuPath = dir.filePath(QStringLiteral("cpu_%1.mp4").arg(setup));
    Exporter onGpu(model, gpuPath, W, H, 30.0, 30000000);
    QVERIFY(run(onGpu));
    QVERIFY(onGpu.usedGpu());
    Exporter onCpu(model, cpuPath, W, H, 30.0, 30000000);
    onCpu.setSoftwareCompositing(true);
    QVERIFY(run(onCpu));
    QVERIFY(!onCpu.usedGpu());

    const std::vector<QByteArray> gpu = lumaFrames(gpuPath, W, H), cpu = lumaFrames(cpuPath, W, H);
    QCOMPARE(gpu.size(), size_t(9));
    QCOMPARE(cpu.size(), gpu.size());
    // The GPU samples between pixels where this path takes the nearest one:
    // soft edges there, hard ones here.
    for (size_t f = 0; f < gpu.size(); ++f) {
        double sum = 0;
        int far = 0;
        for (qsizetype p = 0; p < gpu[f].size(); ++p) {
            const int d = std::abs(int(std::uint8_t(gpu[f][p])) - int(std::uint8_t(cpu[f][p])));
            sum += d;
            far += d > 24;
        }
        const double mean = sum / gpu[f].size();
        QVERIFY2(mean < 2.0 && far < gpu[f].size() * 3 / 100,
                 qPrintable(QStringLiteral("frame %1: mean %2, far %3").arg(f).arg(mean).arg(far)));
    }
}

// One-pixel stripes shown at half their size: each pixel of the export
// covers two stripes and shows the grey between them, on either road, not
// the colour of one stripe picked out of every two.
void tst_Exporter::fineDetailShownSmallIsAveraged_data()
{
    QTest::addColumn<bool>("software");
    QTest::newRow("GPU") << false;
    QTest::newRow("software") << true;
}

void tst_Exporter::fineDetailShownSmallIsAveraged()
{
    QFETCH(bool, software);
    TimelineModel model = smallProject();
    const int stripes = addMedia(model, FixtureMedia::path(QStringLiteral("ex_stripes.mp4")), 1.0, true, false);
    Clip &clip = addClip(model, stripes, 0, 0, 0.0, 0.2);
    clip.scaleX = 0.5;
    clip.scaleY = 0.5;
    model.recalculateDuration();

    const QString path = dir.filePath(software ? QStringLiteral("stripes_cpu.mp4") : QStringLiteral("stripes_gpu.mp4"));
    Exporter exporter(model, path, W, H, 30.0, 30000000);
    exporter.setSoftwareCompositing(software);
    QVERIFY(run(exporter));
    QCOMPARE(exporter.usedGpu(), !software);
    const std::vector<QByteArray> frames = lumaFrames(path, W, H);
    QCOMPARE(frames.size(), size_t(6));
    // The picture lies in the middle quarter of the canvas; its edges aside,
    // every pixel is the mean of black and white in limited range.
    const int grey = (16 + 235 + 1) / 2;
    for (size_t f = 0; f < frames.size(); ++f) {
        int worst = 0;
        for (int y = H / 4 + 4; y < H * 3 / 4 - 4; ++y)
            for (int x = W / 4 + 4; x < W * 3 / 4 - 4; ++x)
                worst = std::max(worst, std::abs(int(std::uint8_t(frames[f][y * W + x])) - grey));
        QVERIFY2(worst <= 20, qPrintable(QStringLiteral("frame %1: a pixel %2 off the grey").arg(f).arg(worst)));
    }
}

// A crossfade left on one side of a cut (the clip it faded into deleted and
// the gap closed) has nothing to mix with: the exported frames cut from one
// clip to the next, neither dimmed before the cut nor brighter after it,
// whichever road the frames take.
void tst_Exporter::aCrossfadeOnOneSideExportsACut_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("outgoingSide"); // the side that carries the crossfade
    for (const char *road : {"plain", "software", "GPU"})
        for (const bool outgoingSide : {true, false})
            QTest::addRow("%s, carried by the %s clip", road, outgoingSide ? "outgoing" : "incoming")
                << QString::fromLatin1(road) << outgoingSide;
}

void tst_Exporter::aCrossfadeOnOneSideExportsACut()
{
    QFETCH(QString, road);
    QFETCH(bool, outgoingSide);
    TimelineModel model = smallProject();
    const int light = addMedia(model, GeneratedMediaPath::forColor(QColor(180, 180, 180)), 5.0, true, false);
    const int dark = addMedia(model, GeneratedMediaPath::forColor(QColor(60, 60, 60)), 5.0, true, false);
    const int first = addClip(model, light, 0, 0, 0.0, 1.0).id;
    const int second = addClip(model, dark, 0, 0, 1.0, 1.0).id;
    (outgoingSide ? model.clipById(first)->outTransition : model.clipById(second)->inTransition).type = 1;
    if (road != QLatin1String("plain")) {
        // A mask over more than the frame: the same picture, but not a plain layer.
        ClipMask mask;
        mask.sizeX = 2000.0;
        mask.sizeY = 2000.0;
        model.clipById(first)->masks.push_back(mask);
        model.clipById(second)->masks.push_back(mask);
    }
    model.recalculateDuration();

    const QString path = dir.filePath(QStringLiteral("one_sided_%1_%2.mp4").arg(road).arg(outgoingSide));
    Exporter exporter(model, path, W, H, 30.0, 15000000);
    exporter.setSoftwareCompositing(road == QLatin1String("software"));
    QVERIFY(run(exporter));
    QCOMPARE(exporter.usedGpu(), road != QLatin1String("software"));

    const std::vector<QByteArray> frames = lumaFrames(path, W, H);
    QCOMPARE(frames.size(), size_t(60));
    for (size_t i = 0; i < frames.size(); ++i) {
        const double want = 16.0 + (i < 30 ? 180.0 : 60.0) * 219.0 / 255.0;
        double sum = 0.0;
        for (int y = H / 4; y < H * 3 / 4; ++y)
            for (int x = W / 4; x < W * 3 / 4; ++x)
                sum += std::uint8_t(frames[i][y * W + x]);
        const double got = sum / (W / 2 * (H / 2));
        QVERIFY2(std::abs(got - want) < 3.0,
                 qPrintable(QStringLiteral("frame %1 (%2 s): luma %3, the clip's own %4").arg(i).arg(i / 30.0).arg(got).arg(want)));
    }
}

void tst_Exporter::otherFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("video");
    QTest::addColumn<QStringList>("audio");
    QTest::addColumn<bool>("drawn"); // the compositor draws the clip, or its decoded picture is laid as it is
    // A canvas that is not whole macroblocks (180 lines): coded at its size.
    QTest::newRow("mpg") << QStringLiteral("out.mpg") << QStringList{QStringLiteral("mpeg1video,320,180")}
                         << QStringList{QStringLiteral("mp2,48000,2")} << true;
    QTest::newRow("MPG") << QStringLiteral("OUT.MPG") << QStringList{QStringLiteral("mpeg1video,320,180")}
                         << QStringList{QStringLiteral("mp2,48000,2")} << true;
    QTest::newRow("mpg, picture as decoded") << QStringLiteral("laid.mpg")
                                             << QStringList{QStringLiteral("mpeg1video,320,180")}
                                             << QStringList{QStringLiteral("mp2,48000,2")} << false;
    QTest::newRow("mpg folder, mp4 file") << QStringLiteral("take.mpg.d/out.mp4")
                                          << QStringList{QStringLiteral("h264,320,180")}
                                          << QStringList{QStringLiteral("aac,48000,2")} << true;
    // AVI stores no presentation times: pictures in order, sound without an encoder's delay.
    QTest::newRow("avi") << QStringLiteral("out.avi") << QStringList{QStringLiteral("h264,320,180")}
                         << QStringList{QStringLiteral("pcm_s16le,48000,2")} << true;
    QTest::newRow("gif") << QStringLiteral("out.GIF") << QStringList{QStringLiteral("gif,320,180")} << QStringList{}
                         << true;
    QTest::newRow("mp3") << QStringLiteral("out.mp3") << QStringList{} << QStringList{QStringLiteral("mp3,48000,2")}
                         << true;
}

void tst_Exporter::otherFormats()
{
    QFETCH(QString, name);
    QFETCH(QStringList, video);
    QFETCH(QStringList, audio);
    QFETCH(bool, drawn);
    TimelineModel model = smallProject();
    const int a = addMedia(model, FixtureMedia::path(QStringLiteral("ex_counter_a.mp4")), 4.0, true, false);
    const int sine = addMedia(model, FixtureMedia::path(QStringLiteral("ex_sine_48k.wav")), 2.0, false, true);
    // A mask larger than the canvas changes no pixel, but has the compositor
    // draw the clip rather than the picture being laid as it is.
    ClipMask everything;
    everything.sizeX = 4.0 * W;
    everything.sizeY = 4.0 * H;
    Clip &picture = addClip(model, a, 0, 0, 0.0, 0.5);
    if (drawn)
        picture.masks.push_back(everything);
    addClip(model, sine, 1, 0, 0.0, 0.5);
    const QString path = dir.filePath(name);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    Exporter exporter(model, path, W, H, 30.0, 5000000);
    QVERIFY(run(exporter));
    QCOMPARE(probe(path, QStringLiteral("v"), QStringLiteral("codec_name,width,height")), video);
    QCOMPARE(probe(path, QStringLiteral("a"), QStringLiteral("codec_name,sample_rate,channels")), audio);
    // Upright, whichever converter makes the format's pixels: the counter
    // reads back as its own frame.
    if (!video.isEmpty()) {
        const QStringList size = video[0].split(QLatin1Char(','));
        const int width = size[1].toInt(), height = size[2].toInt();
        const std::vector<QByteArray> frames = lumaFrames(path, width, height);
        QVERIFY(frames.size() > 10);
        for (const int i : {1, 10})
            QCOMPARE(counterOf(frames[size_t(i)], width, height), i);
    }
}

void tst_Exporter::coloursAndTheirTags_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("tags"); // range, matrix, transfer, primaries
    QTest::addColumn<QString>("untagged"); // how to read streams that carry no tags
    const QString bt709 = QStringLiteral("tv,bt709,bt709,bt709");
    const QString bt601 = QStringLiteral("tv,smpte170m,smpte170m,smpte170m");
    QTest::newRow("mp4 1080p") << QStringLiteral("bars.mp4") << 1920 << 1080 << bt709 << QString();
    QTest::newRow("mp4 480p") << QStringLiteral("bars.mp4") << 854 << 480 << bt601 << QString();
    QTest::newRow("mkv 720p") << QStringLiteral("bars.mkv") << 1280 << 720 << bt709 << QString();
    QTest::newRow("mov 576p") << QStringLiteral("bars.mov") << 1024 << 576 << bt601 << QString();
    // MPEG-1 has no place for the tags: the sizes decide, as players guess.
    QTest::newRow("mpg 480p") << QStringLiteral("bars.mpg") << 854 << 480 << QString()
                              << QStringLiteral("in_color_matrix=bt601:in_range=tv");
    QTest::newRow("mpg 1080p") << QStringLiteral("bars.mpg") << 1920 << 1080 << QString()
                               << QStringLiteral("in_color_matrix=bt709:in_range=tv");
}

void tst_Exporter::coloursAndTheirTags()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, tags);
    QFETCH(QString, untagged);
    const QString source = FixtureMedia::path(QStringLiteral("bars_rgb_1080p.png"));
    TimelineModel model = smallProject();
    model.settings.width = width;
    model.settings.height = height;
    const int bars = addMedia(model, source, 5.0, true, false);
    MediaItem *item = model.mediaById(bars);
    item->isImage = true;
    item->width = 1920;
    item->height = 1080;
    addClip(model, bars, 0, 0, 0.0, 0.2).isImage = true;
    const QString path = dir.filePath(QStringLiteral("%1_%2").arg(height).arg(name));
    Exporter exporter(model, path, width, height, 30.0, 20000000);
    QVERIFY(run(exporter));

    const QStringList stream = probe(path, QStringLiteral("v:0"),
                                     QStringLiteral("width,height,color_range,color_space,color_transfer,color_primaries"));
    QCOMPARE(stream.size(), 1);
    // MPEG pictures are whole macroblocks, the file says the canvas's size.
    const int codedWidth = width;
    const int codedHeight = height;
    QCOMPARE(stream.first().section(QLatin1Char(','), 0, 1), QStringLiteral("%1,%2").arg(codedWidth).arg(codedHeight));
    if (!tags.isEmpty())
        QCOMPARE(stream.first().section(QLatin1Char(','), 2), tags);

    const QImage decoded = rgbPicture(path, codedWidth, codedHeight, untagged);
    QVERIFY(!decoded.isNull());
    double worst = 0.0;
    const QString where = worstBar(barColours(decoded), barColours(QImage(source)), &worst);
    QVERIFY2(worst <= 3.0, qPrintable(where));
}

void tst_Exporter::cancel_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("frames");
    // Asked while frame 41 is under way (its progress comes after it): the
    // export did not complete, and no file is left under its name.
    QTest::newRow("during frame 41") << 41 << false << 0;
    // Asked when the frame loop has ended ("Finalizing..."): too late to
    // change anything.
    QTest::newRow("after the last frame") << 121 << true << 120;
}

void tst_Exporter::cancel()
{
    QFETCH(int, report);
    QFETCH(bool, complete);
    QFETCH(int, frames);
    const TimelineModel model = counterProject(4.0);
    const QString path = dir.filePath(QStringLiteral("cancelled_%1.mp4").arg(report));
    Exporter exporter(model, path, W, H, 30.0, 5000000);
    QList<int> progress;
    connect(&exporter, &Exporter::progressChanged, &exporter, [&](int percent) {
        progress.append(percent);
        if (progress.size() == report)
            exporter.requestCancel();
    }, Qt::DirectConnection);
    QCOMPARE(run(exporter), complete);
    QCOMPARE(progress.size(), std::min(report, 120) + 1);
    QCOMPARE(progress.last(), 100);
    QCOMPARE(exporter.wasCancelled(), !complete);
    QVERIFY(exporter.failure().isEmpty());
    if (frames)
        verifyCounting(path, W, H, frames);
    else
        QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral(".cancelled*")}, QDir::Files | QDir::Hidden).size(), 0);
}

void tst_Exporter::editsDuringTheRunDoNotReachIt()
{
    TimelineModel model = counterProject(2.0);
    const QString path = dir.filePath(QStringLiteral("edited.mp4"));
    Exporter exporter(model, path, W, H, 30.0, 5000000);
    QSignalSpy done(&exporter, qOverload<bool>(&Exporter::finished));
    exporter.start();
    // The window goes on editing its own project meanwhile.
    for (int i = 0; i < 200 && done.isEmpty(); ++i) {
        if (!model.clips.empty())
            model.clips.front().sourceIn += 1.0;
        if (i == 100)
            model.clips.clear();
        model.settings.width = 640;
        model.duration = 0.0;
        QTest::qWait(1);
    }
    QVERIFY(!done.isEmpty() || done.wait(60000));
    QVERIFY(done.first().first().toBool());
    verifyCounting(path, W, H, 60);
}

void tst_Exporter::progressSteps()
{
    const TimelineModel model = counterProject(0.1);
    Exporter exporter(model, dir.filePath(QStringLiteral("three.mp4")), W, H, 30.0, 5000000);
    QSignalSpy progress(&exporter, &Exporter::progressChanged);
    QVERIFY(run(exporter));
    QList<int> seen;
    for (const QList<QVariant> &signal : progress)
        seen.append(signal.first().toInt());
    QCOMPARE(seen, QList<int>({0, 33, 66, 100}));
}

void tst_Exporter::emptyProjectWritesNothing()
{
    TimelineModel model = smallProject();
    const QString path = dir.filePath(QStringLiteral("empty.mp4"));
    Exporter exporter(model, path, W, H, 30.0, 5000000);
    QVERIFY(!run(exporter));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral(".empty*")}, QDir::Files | QDir::Hidden).size(), 0);
}

QTEST_MAIN(tst_Exporter)
#include "tst_Exporter.moc"
