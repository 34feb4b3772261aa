#include "AudioTestSupport.h"
#include "engine/sound/AudioMixer.h"
#include "engine/files/MediaAnswers.h"
#include "tests/support/StalledMedium.h"
#include "tests/support/VstCallLog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <future>

using namespace AudioTestSupport;
using namespace std::chrono_literals;

namespace {

const int sawMedia = 1;
const int sineMedia = 2;

TimelineModel project()
{
    TimelineModel m;
    m.audioTracks.resize(2);
    m.media[sawMedia] = MediaItem();
    m.media[sawMedia].id = sawMedia;
    m.media[sawMedia].path = FixtureMedia::path("sawtooth_48k_stereo.wav");
    m.media[sineMedia] = MediaItem();
    m.media[sineMedia].id = sineMedia;
    m.media[sineMedia].path = FixtureMedia::path("sine_44k_mono.mp3");
    return m;
}

// The project with a third medium at `stalledPath`: a clip of the saw on
// track 0 and one of that medium on track 1, both 2 s from 0.
const int stalledMedia = 3;
TimelineModel projectWithStalled(const QString &stalledPath)
{
    TimelineModel m = project();
    m.media[stalledMedia] = MediaItem();
    m.media[stalledMedia].id = stalledMedia;
    m.media[stalledMedia].path = stalledPath;
    m.addClips({audioClip(1, sawMedia, 0.0, 2.0), audioClip(2, stalledMedia, 0.0, 2.0, 0.0, 1)});
    return m;
}

// A mixer whose readers decode every sample, so what it mixes does not
// depend on how busy the machine is.
class ExactMixer : public AudioMixer
{
public:
    ExactMixer() { setDecodeBudget(ClipAudioReader::noBudget); }
};

// Mixes `frames` frames from timeline sample `start` in blocks.
std::vector<float> mixRange(AudioMixer &mixer, std::int64_t start, int frames)
{
    std::vector<float> mix(size_t(frames) * 2, 0.0f);
    for (int done = 0; done < frames; done += AudioMixer::blockFrames)
        mixer.mixBlock(start + done, mix.data() + size_t(done) * 2, std::min(AudioMixer::blockFrames, frames - done));
    return mix;
}

} // namespace

class TestAudioMixer : public QObject
{
    Q_OBJECT

private slots:
    void sawtoothIsBitExactAfterConversion();
    void outputConversion_data();
    void outputConversion();
    void crossfades();
    void speedAndDirection_data();
    void speedAndDirection();
    void mutedAndMissingTracksAreSilent();
    void everyTrackOfTheModel_data();
    void everyTrackOfTheModel();
    void fadesAndVolume();
    void pluginAutomationPerBlock();
    void failedPluginIsNotReloaded();
    void clipIdsOfAnotherProject();
    void decodeBudgetReachesTheReaders();
    void sourcesFollowTheMix();
    void updatesDoNotWaitForAStalledMedium();
    void offlineMixOpensNothingAfterASilentMedium();
    void playbackMixesOnWhileAnOpenWaits();
};

void TestAudioMixer::sawtoothIsBitExactAfterConversion()
{
    TimelineModel m = project();
    m.addClips({audioClip(1, sawMedia, 1.0, 3.0, 2.0)});
    ExactMixer mixer;
    mixer.updateTimeline(&m);
    const int frames = 48000 * 2;
    const std::vector<float> mix = mixRange(mixer, 48000, frames); // from timeline 1 s
    const std::vector<float> source = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), 48000 * 4 + 1);
    std::vector<std::int16_t> got(mix.size()), want(mix.size());
    AudioMixer::toPcm16(mix.data(), got.data(), int(mix.size()));
    AudioMixer::toPcm16(source.data() + 96000 * 2, want.data(), int(mix.size())); // source 2 s on
    QCOMPARE(got, want);
    QVERIFY(std::any_of(got.begin(), got.end(), [](std::int16_t s) { return s != 0; }));
}

