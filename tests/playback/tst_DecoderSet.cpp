// The decoder set on real files: decoders handed on at cuts, parked, emptied,
// reused only on the file they opened, a bounded pool, optical-flow renders
// and their fallback, media that do not answer and files that do not open.

#include "playback/DecoderSet.h"
#include "engine/files/MediaAnswers.h"
#include "engine/decoding/VideoDecoder.h"
#include "model/GeneratedMediaPath.h"
#include "tests/support/AnswerClock.h"
#include "tests/support/FileOpens.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/StalledMedium.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

DecoderSource fileSource(int mediaId, const QString &fixture)
{
    DecoderSource s;
    s.mediaId = mediaId;
    s.path = FixtureMedia::path(fixture);
    s.duration = 4.0;
    return s;
}

DecoderSet::Request request(int clipId, const DecoderSource &source)
{
    return {clipId, source, {}};
}

const auto everyClipExists = [](int) { return true; };

// Updates until no clip wanted now waits for its open (a file may take longer
// than an update waits), gathering what every update served.
std::vector<DecoderSet::Served> settle(DecoderSet &set, const std::vector<DecoderSet::Request> &requests,
                                       QSize generatedSize)
{
    std::vector<DecoderSet::Served> served = set.update(requests, everyClipExists, generatedSize);
    QDeadlineTimer deadline(30000);
    while (set.opening() && !deadline.hasExpired()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::vector<DecoderSet::Served> more = set.update(requests, everyClipExists, generatedSize);
        served.insert(served.end(), more.begin(), more.end());
    }
    return served;
}

