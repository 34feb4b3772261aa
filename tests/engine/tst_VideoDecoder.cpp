#include "engine/decoding/DecodeSlots.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FileCallPool.h"
#include "engine/decoding/HardwareDecoding.h"
#include "engine/system/LogLine.h"
#include "engine/decoding/VideoDecoder.h"
#include "engine/pictures/YuvColour.h"
#include "tests/support/DecodeEach.h"
#include "tests/support/DecodedFrameIndex.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/TraceRecorder.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include <sched.h>

using namespace std::chrono_literals;

namespace {

int frameIndex(const VideoFrame &f)
{
    return FixtureMedia::frameIndexOf(f);
}

// Takes frames until none came for `quietMs` and the decoder is not busy, and
// not before a frame at or after `until` came: a seek from a distant key frame
// decodes for a while before its first output, longer on a loaded machine.
std::vector<VideoFramePtr> drain(VideoDecoder &d, int quietMs = 400, int maxMs = 20000, double until = -1.0)
{
    std::vector<VideoFramePtr> frames;
    bool reached = until < 0;
    QElapsedTimer total, quiet;
    total.start();
    quiet.start();
    while (total.elapsed() < maxMs) {
        VideoFramePtr f;
        if (d.getFrame(f)) {
            reached = reached || f->pts >= until;
            frames.push_back(f);
            quiet.restart();
            continue;
        }
        if (quiet.elapsed() >= quietMs && !d.isBusy() && reached)
            break;
        std::this_thread::sleep_for(2ms);
    }
    return frames;
}

// Waits (up to 20 s) until the decoder is no longer busy, then takes queued
// frames at once, without waiting for more, up to the first precise one at
// `target` or later.
VideoFramePtr preciseFrameOnceIdle(VideoDecoder &d, double target, double fps)
{
    QElapsedTimer waited;
    waited.start();
    while (d.isBusy() && waited.elapsed() < 20000)
        std::this_thread::sleep_for(200us);
    for (VideoFramePtr f; d.getFrame(f);)
        if (!f->isDraft && f->pts >= target - 0.45 / fps)
            return f;
    return nullptr;
}

std::vector<int> indices(const std::vector<VideoFramePtr> &frames)
{
    std::vector<int> out;
    for (const auto &f : frames)
        out.push_back(frameIndex(*f));
    return out;
}

struct Counter
{
    const char *file;
    double fps;
    int frames;
};

const Counter counters[] = {
    {"counter_h264_aac.mp4", 30, 120},
    {"counter_vp9_vorbis.mkv", 25, 50},
    {"counter_mpeg2_mp2.mpg", 25, 75},
    {"counter_mpeg4_mp2.avi", 25, 50},
    {"long_gop_h264.mp4", 30, 360},
    {"ts_late_audio.ts", 25, 100},
};

void addCounterRows()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("frames");
    for (const Counter &c : counters)
        QTest::newRow(c.file) << QString(c.file) << c.fps << c.frames;
}

// The frames a decoder skips when told to skip non-reference pictures: the
// targets that a precise seek must not lose to fast decoding.
std::set<int> nonReferenceFrames(const QString &file)
{
    std::set<int> missing;
    ff::FormatContext format = ff::openInput(FixtureMedia::path(file));
    const int stream = format ? ff::findVideoStream(format.get()) : -1;
    if (stream < 0)
        return missing;
    ff::CodecContext codec = ff::openDecoder(format->streams[stream], [](AVCodecContext *c) {
        c->thread_count = 1;
        c->skip_frame = AVDISCARD_NONREF;
    });
    if (!codec)
        return missing;
    std::set<int> seen;
    FixtureMedia::decodeEach(format.get(), codec.get(), stream, [&](AVFrame *frame) {
        seen.insert(FixtureMedia::frameIndexFromLuma(frame->data[0], frame->linesize[0], frame->width, frame->height));
    });
    const int last = seen.empty() ? -1 : *seen.rbegin();
    for (int i = 0; i < last; ++i)
        if (!seen.count(i))
            missing.insert(i);
    return missing;
}

// Keeps the calling thread (and the threads it starts) on the first `cores`
// of the cores it may use, until destroyed.
class CoreLimit
{
public:
    explicit CoreLimit(int cores)
    {
        CPU_ZERO(&m_saved);
        if (sched_getaffinity(0, sizeof m_saved, &m_saved) != 0 || CPU_COUNT(&m_saved) < cores)
            return;
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < cores; ++cpu)
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &fewer);
                ++kept;
            }
        m_limited = sched_setaffinity(0, sizeof fewer, &fewer) == 0;
    }
    ~CoreLimit()
    {
        if (m_limited)
            sched_setaffinity(0, sizeof m_saved, &m_saved);
    }
    CoreLimit(const CoreLimit &) = delete;
    CoreLimit &operator=(const CoreLimit &) = delete;
    bool limited() const { return m_limited; }

private:
    cpu_set_t m_saved;
    bool m_limited = false;
};

} // namespace

using Steps = QList<int>;
using Requests = QList<QPair<double, bool>>; // time, precise

class TestVideoDecoder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void newDecoderYieldsFirstFrames_data() { addCounterRows(); }
    void newDecoderYieldsFirstFrames();
    void playingDeliversEveryFrame_data() { addCounterRows(); }
    void playingDeliversEveryFrame();
    void preciseSeeksLandOnTheFrame_data();
    void preciseSeeksLandOnTheFrame();
    void seekDecisions_data();
    void seekDecisions();
    void preciseStepsBackLandOnTheFrame();
    void preciseSeekBehindTakesTheQueuedFrame();
    void busyUntilThePreciseFrameIsQueued_data();
    void busyUntilThePreciseFrameIsQueued();
    void preciseSeekEndsEveryScrub_data();
    void preciseSeekEndsEveryScrub();
    void preciseSeekOnAFreshDecoder_data();
    void preciseSeekOnAFreshDecoder();
    void seeksLandAtOnceWherePicturesComeLate_data();
    void seeksLandAtOnceWherePicturesComeLate();
    void scrubAndReleaseRounds_data();
    void scrubAndReleaseRounds();
    void requestsBackToBack_data();
    void requestsBackToBack();
    void releaseAfterAScrubIsDecodedInFull();
    void requestWhileAPacketWaitsForASlot_data();
    void requestWhileAPacketWaitsForASlot();
    void preciseSeekPastAFullQueue_data();
    void preciseSeekPastAFullQueue();
    void preciseSeekRightAfterAFlush_data();
    void preciseSeekRightAfterAFlush();
    void seekWithoutADecodeThread_data();
    void seekWithoutADecodeThread();
    void fastSeekDeliversDrafts();
    void queueBoundAndRefill();
    void restsWhereNothingIsWanted();
    void pictureFormats();
    void deepPicturesShowAsBefore();
    void stillImages();
    void gifLoops();
    void gifWithLongDelaysAnswersAtOnce();
    void brokenFiles();
    void closeIsPromptInEveryState();
    void hardwareFallsBackToSoftware();
    void decodingThreadsFollowTheCoresAllowed_data();
    void decodingThreadsFollowTheCoresAllowed();
    void decodingRunsAtTheCallersPriority_data();
    void decodingRunsAtTheCallersPriority();
};

void TestVideoDecoder::init()
{
    qunsetenv("KELVANE_HWACCEL");
    HardwareDecoding::resetDeviceUnavailable();
}