void TestAudioMixer::outputConversion_data()
{
    QTest::addColumn<float>("in");
    QTest::addColumn<int>("out");
    QTest::newRow("zero") << 0.0f << 0;
    QTest::newRow("half") << 0.5f << int(std::int16_t(0.5f * 0.89f * 32767.0f));
    QTest::newRow("full scale") << 1.0f << int(std::int16_t(0.89f * 32767.0f));
    QTest::newRow("two in phase clamp") << 2.0f << 32767;
    QTest::newRow("negative clamp") << -3.0f << -32767;
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << 0;
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << 0;
}

void TestAudioMixer::outputConversion()
{
    QFETCH(float, in);
    QFETCH(int, out);
    std::int16_t result = 1;
    AudioMixer::toPcm16(&in, &result, 1);
    QCOMPARE(int(result), out);
}

void TestAudioMixer::crossfades()
{
    TimelineModel m = project();
    m.addClips({audioClip(1, sawMedia, 0.0, 2.0), audioClip(2, sawMedia, 1.5, 2.0, 5.0),
                audioClip(3, sawMedia, 3.4995, 1.0), audioClip(4, sawMedia, 0.0, 9.0, 0.0, 1)});
    m.clipById(1)->fadeOut = 0.2; // replaced by the crossfade
    ExactMixer mixer;
    mixer.updateTimeline(&m);
    const std::vector<MixerClip> clips = mixer.clips();
    QCOMPARE(clips.size(), size_t(4));
    QCOMPARE(clips[0].clipId, 1);
    QCOMPARE(clips[0].crossfadeOut, 0.5);
    QCOMPARE(clips[1].crossfadeIn, 0.5);
    QCOMPARE(clips[1].crossfadeOut, 0.0); // 0.0005 s of overlap is none
    QCOMPARE(clips[2].crossfadeIn, 0.0);
    QCOMPARE(clips[3].clipId, 4); // the next track after the first

    // Linear ramps on both clips over the overlap, in place of their own fades.
    m.clips.erase(std::remove_if(m.clips.begin(), m.clips.end(), [](const Clip &c) { return c.id > 2; }),
                  m.clips.end());
    mixer.updateTimeline(&m);
    const std::vector<float> mix = mixRange(mixer, 72000, 24000); // 1.5 s to 2 s
    const std::vector<float> saw = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), 48000 * 6);
    for (int i = 0; i < 24000; i += 997) {
        const double eA = (72000.0 + i) / 48000.0, eB = double(i) / 48000.0;
        const float gA = float(std::clamp((2.0 - eA) / 0.5, 0.0, 1.0));
        const float gB = float(std::clamp(eB / 0.5, 0.0, 1.0));
        float want = 0.0f;
        want += gA * saw[size_t(72000 + i) * 2];
        want += gB * saw[size_t(240000 + i) * 2];
        QCOMPARE(mix[size_t(i) * 2], want);
    }
}

void TestAudioMixer::speedAndDirection_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("sourceIn");
    QTest::newRow("reversed") << -1.0 << 5.0;
    QTest::newRow("double") << 2.0 << 1.0;
    QTest::newRow("half") << 0.5 << 1.0;
}

void TestAudioMixer::speedAndDirection()
{
    QFETCH(double, speed);
    QFETCH(double, sourceIn);
    TimelineModel m = project();
    Clip c = audioClip(1, sawMedia, 0.0, 2.0, sourceIn);
    c.speed = speed;
    m.addClips({c});
    ExactMixer mixer;
    mixer.updateTimeline(&m);
    const std::vector<float> mix = mixRange(mixer, 0, 48000);
    const std::vector<float> saw = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), 48000 * 8);
    const std::int64_t in = std::int64_t(sourceIn * 48000);
    for (int i = 0; i < 48000; i += 331) {
        const double p = in + i * speed;
        const std::int64_t k = std::int64_t(std::floor(p));
        const float f = float(p - double(k));
        const float want = (1.0f - f) * saw[size_t(k) * 2 + 1] + f * saw[size_t(k + 1) * 2 + 1];
        QVERIFY2(std::abs(mix[size_t(i) * 2 + 1] - want) < 1e-6f, qPrintable(QString("frame %1").arg(i)));
    }
}

