// The audio engine's threads and clock without a sound device: SDL is given
// a driver that does not exist, so the dummy clock consumes the ring.

#include "AudioTestSupport.h"
#include "engine/sound/AudioDecoder.h"
#include "engine/files/MediaAnswers.h"
#include "tests/support/AnswerClock.h"
#include "tests/support/StalledMedium.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

using namespace AudioTestSupport;
using namespace std::chrono_literals;

namespace {

TimelineModel sawProject()
{
    TimelineModel m;
    m.media[1] = MediaItem();
    m.media[1].id = 1;
    m.media[1].path = FixtureMedia::path("sawtooth_48k_stereo.wav");
    m.addClips({audioClip(1, 1, 0.0, 12.0)});
    return m;
}

// The sawtooth on track 0 and a clip of the medium at `path` on track 1,
// both from 0 to 12 s.
TimelineModel sawBesideMedium(const QString &path)
{
    TimelineModel m = sawProject();
    m.audioTracks.resize(2);
    m.media[2] = MediaItem();
    m.media[2].id = 2;
    m.media[2].path = path;
    m.addClips({audioClip(2, 2, 0.0, 12.0, 0.0, 1)});
    return m;
}

// The loudest left sample played since the last call, waiting until one
// at least as loud as `floor` is played (or ten seconds went by).
float playedPeak(AudioDecoder &engine, float floor)
{
    float loudest = 0.0f;
    QDeadlineTimer deadline(10000);
    while (loudest < floor && !deadline.hasExpired()) {
        float left = 0.0f, right = 0.0f;
        engine.getPeakLevels(left, right);
        loudest = std::max(loudest, left);
        std::this_thread::sleep_for(10ms);
    }
    return loudest;
}

const double latency = 4096.0 / 48000;

// The clock just after the clock thread advanced it: its new value, and
// times on `timer` (seconds) between which the advance happened.
struct ClockStep
{
    double value = 0.0;
    double after = 0.0;
    double before = -1.0; // none within ten seconds
};

ClockStep nextClockStep(const AudioDecoder &engine, const QElapsedTimer &timer)
{
    ClockStep step;
    step.after = timer.nsecsElapsed() / 1e9;
    const double old = engine.getCurrentTime();
    while (timer.nsecsElapsed() / 1e9 < step.after + 10.0) {
        const double asked = timer.nsecsElapsed() / 1e9;
        step.value = engine.getCurrentTime();
        if (step.value != old) {
            step.before = timer.nsecsElapsed() / 1e9;
            return step;
        }
        step.after = asked;
        std::this_thread::sleep_for(200us);
    }
    return step;
}

} // namespace

class TestAudioDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("SDL_AUDIODRIVER", "kelvane-no-such-driver"); }
    void seekReadsExactlyTheTarget();
    void clockFollowsRealTime();
    void clockCatchesUpAfterAStall();
    void peaksAreTakenOnce();
    void destroyingNeverHangs();
    void destroyingEndsAStalledRead();
    void otherClipsPlayWhileAMediumDoesNotAnswer();
    void silentMediumIsTriedAgainInItsTime();
};

void TestAudioDecoder::seekReadsExactlyTheTarget()
{
    AudioDecoder engine;
    QVERIFY(!engine.hasDevice());
    engine.seek(3.25);
    QCOMPARE(engine.getCurrentTime(), 3.25);
    std::this_thread::sleep_for(100ms); // carried out by now
    QCOMPARE(engine.getCurrentTime(), 3.25);
    engine.seek(0.5);
    QCOMPARE(engine.getCurrentTime(), 0.5);
}