void TestVideoDecoder::newDecoderYieldsFirstFrames()
{
    QFETCH(QString, file);
    QFETCH(double, fps);
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    const auto frames = drain(d);
    QVERIFY(!frames.empty());
    // From the first frame up to the first one at or beyond 0.1 s, then nothing.
    const std::vector<int> got = indices(frames);
    for (size_t i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], int(i));
    QVERIFY2(std::abs(frames.front()->pts) < 0.45 / fps, qPrintable(QString::number(frames.front()->pts)));
    QVERIFY(frames.back()->pts >= 0.1 - 1e-9);
    if (frames.size() > 1)
        QVERIFY(frames[frames.size() - 2]->pts < 0.1);
    for (const auto &f : frames)
        QVERIFY(!f->isDraft && f->valid);
}

void TestVideoDecoder::playingDeliversEveryFrame()
{
    QFETCH(QString, file);
    QFETCH(double, fps);
    QFETCH(int, frames);
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    drain(d);
    // Playback starts with a precise seek to the playhead: a paused decoder
    // keeps reading slowly, so its position has moved on meanwhile.
    d.seek(0.0, true, 1.0);
    d.play();
    const std::vector<VideoFramePtr> got = drain(d, 600, 60000);
    const std::vector<int> idx = indices(got);
    QVERIFY(int(idx.size()) >= frames);
    for (size_t i = 0; i < idx.size(); ++i) {
        QCOMPARE(idx[i], int(i));
        QVERIFY2(std::abs(got[i]->pts - i / fps) < 0.45 / fps, qPrintable(QString::number(got[i]->pts)));
    }
}

void TestVideoDecoder::preciseSeeksLandOnTheFrame_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("fps");
    QTest::addColumn<Steps>("targets");
    QTest::newRow("mp4") << "counter_h264_aac.mp4" << 30.0 << Steps{100, 20, 21, 33, 57, 3, 119};
    QTest::newRow("mkv") << "counter_vp9_vorbis.mkv" << 25.0 << Steps{40, 12, 13, 30, 2, 49};
    QTest::newRow("mpeg-ps") << "counter_mpeg2_mp2.mpg" << 25.0 << Steps{60, 10, 11, 37, 1, 74};
    QTest::newRow("avi mpeg-4") << "counter_mpeg4_mp2.avi" << 25.0 << Steps{40, 10, 11, 27, 1, 49};
    QTest::newRow("long gop") << "long_gop_h264.mp4" << 30.0 << Steps{299, 150, 151, 301, 10, 355};
    // A time seek near the start of this file lands after its first key frame.
    QTest::newRow("mpeg-ts, first second") << "ts_late_audio.ts" << 25.0 << Steps{60, 12, 24, 5, 30, 99};
}

void TestVideoDecoder::preciseSeeksLandOnTheFrame()
{
    QFETCH(QString, file);
    QFETCH(double, fps);
    QFETCH(Steps, targets);
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    // Like the render loop, keep every frame taken: a seek just behind the
    // decoded position is met by frames taken before.
    std::map<double, VideoFramePtr> taken;
    auto take = [&](double until) {
        for (const auto &f : drain(d, 400, 20000, until))
            if (!f->isDraft)
                taken[f->pts] = f;
    };
    take(-1.0);
    for (int k : targets) {
        const double t = k / fps;
        d.seek(t, true, 1.0);
        take(t - 0.45 / fps);
        auto hit = taken.lower_bound(t - 0.45 / fps);
        QVERIFY2(hit != taken.end() && hit->first < t + 0.45 / fps,
                 qPrintable(QString("no frame at %1 (frame %2)").arg(t).arg(k)));
        QCOMPARE(frameIndex(*hit->second), k);
    }
}

void TestVideoDecoder::seekDecisions_data()
{
    QTest::addColumn<double>("offset");  // from the decoded position
    QTest::addColumn<bool>("precise");
    QTest::addColumn<bool>("canSlip");
    QTest::addColumn<QString>("then");   // the decoder-side line that follows, if any

    QTest::newRow("precise just ahead slips") << 0.2 << true << true << QString();
    QTest::newRow("precise 1 s ahead bypasses") << 1.0 << true << false << "Seamless Seek Bypass applied at ";
    QTest::newRow("precise 5 s ahead flushes") << 5.0 << true << false << "HARD FLUSH Triggered! Jumping to ";
    QTest::newRow("precise 3 s back flushes") << -3.0 << true << false << "HARD FLUSH Triggered! Jumping to ";
    // Decoding onwards would never meet a frame already decoded and taken.
    QTest::newRow("precise just behind flushes") << -0.1 << true << false << "HARD FLUSH Triggered! Jumping to ";
    QTest::newRow("fast 3 s ahead slips") << 3.0 << false << true << QString();
    QTest::newRow("fast 3 s back flushes to the window") << -3.0 << false << false
                                                          << "HARD FLUSH Triggered! Jumping to ";
}

void TestVideoDecoder::seekDecisions()
{
    QFETCH(double, offset);
    QFETCH(bool, precise);
    QFETCH(bool, canSlip);
    QFETCH(QString, then);

    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path("long_gop_h264.mp4"), false, false, 0));
    drain(d);
    d.seek(6.0, true, 1.0);
    drain(d, 400, 20000, 6.0);

    TraceRecorder trace;
    const double g = d.lastDecodedTime();
    QVERIFY(g > 6.0 && g < 7.5);
    const double target = g + offset;
    d.seek(target, precise, 1.0);
    const auto frames = drain(d, 400, 20000, target - 0.07);

    const QStringList requests = trace.matching("[Decoder] Seek Request -> Target: ");
    QCOMPARE(requests.size(), 1);
    QVERIFY2(requests[0].endsWith(QString(" | Precise: %1 | CanSlip: %2")
                                      .arg(precise ? "YES" : "NO", canSlip ? "YES" : "NO")),
             qPrintable(requests[0]));
    const QStringList bypasses = trace.matching("Seamless Seek Bypass applied at ");
    const QStringList flushes = trace.matching("HARD FLUSH Triggered! Jumping to ");
    QCOMPARE(bypasses.size(), then.startsWith("Seamless") ? 1 : 0);
    QCOMPARE(flushes.size(), then.startsWith("HARD") ? 1 : 0);
    if (!flushes.isEmpty()) {
        // A fast backward request pre-rolls 3 s before its target.
        const double jump = precise ? target : std::max(target - 3.0, 0.0);
        QVERIFY2(flushes[0].contains(QString::fromStdString("Jumping to " + logNumber(jump) + " (Was at ")),
                 qPrintable(flushes[0]));
    }

    // Whatever the road, a precise request gets the frame at its target and a
    // fast one a draft within its thinning step.
    bool reached = false;
    for (const auto &f : frames)
        reached = reached || std::abs(f->pts - target) < (precise ? 0.45 / 30 : 0.07);
    QVERIFY(reached);
}

void TestVideoDecoder::preciseStepsBackLandOnTheFrame()
{
    // A paused decoder goes on decoding past the frames it handed out, so a
    // step back of a few frames asks for a frame behind its position.
    const double fps = 30.0;
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path("long_gop_h264.mp4"), false, false, 0));
    drain(d);
    d.seek(200 / fps, true, 1.0);
    drain(d, 400, 20000, 200 / fps);
    for (int step : {1, 2, 3, 4, 2, 1}) {
        const int k = int(std::lround(d.lastDecodedTime() * fps)) - step;
        d.seek(k / fps, true, 1.0);
        const auto frames = drain(d, 300, 20000, (k - 0.45) / fps);
        QVERIFY(!frames.empty());
        QCOMPARE(frameIndex(*frames.front()), k);
        QVERIFY(std::abs(frames.front()->pts - k / fps) < 0.45 / fps);
    }
}

