// The audio engine's threads and clock without a sound device: SDL is given
// a driver that does not exist, so the dummy clock consumes the ring.

#include "AudioTestSupport.h"
#include "engine/AudioDecoder.h"

#include <QElapsedTimer>
#include <QTest>

#include <thread>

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

} // namespace

class TestAudioDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("SDL_AUDIODRIVER", "kelvane-no-such-driver"); }
    void seekReadsExactlyTheTarget();
    void clockFollowsRealTime();
    void peaksAreTakenOnce();
    void destroyingNeverHangs();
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

void TestAudioDecoder::clockFollowsRealTime()
{
    TimelineModel m = sawProject();
    AudioDecoder engine;
    engine.updateTimeline(&m);
    engine.seek(2.0);
    std::this_thread::sleep_for(50ms);
    engine.play();
    // The output latency holds the clock at the seek for the first 4096 frames.
    std::this_thread::sleep_for(40ms);
    QCOMPARE(engine.getCurrentTime(), 2.0);

    std::this_thread::sleep_for(200ms);
    QElapsedTimer timer;
    const double before = engine.getCurrentTime();
    timer.start();
    std::this_thread::sleep_for(1000ms);
    const double advanced = engine.getCurrentTime() - before;
    const double real = timer.nsecsElapsed() / 1e9;
    QVERIFY2(std::abs(advanced - real) < 0.05 * real + 0.03,
             qPrintable(QString("clock %1 s in %2 s").arg(advanced).arg(real)));
    QVERIFY(engine.getDebugStats().mixerLoopsPerSecond > 0);

    // Pausing drops the latency term: the clock jumps ahead by 4096 frames.
    const double playing = engine.getCurrentTime();
    engine.pause();
    const double paused = engine.getCurrentTime();
    QVERIFY2(std::abs(paused - playing - 4096.0 / 48000) < 0.012, qPrintable(QString::number(paused - playing)));
    std::this_thread::sleep_for(100ms);
    QCOMPARE(engine.getCurrentTime(), paused);
}

void TestAudioDecoder::peaksAreTakenOnce()
{
    TimelineModel m = sawProject();
    AudioDecoder engine;
    engine.updateTimeline(&m);
    engine.seek(0.0);
    engine.play();
    std::this_thread::sleep_for(300ms);
    engine.pause();
    std::this_thread::sleep_for(50ms); // the dummy clock takes nothing while paused
    float left = 0, right = 0;
    engine.getPeakLevels(left, right);
    QVERIFY(left > 0.8f && left <= 1.0f); // a full-scale sawtooth x 0.89
    QVERIFY(right > 0.4f);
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

QTEST_GUILESS_MAIN(TestAudioDecoder)
#include "tst_AudioDecoder.moc"