// Real time is measured around every reading of the clock, so a slow or
// busy machine widens the tolerances by what it measurably took.
void TestAudioDecoder::clockFollowsRealTime()
{
    TimelineModel m = sawProject();
    AudioDecoder engine;
    engine.updateTimeline(&m);
    engine.seek(2.0);
    std::this_thread::sleep_for(50ms);
    QElapsedTimer timer;
    timer.start();
    engine.play();
    // The output latency holds the clock at the seek for the first 4096
    // frames played, and no more than real time has been played.
    std::this_thread::sleep_for(40ms);
    const double held = engine.getCurrentTime() - 2.0;
    const double sincePlay = timer.nsecsElapsed() / 1e9;
    QVERIFY2(held >= 0.0 && held <= std::max(0.0, sincePlay + 0.01 - latency),
             qPrintable(QString("clock %1 s ahead %2 s after play").arg(held).arg(sincePlay)));

    QTRY_VERIFY_WITH_TIMEOUT(engine.getCurrentTime() > 2.0, 10000);
    const ClockStep first = nextClockStep(engine, timer);
    std::this_thread::sleep_for(1000ms);
    const ClockStep last = nextClockStep(engine, timer);
    QVERIFY(first.before >= 0.0 && last.before >= 0.0);
    const double advanced = last.value - first.value;
    const double shortest = last.after - first.before, longest = last.before - first.after;
    QVERIFY2(advanced > 0.95 * shortest - 0.03 && advanced < 1.05 * longest + 0.03,
             qPrintable(QString("clock %1 s in %2 to %3 s").arg(advanced).arg(shortest).arg(longest)));
    QVERIFY(engine.getDebugStats().mixerLoopsPerSecond > 0);

    // Pausing drops the latency term: the clock jumps ahead by 4096 frames,
    // plus what was played since its last step.
    const ClockStep playing = nextClockStep(engine, timer);
    engine.pause();
    const double paused = engine.getCurrentTime();
    const double sinceStep = timer.nsecsElapsed() / 1e9 - playing.after;
    QVERIFY(playing.before >= 0.0);
    QVERIFY2(paused - playing.value >= latency - 0.002 && paused - playing.value <= latency + sinceStep + 0.005,
             qPrintable(QString("%1 s after %2 s").arg(paused - playing.value).arg(sinceStep)));
    std::this_thread::sleep_for(100ms);
    QCOMPARE(engine.getCurrentTime(), paused);
}

// Without a sound device the dummy clock is the master clock: when its thread
// gets no processor time for a while (a loaded machine), it catches up in
// full as soon as it runs again, so playback keeps to real time. Here every
// thread of the process is stopped for 600 ms by another process.
void TestAudioDecoder::clockCatchesUpAfterAStall()
{
    TimelineModel m = sawProject();
    AudioDecoder engine;
    engine.updateTimeline(&m);
    engine.seek(1.0);
    QElapsedTimer timer;
    timer.start();
    engine.play();
    QTRY_VERIFY_WITH_TIMEOUT(engine.getCurrentTime() > 1.0, 10000);
    const ClockStep before = nextClockStep(engine, timer);

    const pid_t self = getpid();
    const pid_t stopper = fork();
    if (stopper == 0) {
        kill(self, SIGSTOP);
        const timespec stall{0, 600000000};
        nanosleep(&stall, nullptr);
        kill(self, SIGCONT);
        _exit(0);
    }
    QVERIFY(stopper > 0);
    int status = 0;
    QCOMPARE(waitpid(stopper, &status, 0), stopper);

    const ClockStep after = nextClockStep(engine, timer);
    QVERIFY(before.before >= 0.0 && after.before >= 0.0);
    const double advanced = after.value - before.value;
    const double shortest = after.after - before.before, longest = after.before - before.after;
    QVERIFY(shortest >= 0.6);
    QVERIFY2(advanced > shortest - 0.03 && advanced < longest + 0.03,
             qPrintable(QString("clock %1 s in %2 to %3 s").arg(advanced).arg(shortest).arg(longest)));
}

void TestAudioDecoder::peaksAreTakenOnce()
{
    TimelineModel m = sawProject();
    AudioDecoder engine;
    engine.setDecodeBudget(ClipAudioReader::noBudget);
    engine.updateTimeline(&m);
    engine.seek(0.0);
    engine.play();
    // Silent until the clip's reader is open (aside), then the sawtooth is played.
    QTRY_VERIFY_WITH_TIMEOUT(engine.getCurrentTime() > 0.1, 10000); // the output latency and more played
    float left = 0, right = 0;
    const auto heard = [&] {
        float l = 0, r = 0;
        engine.getPeakLevels(l, r);
        left = std::max(left, l);
        right = std::max(right, r);
        return left > 0.8f && right > 0.4f;
    };
    QTRY_VERIFY_WITH_TIMEOUT(heard(), 10000);
    QVERIFY(left <= 1.0f); // a full-scale sawtooth x 0.89
    engine.pause(); // the consumer takes nothing more once it returns
    engine.getPeakLevels(left, right); // what was played up to the pause
    engine.getPeakLevels(left, right);
    QCOMPARE(left, 0.0f);
    QCOMPARE(right, 0.0f);
}