void TestVideoDecoder::preciseSeekBehindTakesTheQueuedFrame()
{
    const double fps = 30.0;
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path("long_gop_h264.mp4"), false, false, 0));
    drain(d);
    d.seek(180 / fps, true, 1.0); // queues frames 180 to 183 (6.1 s), left untaken
    QTRY_VERIFY_WITH_TIMEOUT(d.queuedFrameCount() >= 4, 10000);

    TraceRecorder trace;
    d.seek(183 / fps, true, 1.0); // behind the decoded position, but still queued
    const std::vector<int> got = indices(drain(d, 300));
    QVERIFY(trace.matching("HARD FLUSH").isEmpty());
    QVERIFY(trace.matching("Seamless Seek Bypass").isEmpty());
    QVERIFY(std::find(got.begin(), got.end(), 183) != got.end());
}

void TestVideoDecoder::busyUntilThePreciseFrameIsQueued_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("from");   // a precise seek first
    QTest::addColumn<double>("offset"); // then one this far from the decoded position
    QTest::addColumn<bool>("frameComes");
    QTest::newRow("flush forwards into a long GOP") << "long_gop_h264.mp4" << 30.0 << 6.0 << 3.5 << true;
    QTest::newRow("flush backwards") << "long_gop_h264.mp4" << 30.0 << 6.0 << -5.0 << true;
    QTest::newRow("decoding onwards") << "long_gop_h264.mp4" << 30.0 << 6.0 << 1.0 << true;
    QTest::newRow("slipping") << "long_gop_h264.mp4" << 30.0 << 6.0 << 0.3 << true;
    QTest::newRow("mpeg-ps backwards") << "counter_mpeg2_mp2.mpg" << 25.0 << 2.0 << -1.5 << true;
    // Nothing comes: the decoder must not stay busy for ever.
    QTest::newRow("past the end") << "long_gop_h264.mp4" << 30.0 << 6.0 << 20.0 << false;
}

// Playback holds while a decoder is busy and then shows what it queued: the
// precise target's frame must be there to take once it is no longer busy.
void TestVideoDecoder::busyUntilThePreciseFrameIsQueued()
{
    QFETCH(QString, file);
    QFETCH(double, fps);
    QFETCH(double, from);
    QFETCH(double, offset);
    QFETCH(bool, frameComes);
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    drain(d);
    d.seek(from, true, 1.0);
    drain(d, 400, 20000, from);

    const int k = int(std::lround((d.lastDecodedTime() + offset) * fps));
    const double target = k / fps;
    d.seek(target, true, 1.0);
    const VideoFramePtr hit = preciseFrameOnceIdle(d, target, fps);
    QVERIFY2(!d.isBusy(), "busy for 20 s");
    if (!frameComes) {
        QVERIFY(!hit);
        return;
    }
    QVERIFY2(hit, qPrintable(QStringLiteral("frame %1 not queued once the decoder is not busy").arg(k)));
    QCOMPARE(frameIndex(*hit), k);
}

namespace {
enum Road { FastBackThenPrecise, BehindInsideASlip, AheadOntoASkippedFrame };
} // namespace

void TestVideoDecoder::preciseSeekEndsEveryScrub_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("road");
    const std::pair<const char *, const char *> files[] = {{"H.264 with B-frames", "sk_h264.mp4"},
                                                           {"MPEG-2", "sk_mpeg2.mpg"},
                                                           {"HEVC", "sk_hevc.mp4"},
                                                           {"all-intra H.264", "sk_intra.mp4"}};
    const std::pair<Road, const char *> roads[] = {{FastBackThenPrecise, "fast seek back, then precise at once"},
                                                   {BehindInsideASlip, "precise behind, inside a slip"},
                                                   {AheadOntoASkippedFrame, "precise ahead onto a B-frame, inside a slip"}};
    for (const auto &[name, file] : files)
        for (const auto &[road, roadName] : roads)
            QTest::addRow("%s, %s", name, roadName) << QString(file) << int(road);
}

// A precise seek delivers exactly its frame and then is no longer busy,
// whatever fast seek or slip came before it. Targets are, where the codec
// has them, pictures that fast decoding skips.
void TestVideoDecoder::preciseSeekEndsEveryScrub()
{
    QFETCH(QString, file);
    QFETCH(int, road);
    const double fps = 25.0;
    const std::set<int> skippable = nonReferenceFrames(file);
    const auto pick = [&](int near) {
        const auto it = skippable.lower_bound(near);
        return it != skippable.end() && *it < near + 8 ? *it : near;
    };

    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    drain(d);
    int k = 0;
    if (road == FastBackThenPrecise) {
        d.seek(6.0, true, 1.0);
        drain(d, 400, 20000, 6.0);
        k = pick(75);
        d.seek(k / fps, false, 1.0);
        d.seek(k / fps, true, 1.0);
    } else {
        // A fast seek far ahead slips through a long window; its drafts,
        // left untaken, fill the queue and hold the decoder inside it.
        d.seek(0.4, true, 1.0);
        drain(d, 400, 20000, 0.4);
        d.seek(d.lastDecodedTime() + 4.9, false, 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(d.queuedFrameCount(), int(VideoDecoder::queueCapacity), 10000);
        QVERIFY(d.isBusy());
        const int at = int(std::lround(d.lastDecodedTime() * fps));
        k = road == BehindInsideASlip ? pick(at - 25) : pick(at + 3);
        d.seek(k / fps, true, 1.0);
    }

    const VideoFramePtr hit = preciseFrameOnceIdle(d, k / fps, fps);
    QVERIFY2(!d.isBusy(), "busy for 20 s");
    QVERIFY2(hit, qPrintable(QStringLiteral("frame %1 not queued once the decoder is not busy").arg(k)));
    QCOMPARE(frameIndex(*hit), k);
    QVERIFY(std::abs(hit->pts - k / fps) < 0.45 / fps);
}

namespace {

// Waits (up to 30 s) until the decoder is no longer busy, then takes every
// queued frame.
std::vector<VideoFramePtr> framesOnceIdle(VideoDecoder &d, bool &idle)
{
    QElapsedTimer waited;
    waited.start();
    while (d.isBusy() && waited.elapsed() < 30000)
        std::this_thread::sleep_for(200us);
    idle = !d.isBusy();
    std::vector<VideoFramePtr> frames;
    for (VideoFramePtr f; d.getFrame(f);)
        frames.push_back(f);
    return frames;
}

// The first precise frame at or after `k`, as the render loop takes it.
VideoFramePtr preciseFrameAt(const std::vector<VideoFramePtr> &frames, int k, double fps)
{
    for (const auto &f : frames)
        if (!f->isDraft && f->pts >= (k - 0.45) / fps)
            return f;
    return nullptr;
}

} // namespace

void TestVideoDecoder::preciseSeekOnAFreshDecoder_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("frame");
    // A program stream seeks by guessing: the frames it lands on carry times
    // counted from the guess until one carries its own stamp.
    for (int k : {47, 132, 221, 251, 275, 299})
        QTest::addRow("MPEG-2 program stream, frame %d", k) << QStringLiteral("sk_mpeg2.mpg") << k;
    for (int k : {132, 221})
        QTest::addRow("H.264, frame %d", k) << QStringLiteral("sk_h264.mp4") << k;
}

void TestVideoDecoder::preciseSeekOnAFreshDecoder()
{
    QFETCH(QString, file);
    QFETCH(int, frame);
    const double fps = 25.0;
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    d.seek(frame / fps, true, 1.0);
    bool idle = false;
    const std::vector<VideoFramePtr> frames = framesOnceIdle(d, idle);
    QVERIFY2(idle, "busy for 30 s");
    const VideoFramePtr hit = preciseFrameAt(frames, frame, fps);
    QVERIFY2(hit, qPrintable(QStringLiteral("frame %1 not queued").arg(frame)));
    QCOMPARE(frameIndex(*hit), frame);
    QVERIFY2(std::abs(hit->pts - frame / fps) < 0.45 / fps, qPrintable(QString::number(hit->pts)));
}