void TestAudioMixer::mutedAndMissingTracksAreSilent()
{
    TimelineModel m = project();
    m.audioTracks[1].muted = true;
    m.addClips({audioClip(1, sawMedia, 0.0, 2.0, 0.0, 1), audioClip(2, sawMedia, 0.0, 2.0, 0.0, 5),
                audioClip(3, sawMedia, 0.0, 2.0, 0.0, 40), audioClip(4, 99, 0.0, 2.0)});
    ExactMixer mixer;
    mixer.updateTimeline(&m);
    const std::vector<float> mix = mixRange(mixer, 0, 8192);
    QVERIFY(std::all_of(mix.begin(), mix.end(), [](float s) { return s == 0.0f; }));
}

void TestAudioMixer::everyTrackOfTheModel_data()
{
    QTest::addColumn<int>("track");
    QTest::addColumn<bool>("muted");
    QTest::newRow("31") << 31 << false;
    QTest::newRow("32") << 32 << false;
    QTest::newRow("40") << 40 << false;
    QTest::newRow("40 muted") << 40 << true;
    QTest::newRow("last the model holds") << TimelineModel::maxTracksPerKind - 1 << false;
}

void TestAudioMixer::everyTrackOfTheModel()
{
    QFETCH(int, track);
    QFETCH(bool, muted);
    TimelineModel m = project();
    m.audioTracks.resize(size_t(track) + 1);
    m.audioTracks[size_t(track)].volume = 0.5;
    m.audioTracks[size_t(track)].muted = muted;
    m.addClips({audioClip(1, sawMedia, 0.0, 2.0, 0.0, track)});
    ExactMixer mixer;
    mixer.updateTimeline(&m);
    const std::vector<float> mix = mixRange(mixer, 0, 8192);
    const std::vector<float> saw = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), 8192);
    for (size_t i = 0; i < mix.size(); ++i)
        QCOMPARE(mix[i], muted ? 0.0f : 0.5f * saw[i]);
    QVERIFY(std::any_of(saw.begin(), saw.end(), [](float s) { return s != 0.0f; }));
}

void TestAudioMixer::fadesAndVolume()
{
    TimelineModel m = project();
    m.audioTracks[0].volume = 0.5;
    Clip c = audioClip(1, sawMedia, 0.0, 4.0);
    c.fadeIn = 1.0;
    c.fadeOut = 1.0;
    c.opacity.animated = true;
    c.opacity.keyframes = {{0.0, 1.0}, {4.0, 0.0}};
    m.addClips({c});
    ExactMixer mixer;
    mixer.updateTimeline(&m);
    const std::vector<float> mix = mixRange(mixer, 0, 48000 * 4);
    const std::vector<float> saw = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), 48000 * 4);
    for (int i = 0; i < 48000 * 4; i += 4801) {
        const double e = i / 48000.0;
        double fade = std::min(1.0, e / 1.0);
        if (e > 3.0)
            fade *= (4.0 - e) / 1.0;
        const float gain = 0.5f * float((1.0 - e / 4.0) * std::clamp(fade, 0.0, 1.0));
        QVERIFY2(std::abs(mix[size_t(i) * 2] - gain * saw[size_t(i) * 2]) < 1e-6f,
                 qPrintable(QString("frame %1").arg(i)));
    }
}