// Updates as the render loop does until `failures` opens have failed over
// the set's life; false when that takes longer than 30 s.
bool updateUntilFailed(DecoderSet &set, const DecoderSet::Request &clip, std::size_t failures)
{
    const QDeadlineTimer deadline(30000);
    while ((set.update({clip}, everyClipExists, {}), set.failedOpenCount() < failures)) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Render ticks, each asking for the clip again.
void askOnTicks(DecoderSet &set, const DecoderSet::Request &clip, int ticks = 20)
{
    for (int tick = 0; tick < ticks; ++tick) {
        set.update({clip}, everyClipExists, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

class DecoderSetTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("KELVANE_HWACCEL", "none"); }

    void handsOnAtACut()
    {
        DecoderSet set;
        const DecoderSource counter = fileSource(1, QStringLiteral("counter_h264_aac.mp4"));
        auto served = settle(set, {request(10, counter)}, {});
        QCOMPARE(served.size(), size_t(1));
        QVERIFY(served[0].mustSeek); // a new decoder stands nowhere
        VideoDecoder *first = set.decoder(10);
        QVERIFY(first);
        first->seek(1.0, true, 1.0);
        QTRY_VERIFY(first->queuedFrameCount() > 0);

        // The next clip of the same file takes the decoder, queue and all.
        served = settle(set, {request(11, counter)}, {});
        QCOMPARE(served.size(), size_t(1));
        QCOMPARE(served[0].clipId, 11);
        QVERIFY(!served[0].mustSeek);
        QCOMPARE(set.decoder(11), first);
        QVERIFY(!set.decoder(10));
        QVERIFY(first->queuedFrameCount() > 0);
        QCOMPARE(set.parkedCount(), size_t(0));
        QCOMPARE(set.openCount(), size_t(1));

        // A clip that stays keeps its decoder and is not served again.
        QVERIFY(settle(set, {request(11, counter)}, {}).empty());
        QCOMPARE(set.decoder(11), first);
    }

    void parkedDecodersAreEmptiedAndMustSeek()
    {
        DecoderSet set;
        const DecoderSource counter = fileSource(1, QStringLiteral("counter_h264_aac.mp4"));
        settle(set, {request(10, counter)}, {});
        VideoDecoder *decoder = set.decoder(10);
        decoder->play();
        QTRY_VERIFY(decoder->queuedFrameCount() > 10);

        QVERIFY(settle(set, {}, {}).empty());
        QCOMPARE(set.parkedCount(), size_t(1));
        QVERIFY(decoder->queuedFrameCount() <= 1); // at most the frame that was being made
        QTest::qWait(100); // paused: it hands out nothing more, and the next pass empties it again
        settle(set, {}, {});
        QCOMPARE(decoder->queuedFrameCount(), 0);

        const auto served = settle(set, {request(12, counter)}, {});
        QCOMPARE(served.size(), size_t(1));
        QVERIFY(served[0].mustSeek);
        QCOMPARE(set.decoder(12), decoder);
        QCOMPARE(set.parkedCount(), size_t(0));
        QCOMPARE(set.openCount(), size_t(1));
    }

    void removedClipsCloseTheirDecoders()
    {
        DecoderSet set;
        settle(set, {request(10, fileSource(1, QStringLiteral("counter_h264_aac.mp4")))}, {});
        set.update({}, [](int) { return false; }, {});
        QCOMPARE(set.parkedCount(), size_t(0));
        QCOMPARE(set.activeCount(), size_t(0));
    }

    void poolIsBoundedOverAllMedia()
    {
        const QStringList files{QStringLiteral("counter_h264_aac.mp4"), QStringLiteral("long_gop_h264.mp4"),
                                QStringLiteral("counter_vp9_vorbis.mkv"), QStringLiteral("counter_mpeg2_mp2.mpg"),
                                QStringLiteral("counter_mpeg4_mp2.avi"), QStringLiteral("yuv444p_h264.mp4"),
                                QStringLiteral("portrait_180x320.mp4")};
        DecoderSet set;
        for (int i = 0; i < files.size(); ++i) {
            settle(set, {request(100 + i, fileSource(1 + i, files[i]))}, {});
            QVERIFY(set.decoder(100 + i));
            QVERIFY(set.parkedCount() <= DecoderSet::poolLimit);
        }
        QCOMPARE(set.parkedCount(), DecoderSet::poolLimit);
        QCOMPARE(set.openCount(), size_t(files.size()));

        // The most recently parked media are still there; the oldest were closed.
        settle(set, {request(200, fileSource(files.size() - 1, files[files.size() - 2]))}, {});
        QCOMPARE(set.openCount(), size_t(files.size()));
        settle(set, {request(201, fileSource(1, files[0]))}, {});
        QCOMPARE(set.openCount(), size_t(files.size() + 1));
    }

    void reusedOnlyOnTheFileItOpened()
    {
        DecoderSet set;
        const DecoderSource before = fileSource(1, QStringLiteral("counter_h264_aac.mp4"));
        const DecoderSource after = fileSource(2, QStringLiteral("long_gop_h264.mp4"));
        settle(set, {request(10, before)}, {});
        VideoDecoder *original = set.decoder(10);

        // The clip now needs another medium: a new decoder, the old one parked.
        auto served = settle(set, {request(10, after)}, {});
        QCOMPARE(served.size(), size_t(1));
        QVERIFY(set.decoder(10) != original);
        QCOMPARE(set.source(10)->path, after.path);
        QCOMPARE(set.parkedCount(), size_t(1));

        // Undone: the clip reads its old file again, from the parked decoder.
        served = settle(set, {request(10, before)}, {});
        QCOMPARE(served.size(), size_t(1));
        QVERIFY(served[0].mustSeek);
        QCOMPARE(set.decoder(10), original);
        QCOMPARE(set.source(10)->path, before.path);
        QCOMPARE(set.openCount(), size_t(2));

        // A proxy that became ready is a different file as well.
        DecoderSource proxied = before;
        proxied.proxyPath = FixtureMedia::path(QStringLiteral("portrait_180x320.mp4"));
        settle(set, {request(10, proxied)}, {});
        QCOMPARE(set.source(10)->proxyPath, proxied.proxyPath);
        QCOMPARE(set.openCount(), size_t(3));
    }

    void opticalFlowRenders()
    {
        DecoderSet set;
        const DecoderSource media = fileSource(1, QStringLiteral("counter_h264_aac.mp4"));
        DecoderSource render = fileSource(1, QStringLiteral("long_gop_h264.mp4"));
        render.opticalFlow = true;

        settle(set, {{10, render, media}}, {});
        QVERIFY(set.source(10)->opticalFlow);
        QVERIFY(!set.opticalFlowFailed(10, render.path));
        // A render's decoder is never parked.
        settle(set, {}, {});
        QCOMPARE(set.parkedCount(), size_t(0));

        // A render that does not open: the medium's own file, remembered.
        DecoderSource missing = render;
        missing.path = QStringLiteral("/nonexistent/render.mp4");
        const auto served = settle(set, {{11, missing, media}}, {});
        QCOMPARE(served.size(), size_t(1));
        QVERIFY(set.decoder(11));
        QCOMPARE(*set.source(11), media);
        QVERIFY(set.opticalFlowFailed(11, missing.path));
        QVERIFY(!set.opticalFlowFailed(11, render.path)); // a new render is tried again
        QVERIFY(!set.opticalFlowFailed(12, missing.path));
        // Asked on the medium's own file from now on, the decoder stays.
        VideoDecoder *fallback = set.decoder(11);
        QVERIFY(settle(set, {request(11, media)}, {}).empty());
        QCOMPARE(set.decoder(11), fallback);
    }

    void unopenableFilesGetNoDecoder()
    {
        DecoderSet set;
        const auto served = settle(set, {request(10, fileSource(1, QStringLiteral("corrupt.mp4")))}, {});
        QVERIFY(served.empty());
        QVERIFY(!set.decoder(10));
        QCOMPARE(set.activeCount(), size_t(0));
    }

    void generatedPicturesAtTheGivenSize()
    {
        DecoderSet set;
        DecoderSource colour;
        colour.mediaId = 3;
        colour.path = GeneratedMediaPath::forColor(QColor(Qt::red));
        settle(set, {request(10, colour)}, QSize(640, 360));
        VideoDecoder *decoder = set.decoder(10);
        QVERIFY(decoder);
        VideoFramePtr frame;
        QVERIFY(decoder->getFrame(frame));
        QCOMPARE(frame->width, 640);
        QCOMPARE(frame->height, 360);
    }

    void removeMediaClosesServingAndParked()
    {
        DecoderSet set;
        const DecoderSource a = fileSource(1, QStringLiteral("counter_h264_aac.mp4"));
        const DecoderSource b = fileSource(2, QStringLiteral("long_gop_h264.mp4"));
        settle(set, {request(10, a), request(11, b)}, {});
        settle(set, {request(11, b)}, {});
        QCOMPARE(set.parkedCount(), size_t(1));
        settle(set, {request(11, b), request(12, a)}, {});
        settle(set, {request(11, b)}, {});
        set.removeMedia(1);
        QCOMPARE(set.parkedCount(), size_t(0));
        QVERIFY(set.decoder(11));
        set.removeMedia(2);
        QVERIFY(!set.decoder(11));
        QCOMPARE(set.clipIds(), std::vector<int>{});
    }

    // A clip wanted ahead is opened in the background: a file that cannot
    // be read yet (a pipe with no writer) holds up nobody, and the decoder is
    // served by an update once it is open.
    void aheadOpensNeverHoldTheCaller()
    {
        QTemporaryDir dir;
        const QString pipePath = dir.filePath(QStringLiteral("coming.ts"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipePath).constData(), 0600), 0);
        QFile media(FixtureMedia::path(QStringLiteral("wk_offset_counter.ts")));
        QVERIFY(media.open(QIODevice::ReadOnly));
        const QByteArray bytes = media.readAll();

        std::atomic<bool> updateReturned{false};
        std::atomic<bool> writerGaveUp{false};
        std::thread writer([&] {
            // Writes once the update is back, or after 10 s: a caller held
            // inside the open would otherwise wait for ever.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!updateReturned && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            writerGaveUp = !updateReturned;
            const int fd = ::open(QFile::encodeName(pipePath).constData(), O_WRONLY);
            if (fd < 0)
                return;
            for (qsizetype done = 0; done < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
            ::close(fd);
        });
        struct Join
        {
            std::thread &t;
            ~Join() { t.join(); }
        } joinWriter{writer};

        DecoderSet set;
        DecoderSource coming = fileSource(1, QString());
        coming.path = pipePath;
        DecoderSet::Request ahead = request(10, coming);
        ahead.ahead = true;
        const auto first = set.update({ahead}, everyClipExists, {});
        updateReturned = true;
        QVERIFY(first.empty());
        QVERIFY(!set.decoder(10));

        bool served = false;
        QTRY_VERIFY_WITH_TIMEOUT(served = served || !set.update({ahead}, everyClipExists, {}).empty(), 20000);
        QVERIFY2(!writerGaveUp, "the update waited for the file to open");
        VideoDecoder *decoder = set.decoder(10);
        QVERIFY(decoder && decoder->isOpen());
        QCOMPARE(set.openCount(), size_t(1));
    }

    // An open asked for ahead may be waited for once its clip is wanted, and
    // the window's end waits for the closes: the set's own threads, and the
    // decoders' threads they start, run at the caller's priority, where
    // other programs cannot starve them.
    void backgroundWorkRunsAtTheCallersPriority()
    {
        const int callerNice = ProcessThreads::niceOf(ProcessThreads::current());
        const std::set<int> before = ProcessThreads::all();
        DecoderSet set;
        DecoderSet::Request ahead = request(10, fileSource(1, QStringLiteral("counter_h264_aac.mp4")));
        ahead.ahead = true;
        bool served = false;
        QTRY_VERIFY_WITH_TIMEOUT(served = served || !set.update({ahead}, everyClipExists, {}).empty(), 20000);
        const std::vector<int> started = ProcessThreads::startedSince(before);
        QVERIFY(started.size() >= 2); // the set's closing thread and the decoder's
        for (int thread : started) {
            const int nice = ProcessThreads::niceOf(thread);
            if (nice == -100)
                continue; // ended meanwhile (the open's own thread)
            QVERIFY2(nice == callerNice, qPrintable(QStringLiteral("thread %1 at nice %2").arg(thread).arg(nice)));
        }
    }

    // An open started ahead and then wanted now is waited for, not opened twice;
    // one no clip took any more is parked for its file.
    void aheadOpensAreTakenOnce()
    {
        DecoderSet set;
        const DecoderSource a = fileSource(1, QStringLiteral("counter_h264_aac.mp4"));
        const DecoderSource b = fileSource(2, QStringLiteral("long_gop_h264.mp4"));
        DecoderSet::Request aheadA = request(10, a);
        aheadA.ahead = true;
        DecoderSet::Request aheadB = request(11, b);
        aheadB.ahead = true;
        set.update({aheadA, aheadB}, everyClipExists, {});
        const auto served = settle(set, {request(10, a)}, {});
        QCOMPARE(served.size(), size_t(1));
        QVERIFY(served[0].mustSeek);
        QVERIFY(set.decoder(10));
        // a was opened once, for its ahead request. b's open may have
        // finished meanwhile with no clip wanting it: it is then parked and
        // counted, and is the only other open.
        QCOMPARE(set.openCount(), size_t(1) + set.parkedCount());
        // The open of b finishes with no clip wanting it: it is parked and
        // serves the next clip of its file without a new open.
        QTRY_VERIFY((set.update({request(10, a)}, everyClipExists, {}), set.parkedCount() == 1));
        QCOMPARE(set.openCount(), size_t(2));
        settle(set, {request(10, a), request(12, b)}, {});
        QVERIFY(set.decoder(12));
        QCOMPARE(set.openCount(), size_t(2));
    }

    // The caller waits a little for the file of a clip it wants now, and
    // never for another clip's: a medium that does not answer holds up
    // neither the update nor the decoders of the other clips.
    void wantedNowIsServedBesideAStalledOpen_data()
    {
        QTest::addColumn<bool>("stalledAhead");
        QTest::addColumn<bool>("goodAheadFirst");
        QTest::newRow("both wanted now") << false << false;
        QTest::newRow("stalled wanted now, good ahead then now") << false << true;
        QTest::newRow("both ahead, good then now") << true << true;
    }

    void wantedNowIsServedBesideAStalledOpen()
    {
        QFETCH(bool, stalledAhead);
        QFETCH(bool, goodAheadFirst);
        DecoderSet set; // goes after the medium: a failed test releases its readers first
        // Its index comes last and, after the first bytes, it answers a byte
        // at a time: its open reads on without end.
        auto medium = std::make_unique<StalledMedium>(
            QStringLiteral("slow.mp4"), FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4096, 300ms);
        QVERIFY(medium->isValid());
        DecoderSource stalled = fileSource(1, QString());
        stalled.path = medium->path();
        DecoderSet::Request stalledClip = request(10, stalled);
        stalledClip.ahead = stalledAhead;
        const DecoderSet::Request goodClip = request(11, fileSource(2, QStringLiteral("long_gop_h264.mp4")));

        auto serving = std::async(std::launch::async, [&] {
            const QDeadlineTimer deadline(30000);
            if (goodAheadFirst) {
                DecoderSet::Request goodAhead = goodClip;
                goodAhead.ahead = true;
                set.update({stalledClip, goodAhead}, everyClipExists, {});
                // The stalled open is under way (reading the trickle) before the good clip is wanted now.
                while (medium->taken() <= 4096 && !deadline.hasExpired())
                    std::this_thread::sleep_for(5ms);
            }
            // As the render loop does, until the good clip's decoder comes.
            while (!set.decoder(11) && !deadline.hasExpired()) {
                set.update({stalledClip, goodClip}, everyClipExists, {});
                std::this_thread::sleep_for(5ms);
            }
            return set.decoder(11) != nullptr;
        });
        const bool returned = serving.wait_for(40s) == std::future_status::ready;
        if (!returned)
            medium.reset(); // releases the update held by the open, so that the test can end
        QVERIFY2(returned, "an update waited for the open of another clip's medium");
        QVERIFY(serving.get());
        QVERIFY(set.decoder(11)->isOpen());
        QVERIFY(!set.decoder(10));
        QCOMPARE(set.opening(), !stalledAhead);
    }

    // A file that does not open is not read again on every update while its
    // clip is wanted; a changed medium is.
    void failedOpensAreAskedOnce_data()
    {
        QTest::addColumn<QByteArray>("content"); // written to a .mp4 file; empty: the damaged fixture
        QTest::addColumn<bool>("ahead");
        QTest::newRow("damaged, wanted now") << QByteArray() << false;
        QTest::newRow("damaged, wanted ahead") << QByteArray() << true;
        QTest::newRow("text named .mp4, wanted now") << QByteArray("not a film\n") << false;
    }

    void failedOpensAreAskedOnce()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ahead);
        QTemporaryDir dir;
        DecoderSource damaged = fileSource(1, QStringLiteral("corrupt.mp4"));
        if (!content.isEmpty()) {
            damaged.path = dir.filePath(QStringLiteral("notes.mp4"));
            QFile file(damaged.path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        DecoderSet::Request clip = request(10, damaged);
        clip.ahead = ahead;
        DecoderSet set;
        QVERIFY(updateUntilFailed(set, clip, 1));
        askOnTicks(set, clip);
        QCOMPARE(set.failedOpenCount(), std::size_t(1));
        QVERIFY(!set.decoder(10));
        QVERIFY(!set.opening());

        // The medium changed (a new file at the path, a relink): tried again, once.
        set.removeMedia(1);
        QVERIFY(updateUntilFailed(set, clip, 2));
        set.update({clip}, everyClipExists, {});
        QCOMPARE(set.failedOpenCount(), std::size_t(2));
        // The project opened again.
        set.clear();
        QVERIFY(updateUntilFailed(set, clip, 3));
        QCOMPARE(set.openCount(), std::size_t(0));
    }

    // A medium that another reader found silent is not opened before its
    // time to be tried again, however often its clip is wanted; then it is.
    void mediumFoundSilentWaitsItsTime()
    {
        AnswerClock clock;
        QTemporaryDir dir;
        DecoderSource share = fileSource(1, QString());
        share.path = dir.filePath(QStringLiteral("share.mp4"));
        QVERIFY(QFile::copy(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), share.path));
        FileOpens opens(share.path);
        QVERIFY(opens.isValid());
        MediaAnswers::instance().noteSilent(share.path);
        DecoderSet set;
        askOnTicks(set, request(10, share));
        QVERIFY(!set.opening());
        QVERIFY(!set.decoder(10));
        QCOMPARE(opens.count(), 0);

        clock.passLongestWait();
        settle(set, {request(10, share)}, {});
        QVERIFY(set.decoder(10) && set.decoder(10)->isOpen());
        QVERIFY(!MediaAnswers::instance().isSilent(share.path));
    }

    // An open that does not answer within the answer limit is not asked
    // again before its time to be tried again comes, and is asked then.
    void stalledOpenIsTriedAgainInItsTime_data()
    {
        QTest::addColumn<bool>("ahead");
        QTest::newRow("wanted now") << false;
        QTest::newRow("wanted ahead") << true;
    }

    void stalledOpenIsTriedAgainInItsTime()
    {
        QFETCH(bool, ahead);
        AnswerClock clock;
        DecoderSet set(300ms); // goes after the medium: a failed test releases its readers first
        // Its index comes last: the open stalls after the first bytes.
        StalledMedium medium(QStringLiteral("stalled.mp4"), FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")));
        QVERIFY(medium.isValid());
        DecoderSource stalled = fileSource(1, QString());
        stalled.path = medium.path();
        DecoderSet::Request clip = request(10, stalled);
        clip.ahead = ahead;
        QVERIFY(updateUntilFailed(set, clip, 1));
        QCOMPARE(medium.opens(), 1);
        QVERIFY(MediaAnswers::instance().isSilent(stalled.path));
        askOnTicks(set, clip);
        QCOMPARE(medium.opens(), 1);
        QCOMPARE(set.failedOpenCount(), std::size_t(1));
        QVERIFY(!set.opening());

        clock.passLongestWait();
        QVERIFY(updateUntilFailed(set, clip, 2));
        QCOMPARE(medium.opens(), 2);
    }
};

QTEST_GUILESS_MAIN(DecoderSetTest)
#include "tst_DecoderSet.moc"