void TestVideoDecoder::seeksLandAtOnceWherePicturesComeLate_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Steps>("targets"); // frames at 30 fps, each a hard flush away from the one before
    // Recovery points, from each of which the first whole picture comes 37
    // frames on, after the next one: a target is reached from two back.
    QTest::newRow("periodic intra refresh") << "intra_refresh_h264.mp4" << Steps{130, 45, 200, 99, 180, 20, 232, 66};
    // The pictures shown just before a key frame come after it in the file:
    // their targets are reached from the key frame before.
    QTest::newRow("open GOP, the pictures led by a key frame")
        << "open_gop_h264.mp4" << Steps{149, 58, 178, 119, 29, 149, 59, 150};
}

// In a file whose first picture after a key frame comes late, the first seek
// shows how late; every seek after it decodes from where it lands, without
// going back once decoding has begun (a key frame shown after the target is
// stepped over before anything of it is decoded). Each frame handed out is
// its own time's picture, so none decoded for an earlier request stands for
// a later one, even when the next request comes while the one before is
// still under way.
void TestVideoDecoder::seeksLandAtOnceWherePicturesComeLate()
{
    QFETCH(QString, file);
    QFETCH(Steps, targets);
    const double fps = 30.0;
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    drain(d);
    QStringList wrong;
    const auto check = [&](const std::vector<VideoFramePtr> &frames, int k) {
        bool hit = false;
        for (const VideoFramePtr &f : frames) {
            const int index = frameIndex(*f);
            if (index != int(std::lround(f->pts * fps)))
                wrong << QString("frame %1 handed out at %2 s on the way to %3").arg(index).arg(f->pts).arg(k);
            hit = hit || (!f->isDraft && index == k);
        }
        if (!hit)
            wrong << QString("frame %1 never came").arg(k);
    };
    for (int i = 0; i < targets.size(); ++i) {
        const int k = targets[i];
        TraceRecorder trace;
        d.seek(k / fps, true, 1.0);
        check(drain(d, 400, 20000, (k - 0.45) / fps), k);
        // The first seek in the file may have to learn how late its pictures come.
        if (i == 0)
            continue;
        const QStringList retreats = trace.matching("[Decoder] Landed after the target");
        if (trace.matching("HARD FLUSH Triggered!").size() != 1 || !retreats.isEmpty())
            wrong << QString("seek to frame %1: %2").arg(k).arg(retreats.join(", ") + " after its flush");
    }
    // A request while the one before is still on its way: the later one's frame comes.
    d.seek(targets[1] / fps, true, 1.0);
    d.seek(targets[2] / fps, true, 1.0);
    check(drain(d, 400, 20000, (targets[2] - 0.45) / fps), targets[2]);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

void TestVideoDecoder::scrubAndReleaseRounds_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("atTheEnd");
    const std::pair<const char *, const char *> files[] = {{"H.264 with B-frames", "sk_h264.mp4"},
                                                           {"HEVC", "sk_hevc.mp4"},
                                                           {"MPEG-2 program stream", "sk_mpeg2.mpg"},
                                                           {"all-intra H.264", "sk_intra.mp4"},
                                                           {"MPEG-4 Visual", "sk_mpeg4.mp4"}};
    for (bool atTheEnd : {false, true})
        for (const auto &[name, file] : files)
            QTest::addRow("%s%s", name, atTheEnd ? ", let go at the end" : "") << QString::fromLatin1(file)
                                                                               << atTheEnd;
}

// Scrubbing as a hand does it: fast seeks at uneven moments, some frames
// taken between them, then a precise seek where the drag was let go. Every
// release delivers its frame, whatever the decode thread was doing when the
// requests came, and the decoder is then no longer busy. Let go at the end,
// the decode thread meets the end of the file while the requests come, and
// the last frames are those the codec still holds.
void TestVideoDecoder::scrubAndReleaseRounds()
{
    QFETCH(QString, file);
    QFETCH(bool, atTheEnd);
    const double fps = 25.0;
    const int last = 299;
    std::mt19937 random(atTheEnd ? 20261217 : 20261215);
    const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    for (int round = 0; round < (atTheEnd ? 40 : 30); ++round) {
        int k = atTheEnd ? uniform(last - 30, last - 10) : uniform(0, last);
        for (int steps = atTheEnd ? 1 : uniform(0, 8); steps > 0; --steps) {
            k = std::clamp(k + uniform(-12, 12), 0, last);
            d.seek(k / fps, false, 1.0);
            // The hand's pace, not a wait for the decoder.
            std::this_thread::sleep_for(std::chrono::microseconds(uniform(0, 20000)));
            for (VideoFramePtr f; uniform(0, 2) > 0 && d.getFrame(f);) {}
        }
        if (atTheEnd)
            k = uniform(last - 4, last);
        if (uniform(0, 1))
            d.seek(k / fps, false, 1.0);
        d.seek(k / fps, true, 1.0);
        bool idle = false;
        const std::vector<VideoFramePtr> frames = framesOnceIdle(d, idle);
        QVERIFY2(idle, qPrintable(QStringLiteral("round %1: busy for 30 s after a release at frame %2").arg(round).arg(k)));
        const VideoFramePtr hit = preciseFrameAt(frames, k, fps);
        QVERIFY2(hit, qPrintable(QStringLiteral("round %1: frame %2 not queued").arg(round).arg(k)));
        QVERIFY2(frameIndex(*hit) == k && std::abs(hit->pts - k / fps) < 0.45 / fps,
                 qPrintable(QStringLiteral("round %1: frame %2 asked, frame %3 at %4 s delivered")
                                .arg(round)
                                .arg(k)
                                .arg(frameIndex(*hit))
                                .arg(hit->pts)));
    }
}

void TestVideoDecoder::requestsBackToBack_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Requests>("requests"); // made at once, after a precise seek to 4 s
    QTest::addColumn<int>("frame");          // the last request's frame
    const std::pair<const char *, const char *> files[] = {{"H.264", "sk_h264.mp4"},
                                                           {"all-intra H.264", "sk_intra.mp4"},
                                                           {"MPEG-2", "sk_mpeg2.mpg"}};
    for (const auto &[name, file] : files) {
        // Beyond the reach of a slip, each request waits for the decode
        // thread: the newer one's window is slipped through, not the older's.
        QTest::addRow("%s: fast far ahead, then fast far back", name)
            << QString(file) << Requests{{10.5, false}, {1.0, false}} << 25;
        QTest::addRow("%s: fast far back, then fast far ahead", name)
            << QString(file) << Requests{{0.5, false}, {10.0, false}} << 250;
        // Reaching the fast target must not clear the precise one at the same place.
        QTest::addRow("%s: fast, then precise at the same place", name)
            << QString(file) << Requests{{10.48, false}, {10.48, true}} << 262;
        QTest::addRow("%s: precise, then fast elsewhere", name)
            << QString(file) << Requests{{8.0, true}, {2.0, false}} << 50;
        QTest::addRow("%s: precise, then precise elsewhere", name)
            << QString(file) << Requests{{8.0, true}, {2.04, true}} << 51;
        QTest::addRow("%s: fast, fast, then precise back", name)
            << QString(file) << Requests{{10.5, false}, {0.5, false}, {7.44, true}} << 186;
    }
}