void TestAudioMixer::pluginAutomationPerBlock()
{
    VstCallLog log;
    TimelineModel m = project();
    Clip c = audioClip(1, sawMedia, 0.0, 2.0);
    ClipEffect gain;
    gain.type = ClipEffect::Vst3Plugin;
    gain.vst3Path = VST_GAIN;
    gain.customProps["VST_1_Gain"] = AnimatableProperty(0.25); // factor 0.5
    gain.customProps["other"] = AnimatableProperty(0.9);
    c.effects.append(gain);
    m.addClips({c});
    ExactMixer mixer;
    mixer.updateTimeline(&m);
    const std::vector<float> mix = mixRange(mixer, 0, 3 * 4096);
    const std::vector<float> saw = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), 3 * 4096);
    QCOMPARE(mix[1000], saw[1000] * 0.5f);
    QCOMPARE(log.lines().filter(QRegularExpression("^component process 4096 1=0.250000@0/1 t")).size(), 3);
    QCOMPARE(log.lines().filter("module InitDll").size(), 1); // loaded once

    mixer.setVstParameter(1, 0, 1, 0.5f); // factor 1, held until the next update
    const std::vector<float> held = mixRange(mixer, 3 * 4096, 4096);
    const std::vector<float> later = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), 4 * 4096);
    QCOMPARE(held[10], later[3 * 4096 * 2 + 10]);
    QVERIFY(log.lines().filter("component process").last().contains("1=0.500000@0/1"));
}

void TestAudioMixer::failedPluginIsNotReloaded()
{
    VstCallLog log;
    TimelineModel m = project();
    Clip c = audioClip(1, sawMedia, 0.0, 2.0);
    ClipEffect broken;
    broken.type = ClipEffect::Vst3Plugin;
    broken.vst3Path = VST_INITFALSE;
    ClipEffect gain = broken;
    gain.vst3Path = VST_GAIN;
    gain.customProps["VST_1_Gain"] = AnimatableProperty(0.25);
    c.effects = {broken, gain};
    m.addClips({c});
    ExactMixer mixer;
    mixer.updateTimeline(&m);
    const std::vector<float> mix = mixRange(mixer, 0, 4 * 4096);
    const std::vector<float> saw = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), 4096);
    QCOMPARE(mix[100], saw[100] * 0.5f); // the broken one passes audio through
    QCOMPARE(log.lines().filter("module InitDll").size(), 2); // one attempt each, not one per block
}

void TestAudioMixer::clipIdsOfAnotherProject()
{
    ExactMixer mixer;
    TimelineModel first = project();
    first.addClips({audioClip(1, sawMedia, 0.0, 2.0)});
    mixer.updateTimeline(&first);
    mixRange(mixer, 0, 4096);

    // Another project: its clip 1 and media 1 are another file.
    TimelineModel second;
    second.media[sawMedia] = MediaItem();
    second.media[sawMedia].id = sawMedia;
    second.media[sawMedia].path = FixtureMedia::path("sine_44k_mono.mp3");
    second.addClips({audioClip(1, sawMedia, 0.0, 2.0)});
    mixer.updateTimeline(&second);
    const std::vector<float> mix = mixRange(mixer, 0, 4096);
    const std::vector<float> sine = fileSamples(FixtureMedia::path("sine_44k_mono.mp3"), 4096);
    for (int i = 0; i < 4096 * 2; i += 17)
        QCOMPARE(mix[size_t(i)], sine[size_t(i)]);
}

// At 0 ms a reader decodes once per read (the budget is tested after each
// decode), so the block is whole up to a point and silent after it; the same
// block mixed again without a budget, through the reader the clip kept, is
// whole. The outcome does not depend on time.
void TestAudioMixer::decodeBudgetReachesTheReaders()
{
    TimelineModel m = project();
    m.addClips({audioClip(1, sawMedia, 0.0, 2.0)});
    AudioMixer mixer;
    mixer.setDecodeBudget(0ms);
    mixer.updateTimeline(&m);
    const int frames = AudioMixer::blockFrames;
    const std::vector<float> saw = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), frames);
    const int partial = exactThenSilent(mixRange(mixer, 0, frames), saw);
    QVERIFY2(partial > 0 && partial < frames, qPrintable(QString::number(partial)));
    mixer.setDecodeBudget(ClipAudioReader::noBudget);
    QCOMPARE(exactThenSilent(mixRange(mixer, 0, frames), saw), frames);
}