void TestAudioDecoder::destroyingNeverHangs()
{
    TimelineModel m = sawProject();
    for (int i = 0; i < 150; ++i) {
        AudioDecoder engine;
        engine.updateTimeline(&m);
        engine.seek(i % 7);
        if (i % 2)
            engine.play();
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 5 * 10)); // ring full after a few
    }
}

// Four media that stop answering in their open, a clip of each on a track of
// its own, and reads that may wait an hour each: the engine's destruction
// ends the read under way and every later one, so it does not wait for them.
void TestAudioDecoder::destroyingEndsAStalledRead()
{
    TimelineModel m;
    m.audioTracks.resize(4);
    std::vector<std::unique_ptr<StalledMedium>> media;
    for (int i = 0; i < 4; ++i) {
        // The index of this file lies at its end.
        media.push_back(std::make_unique<StalledMedium>(QStringLiteral("stalled%1.mp4").arg(i),
                                                        FixtureMedia::path("counter_h264_aac.mp4")));
        QVERIFY(media.back()->isValid());
        m.media[i + 1] = MediaItem();
        m.media[i + 1].id = i + 1;
        m.media[i + 1].path = media.back()->path();
        m.addClips({audioClip(i + 1, i + 1, 0.0, 10.0, 0.0, i)});
    }
    auto engine = std::make_unique<AudioDecoder>();
    engine->setAnswerLimit(1h);
    engine->updateTimeline(&m);
    engine->play();
    QTRY_VERIFY_WITH_TIMEOUT(media.front()->stalled(), 30000);
    auto destroying = std::async(std::launch::async, [&] { engine.reset(); });
    QCOMPARE(destroying.wait_for(30s), std::future_status::ready);
}

// The mixer thread opens no medium: while the open of one clip's medium
// waits (for an hour, its answer limit), the other clip is heard at once,
// its sawtooth at full scale.
void TestAudioDecoder::otherClipsPlayWhileAMediumDoesNotAnswer()
{
    // The index of this file lies at its end: its open stalls.
    StalledMedium medium(QStringLiteral("stalled.mp4"), FixtureMedia::path("counter_h264_aac.mp4"));
    QVERIFY(medium.isValid());
    TimelineModel m = sawBesideMedium(medium.path());
    AudioDecoder engine;
    engine.setAnswerLimit(1h);
    engine.setDecodeBudget(ClipAudioReader::noBudget);
    engine.updateTimeline(&m);
    engine.seek(0.0);
    engine.play();
    QTRY_VERIFY_WITH_TIMEOUT(medium.stalled(), 30000);
    const float first = playedPeak(engine, 0.8f);
    QVERIFY2(first > 0.8f, qPrintable(QString("peak %1 while a medium does not answer").arg(first)));
    QVERIFY(medium.stalled());
    // Still heard, block after block, while the open waits.
    QVERIFY(playedPeak(engine, 0.8f) > 0.8f);
}

// A medium that did not answer is not opened again by the blocks that follow
// before its time to be tried again; once it came, the next block asks for it.
void TestAudioDecoder::silentMediumIsTriedAgainInItsTime()
{
    AnswerClock clock;
    StalledMedium medium(QStringLiteral("stalled.mp4"), FixtureMedia::path("counter_h264_aac.mp4"));
    QVERIFY(medium.isValid());
    TimelineModel m = sawBesideMedium(medium.path());
    AudioDecoder engine;
    engine.setAnswerLimit(300ms);
    engine.updateTimeline(&m);
    engine.seek(0.0);
    engine.play();
    QTRY_VERIFY_WITH_TIMEOUT(MediaAnswers::instance().isSilent(medium.path()), 30000);
    QCOMPARE(medium.opens(), 1);
    // A second of blocks mixed after it.
    const double heard = engine.getCurrentTime();
    QTRY_VERIFY_WITH_TIMEOUT(engine.getCurrentTime() > heard + 1.0, 30000);
    QCOMPARE(medium.opens(), 1);

    clock.passLongestWait();
    QTRY_COMPARE_WITH_TIMEOUT(medium.opens(), 2, 30000);
}

QTEST_GUILESS_MAIN(TestAudioDecoder)
#include "tst_AudioDecoder.moc"