// Requests made faster than the decode thread takes them: the last one holds,
// whole. A fast one ends with drafts around its place, a precise one with its
// frame; either way the decoder is then no longer busy.
void TestVideoDecoder::requestsBackToBack()
{
    QFETCH(QString, file);
    QFETCH(Requests, requests);
    QFETCH(int, frame);
    const double fps = 25.0;
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    d.seek(4.0, true, 1.0);
    bool idle = false;
    QVERIFY(preciseFrameAt(framesOnceIdle(d, idle), 100, fps));

    for (const auto &[time, precise] : requests)
        d.seek(time, precise, 1.0);
    const std::vector<VideoFramePtr> frames = framesOnceIdle(d, idle);
    QVERIFY2(idle, "busy for 30 s");
    if (requests.back().second) {
        const VideoFramePtr hit = preciseFrameAt(frames, frame, fps);
        QVERIFY2(hit, qPrintable(QStringLiteral("frame %1 not queued").arg(frame)));
        QCOMPARE(frameIndex(*hit), frame);
        return;
    }
    // Drafts within a thinning step or two of the place, the right pictures.
    const double place = requests.back().first;
    bool near = false;
    for (const auto &f : frames) {
        QCOMPARE(frameIndex(*f), int(std::lround(f->pts * fps)));
        near = near || std::abs(f->pts - place) < 0.13;
    }
    QVERIFY2(near, qPrintable(QStringLiteral("nothing near %1 s of %2 frames").arg(place).arg(frames.size())));
}

// The luma rows of a decoded picture, without the stride's padding.
QByteArray lumaOf(const VideoFrame &f)
{
    QByteArray rows;
    for (int y = 0; f.isYuv && y < f.height; ++y)
        rows += f.yPlane.mid(qsizetype(y) * f.yStride, f.width);
    return rows;
}

// Scrubbing decodes fast: reference pictures without their loop filter.
// The frame where the drag is let go, a little ahead, is the very picture a
// fresh decoder gives for it, not one built on those rough references.
void TestVideoDecoder::releaseAfterAScrubIsDecodedInFull()
{
    const QString file = QStringLiteral("sk_texture.mp4");
    // No key frame within 20 frames before any target (one every 50 frames).
    const Steps targets{95, 145, 195, 245};
    const double fps = 25.0;
    VideoDecoder fresh;
    VideoDecoder d;
    QVERIFY(fresh.open(FixtureMedia::path(file), false, false, 0));
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    bool idle = false;
    for (int k : targets) {
        fresh.seek(k / fps, true, 1.0);
        const VideoFramePtr want = preciseFrameAt(framesOnceIdle(fresh, idle), k, fps);
        QVERIFY(want && std::abs(want->pts - k / fps) < 0.45 / fps);

        d.seek((k - 40) / fps, true, 1.0);
        framesOnceIdle(d, idle);
        d.seek(k / fps, false, 1.0);
        // Let go before the scrub reaches the place.
        for (VideoFramePtr f; d.lastDecodedTime() < (k - 20) / fps && d.isBusy();)
            d.getFrame(f);
        d.seek(k / fps, true, 1.0);
        const VideoFramePtr hit = preciseFrameAt(framesOnceIdle(d, idle), k, fps);
        QVERIFY2(idle, "busy for 30 s");
        QVERIFY2(hit, qPrintable(QStringLiteral("frame %1 not queued").arg(k)));
        QCOMPARE(hit->pts, want->pts);
        QVERIFY2(lumaOf(*hit) == lumaOf(*want), qPrintable(QStringLiteral("frame %1 differs").arg(k)));
    }
}

void TestVideoDecoder::requestWhileAPacketWaitsForASlot_data()
{
    QTest::addColumn<QString>("file");
    QTest::addRow("MPEG-4 Visual") << QStringLiteral("sk_mpeg4.mp4");
    QTest::addRow("H.264 with B-frames") << QStringLiteral("sk_h264.mp4");
}

// A packet read from the medium waits for a decode slot when a request comes
// that decoding on meets. The packet is still decoded: without it a frame
// would be missing, and every picture after it up to the next key frame
// built on the wrong reference. Each frame the request hands out is there,
// and is the picture a fresh decoder gives for it.
void TestVideoDecoder::requestWhileAPacketWaitsForASlot()
{
    QFETCH(QString, file);
    const double fps = 25.0;
    // Decoded up to frame 111: one decode thread then reads the key frame
    // at 112 next (frame threads may have taken a few frames more).
    const int start = 108;
    const int last = 124;
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    bool idle = false;
    d.seek(start / fps, true, 1.0);
    framesOnceIdle(d, idle);
    QVERIFY(idle);

    // Every decode slot is taken: the decode thread reads the next packet
    // and waits for one.
    DecodeSlots &gate = DecodeSlots::shared();
    std::vector<DecodeSlots::Hold> held;
    for (int i = 0; i < gate.count(); ++i)
        held.emplace_back(gate, 0.0, 5000ms);
    QCOMPARE(gate.inUse(), gate.count());
    const double decoded = d.lastDecodedTime();
    d.requestPrefetch(decoded + 1 / fps);
    QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 1, 10000);
    // A request the decode thread takes by decoding on, whose frames it
    // hands out.
    const int first = int(std::lround(decoded * fps)) + 2;
    d.requestPrefetch(first / fps);
    QTRY_VERIFY_WITH_TIMEOUT(!d.isBusy(), 10000);
    held.clear();

    const std::vector<VideoFramePtr> frames = drain(d, 400, 20000, last / fps);
    VideoDecoder fresh;
    QVERIFY(fresh.open(FixtureMedia::path(file), false, false, 0));
    int expected = first;
    for (const VideoFramePtr &f : frames) {
        const int k = int(std::lround(f->pts * fps));
        if (f->isDraft || k < first || k > last) // earlier requests' frames may come too
            continue;
        QVERIFY2(k == expected, qPrintable(QStringLiteral("frame %1 missing, frame %2 came").arg(expected).arg(k)));
        ++expected;
        fresh.seek(k / fps, true, 1.0);
        const VideoFramePtr want = preciseFrameAt(framesOnceIdle(fresh, idle), k, fps);
        QVERIFY(want && std::abs(want->pts - f->pts) < 0.45 / fps);
        QVERIFY2(frameIndex(*f) == k && lumaOf(*f) == lumaOf(*want),
                 qPrintable(QStringLiteral("frame %1 shows frame %2").arg(k).arg(frameIndex(*f))));
    }
    QCOMPARE(expected, last + 1);
}

void TestVideoDecoder::preciseSeekPastAFullQueue_data()
{
    QTest::addColumn<bool>("scrubbed");
    QTest::newRow("queue full of a scrub's drafts") << true;
    QTest::newRow("queue full of frames played ahead") << false;
}

// Nobody takes frames while the queue fills (a paused window waits for one
// frame only), then a precise seek a little ahead of the decoded position:
// decoding goes on to it without a flush. The frames queued before the
// target are no longer wanted and must not hold the target's frame out.
void TestVideoDecoder::preciseSeekPastAFullQueue()
{
    QFETCH(bool, scrubbed);
    const double fps = 25.0;
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(QStringLiteral("sk_h264.mp4")), false, false, 0));
    bool idle = false;
    framesOnceIdle(d, idle);
    if (scrubbed) {
        // Each fast seek a little further widens the slip: drafts pile up.
        for (double place = 1.0; d.queuedFrameCount() < int(VideoDecoder::queueCapacity) && place < 8.0;
             place += 0.25) {
            d.seek(place, false, 1.0);
            QTRY_VERIFY_WITH_TIMEOUT(d.lastDecodedTime() >= place - 0.5
                                         || d.queuedFrameCount() >= int(VideoDecoder::queueCapacity),
                                     30000);
        }
    } else {
        d.seek(1.0, true, 1.0);
        d.play();
    }
    QTRY_COMPARE_WITH_TIMEOUT(d.queuedFrameCount(), int(VideoDecoder::queueCapacity), 30000);
    d.pause();
    const int frame = int(std::lround(d.lastDecodedTime() * fps)) + 15;
    QVERIFY(frame < 299);
    d.seek(frame / fps, true, 1.0);
    const std::vector<VideoFramePtr> frames = framesOnceIdle(d, idle);
    QVERIFY2(idle, "busy for 30 s");
    const VideoFramePtr hit = preciseFrameAt(frames, frame, fps);
    QVERIFY2(hit, qPrintable(QStringLiteral("frame %1 not queued").arg(frame)));
    QCOMPARE(frameIndex(*hit), frame);
}