// 500 short clips of one file on two tracks that overlap each other by half
// a clip, some with a plug-in, mixed slice by slice as an export at 30 fps
// does. Only the clips under a slice keep a reader or a chain, and the mix is
// the one of the same timeline in a single block, for which every reader and
// chain is open at once.
void TestAudioMixer::sourcesFollowTheMix()
{
    VstCallLog log;
    TimelineModel m = project();
    const int count = 500;
    const double length = 0.05;
    std::vector<Clip> clips;
    for (int i = 0; i < count; ++i) {
        const int track = i % 2;
        Clip c = audioClip(i + 1, sawMedia, (i / 2) * length + track * length / 2, length,
                           std::fmod(i * 0.37, 11.0), track);
        if (i % 25 == 3) {
            ClipEffect gain;
            gain.type = ClipEffect::Vst3Plugin;
            gain.vst3Path = VST_GAIN;
            gain.customProps["VST_1_Gain"] = AnimatableProperty(0.25);
            c.effects.append(gain);
        }
        clips.push_back(c);
    }
    m.addClips(clips);
    const int frames = int(secondsToSamples((count / 2) * length + length / 2));

    ExactMixer sliced;
    sliced.updateTimeline(&m);
    std::vector<float> mix(size_t(frames) * 2, 0.0f);
    int mostReaders = 0, mostChains = 0;
    for (int done = 0; done < frames; done += 1600) {
        sliced.mixBlock(done, mix.data() + size_t(done) * 2, std::min(1600, frames - done));
        mostReaders = std::max(mostReaders, sliced.openReaders());
        mostChains = std::max(mostChains, sliced.openChains());
    }
    // At most two clips overlap at any moment; a slice also reaches the clip
    // before and the one after on each track, and a reader or two wait in the pool.
    QVERIFY2(mostReaders >= 2 && mostReaders <= 6, qPrintable(QString::number(mostReaders)));
    QVERIFY2(mostChains >= 1 && mostChains <= 2, qPrintable(QString::number(mostChains)));
    QCOMPARE(log.lines().filter("module InitDll").size(), count / 25);

    ExactMixer whole;
    whole.updateTimeline(&m);
    std::vector<float> reference(mix.size(), 0.0f);
    whole.mixBlock(0, reference.data(), frames);
    QCOMPARE(whole.openReaders(), count);
    QVERIFY(mix == reference);
    QVERIFY(std::count(mix.begin(), mix.end(), 0.0f) < frames / 100);
}

// The mixing thread waits for a medium that stops answering after its first
// 64 KB (for an hour, as long as the answer limit); the GUI thread's update
// meanwhile does not wait for that read. Cancelling the reads ends the block,
// whole for the clip whose medium answers and silent for the other.
void TestAudioMixer::updatesDoNotWaitForAStalledMedium()
{
    StalledMedium medium(QStringLiteral("stalled.wav"), FixtureMedia::path("sawtooth_48k_stereo.wav"));
    QVERIFY(medium.isValid());
    TimelineModel m = projectWithStalled(medium.path());
    ExactMixer mixer;
    mixer.setAnswerLimit(1h);
    mixer.updateTimeline(&m);

    const std::int64_t start = 48000; // past the 64 KB the medium gives
    std::vector<float> mix(size_t(AudioMixer::blockFrames) * 2, 0.0f);
    std::atomic<int> blocks{0};
    auto mixing = std::async(std::launch::async, [&] {
        mixer.mixBlock(start, mix.data(), AudioMixer::blockFrames);
        ++blocks;
    });
    QTRY_VERIFY_WITH_TIMEOUT(medium.stalled(), 30000);

    m.clips.front().opacity = AnimatableProperty(1.0); // an edit on the GUI thread
    auto update = std::async(std::launch::async, [&] { mixer.updateTimeline(&m); });
    QCOMPARE(update.wait_for(30s), std::future_status::ready);
    QCOMPARE(blocks.load(), 0); // the block still waits for the medium

    mixer.cancelReads();
    QCOMPARE(mixing.wait_for(30s), std::future_status::ready);
    const std::vector<float> saw = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), start + AudioMixer::blockFrames);
    QVERIFY(std::equal(mix.begin(), mix.end(), saw.begin() + std::ptrdiff_t(start) * 2));
    QVERIFY(mixer.stalledMedium().isEmpty()); // cancelled, not stalled
}