void TestVideoDecoder::preciseSeekRightAfterAFlush_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("MPEG-4 Visual in MP4") << QStringLiteral("sk_mpeg4.mp4");
    QTest::newRow("MPEG-4 Visual in AVI") << QStringLiteral("counter_mpeg4_mp2.avi");
    QTest::newRow("H.264") << QStringLiteral("sk_h264.mp4");
}

// A fast seek far away flushes the codec; a precise seek made before the
// codec has handed out its first frame since (MPEG-4 Visual waits for one
// before it flushes again) is kept and carried out after it.
void TestVideoDecoder::preciseSeekRightAfterAFlush()
{
    QFETCH(QString, file);
    const double fps = 25.0;
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    bool idle = false;
    framesOnceIdle(d, idle);
    const double end = file.endsWith(".avi") ? 1.9 : 11.0;
    for (int round = 0; round < 20; ++round) {
        // Far from the fast seek's window, so that only the precise seek reaches it.
        const int k = round % 2 ? int(end * fps) - round : 3 + round;
        d.seek(round % 2 ? 0.3 : end - 0.2, false, 1.0);
        // The flush shows as a decoded position of nothing, until the first
        // frame; a decoder idle again has handed that frame out already.
        QElapsedTimer waited;
        waited.start();
        while (d.lastDecodedTime() >= 0 && d.isBusy() && waited.elapsed() < 2000)
            std::this_thread::yield();
        d.seek(k / fps, true, 1.0);
        const std::vector<VideoFramePtr> frames = framesOnceIdle(d, idle);
        QVERIFY2(idle, "busy for 30 s");
        const VideoFramePtr hit = preciseFrameAt(frames, k, fps);
        QVERIFY2(hit, qPrintable(QStringLiteral("round %1: frame %2 not queued").arg(round).arg(k)));
        QCOMPARE(frameIndex(*hit), k);
    }
}

void TestVideoDecoder::seekWithoutADecodeThread_data()
{
    QTest::addColumn<QString>("file"); // empty: never opened
    QTest::addColumn<bool>("closed");   // opened, then closed
    QTest::newRow("never opened") << QString() << false;
    QTest::newRow("open failed: no video stream") << QStringLiteral("sine_44k_mono.mp3") << false;
    QTest::newRow("open failed: corrupt") << QStringLiteral("corrupt.mp4") << false;
    QTest::newRow("closed") << QStringLiteral("sk_h264.mp4") << true;
}

// With no decode thread to carry a request out, a seek records nothing: the
// decoder does not report itself busy for ever.
void TestVideoDecoder::seekWithoutADecodeThread()
{
    QFETCH(QString, file);
    QFETCH(bool, closed);
    VideoDecoder d;
    if (!file.isEmpty())
        QCOMPARE(d.open(FixtureMedia::path(file), false, false, 0), closed);
    if (closed)
        d.close();
    for (bool precise : {false, true}) {
        d.seek(2.0, precise, 1.0);
        QVERIFY(!d.isBusy());
    }
    d.requestPrefetch(1.0);
    QVERIFY(!d.isBusy());
    VideoFramePtr f;
    QVERIFY(!d.getFrame(f));
}

void TestVideoDecoder::fastSeekDeliversDrafts()
{
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path("long_gop_h264.mp4"), false, false, 0));
    drain(d);
    d.seek(2.0, true, 1.0);
    drain(d, 400, 20000, 2.0);
    d.seek(4.0, false, 1.0); // 2 s ahead: slips through a window to 7 s
    QVERIFY(d.isBusy());
    const auto frames = drain(d, 400, 20000, 6.9);
    QVERIFY(frames.size() >= 5);
    for (size_t i = 1; i < frames.size(); ++i) {
        QVERIFY(frames[i]->isDraft);
        QVERIFY(frames[i]->pts - frames[i - 1]->pts >= 0.06 - 1e-9);
    }
    QVERIFY(frames.back()->pts >= 6.9);
}

void TestVideoDecoder::queueBoundAndRefill()
{
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path("long_gop_h264.mp4"), false, false, 0));
    drain(d);
    d.play();
    QTRY_COMPARE_WITH_TIMEOUT(d.queuedFrameCount(), 60, 10000);
    std::this_thread::sleep_for(150ms);
    QCOMPARE(d.queuedFrameCount(), 60);

    VideoFramePtr f;
    for (int i = 0; i < 44; ++i)
        QVERIFY(d.getFrame(f));
    std::this_thread::sleep_for(150ms);
    QCOMPARE(d.queuedFrameCount(), 16); // not yet down to a quarter
    QVERIFY(d.getFrame(f));
    QTRY_COMPARE_WITH_TIMEOUT(d.queuedFrameCount(), 60, 10000);
}

// Decoding rests where no frame would be shown: paused once a seek's frames
// are out, playing once the play end is decoded; a later end lets it go on.
void TestVideoDecoder::restsWhereNothingIsWanted()
{
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path("long_gop_h264.mp4"), false, false, 0));
    d.seek(2.0, true, 1.0);
    QVERIFY(!drain(d, 400, 20000, 2.0).empty());
    const double paused = d.lastDecodedTime();
    std::this_thread::sleep_for(300ms);
    QCOMPARE(d.lastDecodedTime(), paused);

    const double frame = 1.0 / 30.0;
    d.setPlayEnd(3.0);
    d.play();
    std::vector<VideoFramePtr> played = drain(d, 400, 20000, 3.0);
    QCOMPARE(indices(played).back(), 90);
    QVERIFY2(d.lastDecodedTime() <= 3.0 + 1.5 * frame, qPrintable(QString::number(d.lastDecodedTime())));
    std::this_thread::sleep_for(300ms);
    QCOMPARE(d.queuedFrameCount(), 0);

    d.setPlayEnd(4.0);
    played = drain(d, 400, 20000, 4.0);
    QVERIFY(!played.empty());
    QCOMPARE(indices(played).front(), 91);
    QCOMPARE(indices(played).back(), 120);
}

void TestVideoDecoder::pictureFormats()
{
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path("yuv444p_h264.mp4"), false, false, 0));
    const auto frames = drain(d);
    QVERIFY(!frames.empty());
    const VideoFrame &f = *frames.front();
    QVERIFY(!f.isYuv);
    QCOMPARE(f.width, 160);
    QCOMPARE(f.height, 120);
    QCOMPARE(f.rgbaStride, 640);
    QCOMPARE(f.rgba.size(), 640 * 120);

    VideoDecoder fresh; // a reopened decoder keeps its last request, which is met already
    QVERIFY(fresh.open(FixtureMedia::path("counter_h264_aac.mp4"), false, false, 0));
    const auto planar = drain(fresh);
    QVERIFY(!planar.empty() && planar.front()->isYuv);
    QVERIFY(planar.front()->yStride >= 320);
    QCOMPARE(planar.front()->uPlane.size(), qsizetype(planar.front()->uStride) * 120);
}