// The off-line mix (an export's) opens on its own thread: a medium that does
// not answer within the answer limit is silent, and the mix has failed, so
// nothing more is opened, not even another file of the medium after an
// update; what was open is mixed whole all along.
void TestAudioMixer::offlineMixOpensNothingAfterASilentMedium()
{
    // The index of this file lies at its end: the open stalls.
    StalledMedium medium(QStringLiteral("stalled.mp4"), FixtureMedia::path("counter_h264_aac.mp4"));
    QVERIFY(medium.isValid());
    TimelineModel m = projectWithStalled(medium.path());
    ExactMixer mixer;
    mixer.setAnswerLimit(300ms);
    mixer.updateTimeline(&m);

    const int frames = 8 * AudioMixer::blockFrames;
    const std::vector<float> saw = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), frames);
    QVERIFY(mixRange(mixer, 0, frames) == saw);
    QCOMPARE(mixer.stalledMedium(), medium.path());
    QCOMPARE(medium.opens(), 1);
    QVERIFY(MediaAnswers::instance().isSilent(medium.path()));

    mixer.updateTimeline(&m);
    QVERIFY(mixRange(mixer, 0, frames) == saw);
    QCOMPARE(medium.opens(), 1);

    StalledMedium moved(QStringLiteral("moved.mp4"), FixtureMedia::path("counter_h264_aac.mp4"));
    QVERIFY(moved.isValid());
    m.media[stalledMedia].path = moved.path();
    mixer.updateTimeline(&m);
    QVERIFY(mixRange(mixer, 0, frames) == saw);
    QCOMPARE(moved.opens(), 0);
    QCOMPARE(medium.opens(), 1);
}

// Playback's mixer opens aside: each block returns while the open of one
// clip's medium waits (for an hour, its answer limit); the other clip is
// silent only until its own reader is open, then mixed sample for sample.
void TestAudioMixer::playbackMixesOnWhileAnOpenWaits()
{
    StalledMedium medium(QStringLiteral("stalled.mp4"), FixtureMedia::path("counter_h264_aac.mp4"));
    QVERIFY(medium.isValid());
    TimelineModel m = projectWithStalled(medium.path());
    AudioMixer mixer(nullptr, AudioMixer::Opens::Aside);
    mixer.setDecodeBudget(ClipAudioReader::noBudget);
    mixer.setAnswerLimit(1h);
    mixer.updateTimeline(&m);

    const int frames = 8 * AudioMixer::blockFrames;
    const std::vector<float> saw = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), frames);
    const std::vector<float> silence(size_t(AudioMixer::blockFrames) * 2, 0.0f);
    auto mixing = std::async(std::launch::async, [&] {
        // Blocks at the start until the saw's reader is in.
        const QDeadlineTimer deadline(30000);
        std::vector<float> block = silence;
        int silentBlocks = 0;
        while (block == silence && !deadline.hasExpired()) {
            block = mixRange(mixer, 0, AudioMixer::blockFrames);
            silentBlocks += block == silence ? 1 : 0;
        }
        return silentBlocks;
    });
    QCOMPARE(mixing.wait_for(30s), std::future_status::ready);
    QVERIFY(mixing.get() >= 1); // silent until its reader was open
    QTRY_VERIFY_WITH_TIMEOUT(medium.stalled(), 30000);
    QVERIFY(mixRange(mixer, 0, frames) == saw);
    QCOMPARE(mixer.opensPending(), 1); // the stalled open, still waiting
    QVERIFY(mixer.stalledMedium().isEmpty());
}

QTEST_GUILESS_MAIN(TestAudioMixer)
#include "tst_AudioMixer.moc"