void TestVideoDecoder::deepPicturesShowAsBefore()
{
    // 10-bit 4:2:0 (a phone's HEVC) comes as 8-bit planes that the preview
    // draws as it draws 8-bit video, keeping the stream's range, matrix and
    // turn. Through the preview's conversion each pixel shows within two
    // levels of what its 10-bit samples mean, and within three of the RGBA
    // that swscale made of them before (whose fast path is itself up to three
    // levels dark).
    const QString file = FixtureMedia::path("patches_hevc10_rotated.mp4");
    ff::FormatContext format = ff::openInput(file);
    QVERIFY(format);
    const int stream = ff::findVideoStream(format.get());
    QVERIFY(stream >= 0);
    ff::CodecContext codec = ff::openDecoder(format->streams[stream], [](AVCodecContext *c) { c->thread_count = 1; });
    QVERIFY(codec);
    ff::Frame deep = ff::makeFrame();
    FixtureMedia::decodeEach(format.get(), codec.get(), stream, [&](AVFrame *frame) {
        if (!deep->buf[0])
            av_frame_ref(deep.get(), frame);
    });
    QCOMPARE(deep->format, int(AV_PIX_FMT_YUV420P10LE));
    QCOMPARE(QSize(deep->width, deep->height), QSize(320, 180));
    QImage before(deep->width, deep->height, QImage::Format_RGBA8888);
    {
        ff::Sws rgba(sws_getContext(deep->width, deep->height, AV_PIX_FMT_YUV420P10LE, deep->width, deep->height,
                                    AV_PIX_FMT_RGBA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
        YuvColour::applyTo(rgba.get(), deep->format, YuvColour::ofFrame(deep.get(), codec.get()));
        uint8_t *dst[4] = {before.bits(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {int(before.bytesPerLine()), 0, 0, 0};
        sws_scale(rgba.get(), deep->data, deep->linesize, 0, deep->height, dst, dstStride);
    }

    VideoDecoder d;
    QVERIFY(d.open(file, false, false, 0));
    const auto frames = drain(d);
    QVERIFY(!frames.empty());
    const VideoFrame &f = *frames.front();
    QVERIFY(f.isYuv);
    QCOMPARE(QSize(f.width, f.height), QSize(320, 180));
    QVERIFY(f.yStride >= 320 && f.uStride >= 160 && f.vStride >= 160);
    QCOMPARE(f.yPlane.size(), qsizetype(f.yStride) * 180);
    QCOMPARE(f.uPlane.size(), qsizetype(f.uStride) * 90);
    QVERIFY(f.yuvRange == YuvRange::Limited);
    QVERIFY(f.yuvMatrix == YuvMatrix::Bt709);
    QVERIFY(f.shape == PictureShape::ofStream(format.get(), format->streams[stream]));
    QCOMPARE(shownSize(f), QSize(180, 320));

    // The preview's conversion (samples as 8-bit levels over 255) of a pixel.
    const YuvColour::Conversion c = YuvColour::conversion({f.yuvRange, f.yuvMatrix});
    const auto rgb = [&c](const double (&levels)[3], int channel) {
        double v = 0;
        for (int k = 0; k < 3; ++k)
            v += c.matrix[3 * channel + k] * (levels[k] / 255.0 - c.offset[k]);
        return int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    const auto deepLevel = [&deep](int plane, int x, int y) {
        return reinterpret_cast<const std::uint16_t *>(deep->data[plane] + y * deep->linesize[plane])[x] / 4.0;
    };
    const auto level = [](const QByteArray &plane, int stride, int x, int y) {
        return double(std::uint8_t(plane[qsizetype(y) * stride + x]));
    };
    int fromMeaning = 0, fromBefore = 0;
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Away from the patches' edges, where chroma is blended across them.
            if (x % 80 < 4 || x % 80 >= 76 || y % 90 < 4 || y % 90 >= 86)
                continue;
            const double shown[3] = {level(f.yPlane, f.yStride, x, y), level(f.uPlane, f.uStride, x / 2, y / 2),
                                     level(f.vPlane, f.vStride, x / 2, y / 2)};
            const double meant[3] = {deepLevel(0, x, y), deepLevel(1, x / 2, y / 2), deepLevel(2, x / 2, y / 2)};
            const QRgb was = before.pixel(x, y);
            const int old[3] = {qRed(was), qGreen(was), qBlue(was)};
            for (int i = 0; i < 3; ++i) {
                fromMeaning = std::max(fromMeaning, std::abs(rgb(shown, i) - rgb(meant, i)));
                fromBefore = std::max(fromBefore, std::abs(rgb(shown, i) - old[i]));
            }
        }
    }
    QVERIFY2(fromMeaning <= 2, qPrintable(QStringLiteral("%1 levels from the 10-bit colour").arg(fromMeaning)));
    QVERIFY2(fromBefore <= 3, qPrintable(QStringLiteral("%1 levels from the RGBA before").arg(fromBefore)));
}

void TestVideoDecoder::stillImages()
{
    VideoDecoder d;
    QVERIFY(!d.open(FixtureMedia::path("tiny_1x1.png"), true, false, 5));
    QVERIFY(!d.isOpen());
    QVERIFY(!d.open(FixtureMedia::path("missing.png"), true, false, 5));
    VideoDecoder tiny;
    QVERIFY(tiny.open(FixtureMedia::path("tiny_3x5.png"), true, false, 5));
    QCOMPARE(drain(tiny).front()->width, 2);

    VideoDecoder still;
    QVERIFY(still.open(FixtureMedia::path("odd_333x187.png"), true, false, 5));
    VideoDecoder &d2 = still;
    auto first = drain(d2, 200);
    QCOMPARE(first.size(), size_t(1)); // the target 0 of a new decoder
    QCOMPARE(first[0]->width, 332);
    QCOMPARE(first[0]->height, 186);
    QCOMPARE(first[0]->rgbaStride, 332 * 4);

    d2.seek(2.5, true, 1.0); // paused: one frame per precise seek, at its time
    auto second = drain(d2, 200);
    QCOMPARE(second.size(), size_t(1));
    QCOMPARE(second[0]->pts, 2.5);

    d2.play(); // a playing still keeps the queue full of copies sharing one picture
    QTRY_COMPARE_WITH_TIMEOUT(d2.queuedFrameCount(), 60, 5000);
    VideoFramePtr a, b;
    QVERIFY(d2.getFrame(a) && d2.getFrame(b));
    QCOMPARE(a->rgbaPixels().constData(), second[0]->rgbaPixels().constData());
    QCOMPARE(b->rgbaPixels().constData(), a->rgbaPixels().constData());
    QVERIFY(b->pts > a->pts);
}

void TestVideoDecoder::gifLoops()
{
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path("animated.gif"), false, true, 0));
    QCOMPARE(frameIndex(*drain(d, 300).front()), 0);
    d.seek(0.55, true, 1.0);
    auto frames = drain(d, 300);
    QCOMPARE(frames.size(), size_t(1));
    QCOMPARE(frameIndex(*frames[0]), 5);
    d.seek(7.25, true, 1.0); // loops: 7.25 mod 1 s -> frame 2
    frames = drain(d, 300);
    QCOMPARE(frameIndex(*frames[0]), 2);
    QCOMPARE(frames[0]->pts, 7.25);
}

void TestVideoDecoder::gifWithLongDelaysAnswersAtOnce()
{
    // Frames of 60 s: no wait of the decoder may last a frame interval. The
    // bound is loose; it tells a prompt answer from one that waits 30 s.
    const qint64 prompt = 500;
    auto next = [&](VideoDecoder &d, qint64 within) -> VideoFramePtr {
        QElapsedTimer timer;
        timer.start();
        VideoFramePtr f;
        while (!d.getFrame(f) && timer.elapsed() < within)
            std::this_thread::sleep_for(1ms);
        return f;
    };

    QElapsedTimer timer;
    timer.start();
    auto d = std::make_unique<VideoDecoder>();
    QVERIFY(d->open(FixtureMedia::path("slow_60s.gif"), false, true, 0));
    QVERIFY(timer.elapsed() < prompt);
    VideoFramePtr f = next(*d, 5000);
    QVERIFY(f && frameIndex(*f) == 0);

    d->seek(61.0, true, 1.0);
    f = next(*d, prompt);
    QVERIFY(f && frameIndex(*f) == 1);
    d->seek(125.0, true, 1.0);
    f = next(*d, prompt);
    QVERIFY(f && frameIndex(*f) == 2);

    d->play(); // paces its frames half an interval (30 s) apart
    std::this_thread::sleep_for(50ms);
    timer.restart();
    d->close();
    QVERIFY2(timer.elapsed() < prompt, qPrintable(QString::number(timer.elapsed())));

    QVERIFY(d->open(FixtureMedia::path("slow_60s.gif"), false, true, 0));
    d->seek(0.0, true, 1.0); // a reopened decoder keeps its last request, which was met
    QVERIFY(next(*d, 5000));
    timer.restart();
    d.reset();
    QVERIFY2(timer.elapsed() < prompt, qPrintable(QString::number(timer.elapsed())));
}

void TestVideoDecoder::brokenFiles()
{
    VideoDecoder d;
    QVERIFY(!d.open(FixtureMedia::path("corrupt.mp4"), false, false, 0));
    QVERIFY(!d.isOpen());
    VideoFramePtr f;
    QVERIFY(!d.getFrame(f));
    QVERIFY(!d.open(FixtureMedia::path("sine_44k_mono.mp3"), false, false, 0)); // no video stream

    // A truncated file plays what it has and then stops.
    if (d.open(FixtureMedia::path("truncated_h264.mp4"), false, false, 0)) {
        d.play();
        const std::vector<int> got = indices(drain(d, 600));
        QVERIFY(!got.empty());
        QCOMPARE(got.front(), 0);
    }
}

void TestVideoDecoder::closeIsPromptInEveryState()
{
    // A lost wake-up would hang one of these closes for ever.
    VideoDecoder d;
    for (int i = 0; i < 200; ++i) {
        QVERIFY(d.open(FixtureMedia::path(i % 5 == 4 ? "odd_333x187.png" : "counter_h264_aac.mp4"), i % 5 == 4,
                       false, 4));
        switch (i % 4) {
        case 0: { // full queue while playing
            d.seek(0.0, true, 1.0);
            d.play();
            QElapsedTimer waited;
            waited.start();
            while (d.queuedFrameCount() < 60 && waited.elapsed() < 2000)
                std::this_thread::sleep_for(1ms);
            break;
        }
        case 1: // paused and idle
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
            break;
        case 2: // seeking
            d.seek(3.0, i % 3 == 0, 1.0);
            break;
        case 3: // right away
            break;
        }
        d.close();
        QVERIFY(!d.isOpen());
    }
}

void TestVideoDecoder::hardwareFallsBackToSoftware()
{
    QCOMPARE(HardwareDecoding::choice().type, QStringLiteral("vaapi"));

    qputenv("KELVANE_HWACCEL", "vaapi:/nonexistent/renderD128");
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path("counter_h264_aac.mp4"), false, false, 0));
    QVERIFY(!d.hardwareActive());
    QVERIFY(HardwareDecoding::deviceUnavailable()); // remembered for the process
    QCOMPARE(frameIndex(*drain(d).front()), 0);

    qputenv("KELVANE_HWACCEL", "none");
    HardwareDecoding::resetDeviceUnavailable();
    QVERIFY(d.open(FixtureMedia::path("counter_h264_aac.mp4"), false, false, 0));
    QVERIFY(!d.hardwareActive());
    QVERIFY(!HardwareDecoding::deviceUnavailable()); // never tried
}

void TestVideoDecoder::decodingThreadsFollowTheCoresAllowed_data()
{
    QTest::addColumn<int>("cores");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("threads"); // started by the open: the decode thread and the codec's
    QTest::newRow("one core") << 1 << QStringLiteral("counter_h264_aac.mp4") << 1;
    QTest::newRow("two cores") << 2 << QStringLiteral("counter_h264_aac.mp4") << 1;
    // A film whose pictures one thread does not keep up with takes every
    // core and one more, as FFmpeg would choose for itself.
    QTest::newRow("4K60 on one core") << 1 << QStringLiteral("counter_2160p60_hevc10.mp4") << 1 + 2;
    QTest::newRow("4K60 on two cores") << 2 << QStringLiteral("counter_2160p60_hevc10.mp4") << 1 + 3;
}

void TestVideoDecoder::decodingThreadsFollowTheCoresAllowed()
{
    // A process kept to fewer cores than the machine has (by the user, a
    // container or a job's affinity) decodes with threads for those cores,
    // not for the machine's: on two cores the decode thread decodes a light
    // film alone.
    QFETCH(int, cores);
    QFETCH(QString, file);
    QFETCH(int, threads);
    CoreLimit limit(cores);
    if (!limit.limited())
        QSKIP("this process may not use that many cores");
    // The file-call pool's threads are the process's, started when a call
    // finds none idle (the file of the row before may still be letting go):
    // counted apart, each count taken while none of them is busy.
    const auto poolIdle = [] { return ff::FileCallPool::idleCount() == ff::FileCallPool::threadCount(); };
    QTRY_VERIFY_WITH_TIMEOUT(poolIdle(), 10000);
    const std::set<int> before = ProcessThreads::all();
    const int poolBefore = ff::FileCallPool::threadCount();
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    VideoFramePtr first; // a 4K picture on one busy core may take a while
    QTRY_VERIFY_WITH_TIMEOUT(first || d.getFrame(first), 30000);
    QCOMPARE(frameIndex(*first), 0);
    QTRY_VERIFY_WITH_TIMEOUT(poolIdle(), 10000);
    const int poolStarted = ff::FileCallPool::threadCount() - poolBefore;
    QCOMPARE(int(ProcessThreads::startedSince(before).size()) - poolStarted, threads);
}

void TestVideoDecoder::decodingRunsAtTheCallersPriority_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("gif");
    QTest::newRow("H.264") << QStringLiteral("counter_h264_aac.mp4") << false;
    QTest::newRow("MPEG-2") << QStringLiteral("counter_mpeg2_mp2.mpg") << false;
    QTest::newRow("GIF") << QStringLiteral("animated.gif") << true;
}

void TestVideoDecoder::decodingRunsAtTheCallersPriority()
{
    // The caller waits for the decoder's pictures (a seek's, the start of
    // playback): other programs at the normal priority must not starve the
    // decode thread, nor any thread its codec starts. None runs below the
    // caller's priority.
    QFETCH(QString, file);
    QFETCH(bool, gif);
    const int callerNice = ProcessThreads::niceOf(ProcessThreads::current());
    const std::set<int> before = ProcessThreads::all();
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, gif, 0));
    const std::vector<int> started = ProcessThreads::startedSince(before);
    QVERIFY(!started.empty());
    for (int thread : started)
        QVERIFY2(ProcessThreads::niceOf(thread) == callerNice,
                 qPrintable(QStringLiteral("thread %1 at nice %2, the caller at %3")
                                .arg(thread)
                                .arg(ProcessThreads::niceOf(thread))
                                .arg(callerNice)));
    QVERIFY(!drain(d).empty());
}

QTEST_GUILESS_MAIN(TestVideoDecoder)
#include "tst_VideoDecoder.moc"
