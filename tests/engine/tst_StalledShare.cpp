// Media on a share that stops answering: regular files whose open, stat or
// read the kernel holds until the share comes back (the stalled-share file
// system). Every reader refuses such a medium as not answering within its
// answer limit and a poll step, a cancel ends a held call at once, presence
// tells a held lookup from a missing file, and the calls given up on do not
// keep their pool threads once the share answers again. A share that does
// not answer keeps only a few of the pool's threads however many callers ask
// about it, and holds up no call on another file system, reached through a
// link in a local folder or not; its file system is told from the mount
// table and the local folders' links, without a call on the share. A file
// on the share read through `ff::InputFile` gives its bytes while the share
// answers, and its first read that must ask the share once it has stopped is
// given up within the answer limit. A share that answers slowly is not taken
// for a silent one however many readers wait for a place on it.

#include "engine/sound/ClipAudioReader.h"
#include "engine/decoding/ClipFrameSource.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/files/FileCallPool.h"
#include "engine/files/FileDevice.h"
#include "engine/files/FilePresence.h"
#include "engine/files/InputFile.h"
#include "engine/decoding/MediaProbe.h"
#include "engine/decoding/VideoDecoder.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/StalledShare.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto limit = 300ms;
// What a busy machine may add to a wait that ends on time.
constexpr auto scheduling = 700ms;
// Past this a call is taken to be held for good (the share is then let go,
// so that the test ends and fails instead of hanging).
constexpr auto held = 15s;

#define SHARE_OR_SKIP(share)                                                                                           \
    if (!(share).isUp())                                                                                               \
    QSKIP(qPrintable(QStringLiteral("no stalled share: ") + (share).whyNot()))

using Reader = std::function<bool(const QString &path, std::chrono::milliseconds limit)>; // true: refused as stalled

// A read of a file's first 4 KB on the pool, as a reader's: one read of
// contents that the share answers (opened and closed around it).
class FirstBytes : public ff::FileCall
{
public:
    explicit FirstBytes(const QString &path)
        : FileCall(ff::deviceOf(path))
        , m_path(QFile::encodeName(path))
    {
    }
    int got() const { return m_got; }

protected:
    void run() override
    {
        char bytes[4096];
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
        m_got = fd < 0 ? -1 : int(::pread(fd, bytes, sizeof bytes, 0));
        if (fd >= 0)
            ::close(fd);
    }

private:
    const QByteArray m_path;
    int m_got = 0;
};

QString said(ff::FileCallPool::Outcome outcome)
{
    switch (outcome) {
    case ff::FileCallPool::Outcome::Answered:
        return QStringLiteral("answered");
    case ff::FileCallPool::Outcome::Stopped:
        return QStringLiteral("stopped");
    case ff::FileCallPool::Outcome::NotAnswering:
        return QStringLiteral("not answering");
    case ff::FileCallPool::Outcome::NoThread:
        break;
    }
    return QStringLiteral("no thread");
}

} // namespace

Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(FilePresence)

class tst_StalledShare : public QObject
{
    Q_OBJECT

private slots:
    void readersRefuseAStalledShare_data();
    void readersRefuseAStalledShare();
    void readsAfterTheOpenAreGivenUp();
    void inputFileReadsAreGivenUp_data();
    void inputFileReadsAreGivenUp();
    void cancelEndsAHeldCall();
    void presence_data();
    void presence();
    void givenUpCallsGiveBackTheirThreads();
    void aStalledShareKeepsAFewThreads_data();
    void aStalledShareKeepsAFewThreads();
    void aSlowShareThatAnswersIsNotSilent();
    void fileSystemsAreToldWithoutTheShare();
    void linksInLocalFoldersAreFollowed_data();
    void linksInLocalFoldersAreFollowed();
};

void tst_StalledShare::readersRefuseAStalledShare_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QString>("file");
    const QString film = QStringLiteral("counter_h264_aac.mp4");
    QTest::newRow("decoder") << Reader([](const QString &path, std::chrono::milliseconds limit) {
        VideoDecoder decoder(limit);
        return !decoder.open(path, false, false, 4.0);
    }) << film;
    QTest::newRow("audio reader") << Reader([](const QString &path, std::chrono::milliseconds limit) {
        ClipAudioReader reader(limit);
        return !reader.open(path) && reader.stalled();
    }) << film;
    QTest::newRow("frame source") << Reader([](const QString &path, std::chrono::milliseconds limit) {
        ClipFrameSource source(limit);
        return !source.open(path, false, false, 4.0) && source.stalled();
    }) << film;
    QTest::newRow("import probe of a film") << Reader([](const QString &path, std::chrono::milliseconds limit) {
        const MediaProbe probe = MediaProbe::probe(path, nullptr, limit);
        return !probe.usable && !probe.answered;
    }) << film;
    QTest::newRow("import probe of a still") << Reader([](const QString &path, std::chrono::milliseconds limit) {
        const MediaProbe probe = MediaProbe::probe(path, nullptr, limit);
        return !probe.answered;
    }) << QStringLiteral("bars_rgb_1080p.png");
    QTest::newRow("whole read") << Reader([](const QString &path, std::chrono::milliseconds limit) {
        ff::Interrupt interrupt(limit);
        QByteArray bytes;
        return !ff::InputFile::readAll(path, interrupt, bytes, 1 << 26) && interrupt.stalled();
    }) << QStringLiteral("tiny_1x1.png");
}

void tst_StalledShare::readersRefuseAStalledShare()
{
    QFETCH(Reader, reader);
    QFETCH(QString, file);
    StalledShare share;
    SHARE_OR_SKIP(share);
    // The share answers: the medium reads.
    QVERIFY(!reader(share.path(file), 5s));

    share.stall(StalledShare::Stall::Reads);
    QElapsedTimer timer;
    timer.start();
    auto refusing = std::async(std::launch::async, [&] { return reader(share.path(file), limit); });
    const bool ended = refusing.wait_for(limit + ff::FileCallPool::pollStep + scheduling) == std::future_status::ready;
    const qint64 took = timer.elapsed();
    if (!ended)
        share.release(); // held in the kernel: let it go, then fail
    QVERIFY(refusing.get());
    QVERIFY2(ended, qPrintable(QStringLiteral("still reading after %1 ms").arg(took)));
    QVERIFY2(took >= limit.count() - 10, qPrintable(QString::number(took)));
}

void tst_StalledShare::readsAfterTheOpenAreGivenUp()
{
    // Opened while the share answered; the share stops between pictures.
    StalledShare share;
    SHARE_OR_SKIP(share);
    ClipFrameSource source(limit);
    // Large enough that its later pictures are not in the first reads' buffer.
    QVERIFY(source.open(share.path(QStringLiteral("wk_counter_prores.mov")), false, false, 12.0));
    QByteArray picture;
    int stride = 0;
    QVERIFY(source.getFrame(0.0, picture, 320, 240, stride));

    share.stall(StalledShare::Stall::Reads);
    QElapsedTimer timer;
    timer.start();
    auto reading = std::async(std::launch::async, [&] { return source.getFrame(11.0, picture, 320, 240, stride); });
    const bool ended = reading.wait_for(held) == std::future_status::ready;
    if (!ended)
        share.release();
    QVERIFY(!reading.get());
    QVERIFY(ended);
    QVERIFY(source.stalled());
    QVERIFY2(timer.elapsed() < (limit + ff::FileCallPool::pollStep + scheduling).count(),
             qPrintable(QString::number(timer.elapsed())));
}

void tst_StalledShare::inputFileReadsAreGivenUp_data()
{
    QTest::addColumn<bool>("throughALink");
    QTest::newRow("on the share") << false;
    QTest::newRow("through a link in a local folder") << true;
}

void tst_StalledShare::inputFileReadsAreGivenUp()
{
    QFETCH(bool, throughALink);
    // Made before the share, so removed once it is gone.
    QTemporaryDir local;
    StalledShare share;
    SHARE_OR_SKIP(share);
    const QString name = QStringLiteral("sawtooth_48k_stereo.wav");
    QFile original(FixtureMedia::path(name));
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray content = original.readAll();
    constexpr qsizetype mb = 1 << 20;
    QVERIFY(content.size() > 2 * mb);
    const QString path = throughALink ? local.filePath(QStringLiteral("sound.wav")) : share.path(name);
    QVERIFY(!throughALink || QFile::link(share.path(name), path));

    ff::Interrupt interrupt(limit);
    ff::InputFile file(path, interrupt);
    QVERIFY(file.isOpen());
    // The share answers: onward in a demuxer's reads, back, and on again.
    const auto readAt = [&file](qsizetype at, qsizetype size, int &last) {
        QByteArray got;
        std::vector<std::uint8_t> buffer(32768);
        last = 0;
        if (file.seek(at, SEEK_SET) != at)
            return got;
        while (got.size() < size) {
            last = file.read(buffer.data(), int(std::min<qsizetype>(size - got.size(), 32768)));
            if (last <= 0)
                break;
            got.append(reinterpret_cast<const char *>(buffer.data()), last);
        }
        return got;
    };
    int last = 0;
    QCOMPARE(readAt(0, mb, last), content.left(mb));
    QCOMPARE(readAt(100, 1000, last), content.mid(100, 1000));
    QCOMPARE(readAt(mb - 10, 100, last), content.mid(mb - 10, 100));

    share.stall(StalledShare::Stall::Reads);
    QElapsedTimer timer;
    timer.start();
    auto reading = std::async(std::launch::async, [&] {
        int answer = 0;
        readAt(2 * mb, 32768, answer);
        return answer;
    });
    const bool ended = reading.wait_for(held) == std::future_status::ready;
    const qint64 took = timer.elapsed();
    if (!ended)
        share.release();
    QCOMPARE(reading.get(), AVERROR_EXIT);
    QVERIFY(ended);
    QVERIFY(interrupt.stalled());
    QVERIFY2(took < (limit + ff::FileCallPool::pollStep + scheduling).count(), qPrintable(QString::number(took)));

    // Back again: the held read comes back, and a new reader reads on.
    share.release();
    QTRY_COMPARE_WITH_TIMEOUT(ff::FileCallPool::busyOn(ff::deviceOf(path)), 0, 10000);
    ff::Interrupt again(limit);
    ff::InputFile next(path, again);
    QVERIFY(next.isOpen());
    QCOMPARE(next.seek(2 * mb, SEEK_SET), std::int64_t(2 * mb));
    std::vector<std::uint8_t> buffer(32768);
    const int got = next.read(buffer.data(), int(buffer.size()));
    QVERIFY2(got > 0, qPrintable(QString::number(got)));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), got), content.mid(2 * mb, got));
    QVERIFY(!again.stalled());
}

void tst_StalledShare::cancelEndsAHeldCall()
{
    StalledShare share;
    SHARE_OR_SKIP(share);
    share.stall(StalledShare::Stall::Reads);
    ff::Interrupt interrupt(1h);
    auto opening = std::async(std::launch::async, [&] {
        return ff::openInput(share.path(QStringLiteral("counter_h264_aac.mp4")), ff::StreamKind::Any, &interrupt)
               != nullptr;
    });
    QCOMPARE(opening.wait_for(200ms), std::future_status::timeout);
    QElapsedTimer timer;
    timer.start();
    interrupt.cancel();
    const bool ended = opening.wait_for(held) == std::future_status::ready;
    if (!ended)
        share.release();
    QVERIFY(!opening.get());
    QVERIFY(ended);
    QVERIFY(!interrupt.stalled());
    QVERIFY2(timer.elapsed() < (ff::FileCallPool::pollStep + scheduling).count(),
             qPrintable(QString::number(timer.elapsed())));
}

void tst_StalledShare::presence_data()
{
    QTest::addColumn<int>("stall"); // -1: none, else a StalledShare::Stall
    QTest::addColumn<QString>("name"); // in the share; empty: the share's own folder
    QTest::addColumn<FilePresence>("expected");
    const int none = -1, reads = int(StalledShare::Stall::Reads), lookups = int(StalledShare::Stall::Lookups);
    QTest::newRow("a file") << none << "counter_full_a.mp4" << FilePresence::Present;
    QTest::newRow("no file") << none << "gone.mp4" << FilePresence::Missing;
    QTest::newRow("a folder") << none << QString() << FilePresence::Missing;
    QTest::newRow("a file, reads held") << reads << "counter_full_a.mp4" << FilePresence::Present;
    QTest::newRow("a file, lookups held") << lookups << "counter_full_a.mp4" << FilePresence::NotAnswering;
    QTest::newRow("no file, lookups held") << lookups << "gone.mp4" << FilePresence::NotAnswering;
}

void tst_StalledShare::presence()
{
    QFETCH(int, stall);
    QFETCH(QString, name);
    QFETCH(FilePresence, expected);
    StalledShare share;
    SHARE_OR_SKIP(share);
    if (stall >= 0)
        share.stall(StalledShare::Stall(stall));
    const QString path = name.isEmpty() ? share.mountPoint() : share.path(name);
    ff::Interrupt interrupt(limit);
    QElapsedTimer timer;
    timer.start();
    auto asking = std::async(std::launch::async, [&] { return ff::presenceOf(path, interrupt); });
    const bool ended = asking.wait_for(held) == std::future_status::ready;
    if (!ended)
        share.release();
    QCOMPARE(asking.get(), expected);
    QVERIFY(ended);
    QCOMPARE(interrupt.stalled(), expected == FilePresence::NotAnswering);
    QVERIFY2(timer.elapsed() < (limit + ff::FileCallPool::pollStep + scheduling).count(),
             qPrintable(QString::number(timer.elapsed())));
}

void tst_StalledShare::givenUpCallsGiveBackTheirThreads()
{
    StalledShare share;
    SHARE_OR_SKIP(share);
    share.stall(StalledShare::Stall::Lookups);
    // Several callers give up on held lookups side by side: each leaves a
    // pool thread held in the kernel.
    constexpr int callers = 4;
    std::vector<std::future<FilePresence>> asking;
    for (int i = 0; i < callers; ++i) {
        asking.push_back(std::async(std::launch::async, [&share, i] {
            ff::Interrupt interrupt(limit);
            return ff::presenceOf(share.path(QStringLiteral("held%1.mp4").arg(i)), interrupt);
        }));
    }
    for (auto &answer : asking)
        QCOMPARE(answer.get(), FilePresence::NotAnswering);
    const int threads = ff::FileCallPool::threadCount();
    QVERIFY2(threads >= callers, qPrintable(QString::number(threads)));
    QCOMPARE(ff::FileCallPool::busyOn(ff::deviceOf(share.mountPoint())), callers);
    QVERIFY(ff::FileCallPool::idleCount() <= threads - callers);

    // The share answers again: the held calls end and their threads serve
    // the next calls.
    share.release();
    QTRY_COMPARE_WITH_TIMEOUT(ff::FileCallPool::idleCount(), ff::FileCallPool::threadCount(), 10000);
    ff::Interrupt interrupt(limit);
    QCOMPARE(ff::presenceOf(share.path(QStringLiteral("counter_full_a.mp4")), interrupt), FilePresence::Present);
    QCOMPARE(ff::FileCallPool::threadCount(), threads);
}

// Many callers ask about files on a share that holds every lookup, each
// ready to wait longer than the test looks: the share keeps only a few pool
// threads held, the others wait for one to come back, a file elsewhere is
// answered meanwhile, and a caller that would wait less than the share has
// left its calls unanswered is told at once that it does not answer. The
// same when the callers reach the share through a link in a local folder.
void tst_StalledShare::aStalledShareKeepsAFewThreads_data()
{
    QTest::addColumn<bool>("throughALink");
    QTest::newRow("on the share") << false;
    QTest::newRow("through a link in a local folder") << true;
}

void tst_StalledShare::aStalledShareKeepsAFewThreads()
{
    QFETCH(bool, throughALink);
    const auto busyThreads = [] { return ff::FileCallPool::threadCount() - ff::FileCallPool::idleCount(); };
    QTRY_COMPARE_WITH_TIMEOUT(busyThreads(), 0, 10000);
    // Made before the share, so removed once it is gone: its removal follows links.
    QTemporaryDir local;
    StalledShare share;
    SHARE_OR_SKIP(share);
    const QString folder = throughALink ? local.filePath(QStringLiteral("nas")) : share.mountPoint();
    QVERIFY(!throughALink || QFile::link(share.mountPoint(), folder));
    share.stall(StalledShare::Stall::Lookups);
    constexpr int callers = 3 * ff::FileCallPool::perDevice;
    std::vector<std::unique_ptr<ff::Interrupt>> interrupts;
    std::vector<std::future<FilePresence>> asking;
    for (int i = 0; i < callers; ++i) {
        interrupts.push_back(std::make_unique<ff::Interrupt>(1h));
        ff::Interrupt *interrupt = interrupts.back().get();
        asking.push_back(std::async(std::launch::async, [&folder, i, interrupt] {
            return ff::presenceOf(folder + QStringLiteral("/held%1.mp4").arg(i), *interrupt);
        }));
    }
    // However the test ends, the callers are let go of before they are waited for.
    struct CancelAll
    {
        std::vector<std::unique_ptr<ff::Interrupt>> &interrupts;
        std::vector<std::future<FilePresence>> &asking;
        ~CancelAll()
        {
            for (auto &interrupt : interrupts)
                interrupt->cancel();
            for (auto &answer : asking)
                answer.wait();
        }
    } cancelAll{interrupts, asking};
    QTRY_VERIFY_WITH_TIMEOUT(busyThreads() >= ff::FileCallPool::perDevice, 10000);
    QTest::qWait(int(limit.count())); // room for more to be held, were they let through
    QCOMPARE(busyThreads(), ff::FileCallPool::perDevice);
    for (auto &answer : asking)
        QCOMPARE(answer.wait_for(0s), std::future_status::timeout);

    // A file elsewhere answers at once.
    {
        ff::Interrupt interrupt(limit);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(ff::presenceOf(FixtureMedia::path(QStringLiteral("tiny_1x1.png")), interrupt), FilePresence::Present);
        QVERIFY2(timer.elapsed() < scheduling.count(), qPrintable(QString::number(timer.elapsed())));
    }
    // The share has not answered for longer than this caller waits.
    {
        ff::Interrupt interrupt(limit);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(ff::presenceOf(folder + QStringLiteral("/another.mp4"), interrupt), FilePresence::NotAnswering);
        QVERIFY(interrupt.stalled());
        QVERIFY2(timer.elapsed() < (ff::FileCallPool::pollStep + scheduling).count(),
                 qPrintable(QString::number(timer.elapsed())));
        // No thread more for the share (the local call's may still be on its way back).
        QCOMPARE(ff::FileCallPool::busyOn(ff::deviceOf(share.mountPoint())), ff::FileCallPool::perDevice);
    }

    for (auto &interrupt : interrupts)
        interrupt->cancel();
    for (auto &answer : asking)
        QCOMPARE(answer.get(), FilePresence::NotAnswering);
    asking.clear();
    share.release();
    QTRY_COMPARE_WITH_TIMEOUT(ff::FileCallPool::idleCount(), ff::FileCallPool::threadCount(), 10000);
    ff::Interrupt interrupt(limit);
    QCOMPARE(ff::presenceOf(share.path(QStringLiteral("counter_full_a.mp4")), interrupt), FilePresence::Present);
}

// A share that answers every read within one to two seconds, asked by
// eight readers at once (thumbnails, playback, probes), two reads each, with
// an answer limit of three seconds: four reads are on the share while the
// others wait for a place, and however long they wait no read is taken for
// one the share left unanswered. Once the share holds its reads, a reader is
// still told it does not answer within the limit.
void tst_StalledShare::aSlowShareThatAnswersIsNotSilent()
{
    StalledShare share;
    SHARE_OR_SKIP(share);
    const QString path = share.path(QStringLiteral("counter_h264_aac.mp4"));
    constexpr auto answerLimit = 3s;
    share.slow(1s, 2s);
    ShareRescue rescue(share, 60s);
    std::vector<std::future<QString>> readers;
    for (int reader = 0; reader < 8; ++reader) {
        readers.push_back(std::async(std::launch::async, [path, reader, answerLimit] {
            for (int read = 0; read < 2; ++read) {
                ff::Interrupt interrupt(answerLimit);
                const auto call = std::make_shared<FirstBytes>(path);
                const ff::FileCallPool::Outcome outcome = ff::FileCallPool::run(call, interrupt);
                if (outcome != ff::FileCallPool::Outcome::Answered || interrupt.stalled() || call->got() != 4096)
                    return QStringLiteral("reader %1, read %2: %3%4, %5 bytes")
                        .arg(reader)
                        .arg(read + 1)
                        .arg(said(outcome), interrupt.stalled() ? QStringLiteral(", marked silent") : QString())
                        .arg(call->got());
            }
            return QString();
        }));
    }
    for (auto &reader : readers) {
        QCOMPARE(reader.wait_for(held * 2), std::future_status::ready);
        const QString failed = reader.get();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    share.stall(StalledShare::Stall::Reads);
    ff::Interrupt interrupt(answerLimit);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(said(ff::FileCallPool::run(std::make_shared<FirstBytes>(path), interrupt)),
             said(ff::FileCallPool::Outcome::NotAnswering));
    QVERIFY(interrupt.stalled());
    QVERIFY2(timer.elapsed() < (answerLimit + ff::FileCallPool::pollStep + scheduling).count(),
             qPrintable(QString::number(timer.elapsed())));
}

// The share's file system is told from its path alone, at once, while the
// share holds every call; a mount made after the first question is seen.
void tst_StalledShare::fileSystemsAreToldWithoutTheShare()
{
    const QString local = FixtureMedia::path(QStringLiteral("tiny_1x1.png"));
    const ff::FileDevice localDevice = ff::deviceOf(local);
    QVERIFY(localDevice != 0);
    StalledShare share;
    SHARE_OR_SKIP(share);
    share.stall(StalledShare::Stall::Lookups);
    QElapsedTimer timer;
    timer.start();
    const ff::FileDevice shared = ff::deviceOf(share.path(QStringLiteral("counter_full_a.mp4")));
    QVERIFY2(timer.elapsed() < scheduling.count(), qPrintable(QString::number(timer.elapsed())));
    QVERIFY(shared != 0);
    QVERIFY(shared != localDevice);
    QCOMPARE(ff::deviceOf(share.mountPoint()), shared);
    QCOMPARE(ff::deviceOf(share.path(QStringLiteral("folder/../gone.mp4"))), shared);
    // Beside the mount point, not in it.
    QCOMPARE(ff::deviceOf(share.mountPoint() + QStringLiteral("-beside/x.mp4")),
             ff::deviceOf(QFileInfo(share.mountPoint()).path()));
    // Relative to the working folder.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QFileInfo(local).path()));
    const ff::FileDevice relative = ff::deviceOf(QFileInfo(local).fileName());
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(relative, localDevice);
}

// A path through links in local folders counts as the file system of the
// file it names, told at once while the share holds every call: links are
// followed while they lie on this machine's own file systems (relative ones,
// chains, `..` after a link as the kernel takes it), and a loop ends.
void tst_StalledShare::linksInLocalFoldersAreFollowed_data()
{
    QTest::addColumn<QString>("path"); // in the local folder
    QTest::addColumn<bool>("onTheShare"); // else on the local folder's file system
    QTest::newRow("a link to the share") << "nas/counter_full_a.mp4" << true;
    QTest::newRow("a link to a file on the share") << "film.mp4" << true;
    QTest::newRow("a relative link to the share") << "relative/folder/gone.mp4" << true;
    QTest::newRow("a chain of links") << "chain/sub/counter_full_a.mp4" << true;
    QTest::newRow("a link to the share in a linked folder") << "linked/nas/x.mp4" << true;
    QTest::newRow("out of the share again") << "nas/../x.mp4" << false;
    QTest::newRow("a link to a local file") << "still.png" << false;
    QTest::newRow("a link loop") << "loop/x.mp4" << false;
    QTest::newRow("no link") << "plain.mp4" << false;
}

void tst_StalledShare::linksInLocalFoldersAreFollowed()
{
    QFETCH(QString, path);
    QFETCH(bool, onTheShare);
    // Made before the share, so removed once it is gone: its removal follows links.
    QTemporaryDir local;
    StalledShare share;
    SHARE_OR_SKIP(share);
    const QDir folder(local.path());
    QVERIFY(folder.mkdir(QStringLiteral("inner")));
    const auto link = [&folder](const QString &target, const QString &name) {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(folder.filePath(name)).constData())
               == 0;
    };
    QVERIFY(link(share.mountPoint(), QStringLiteral("nas")));
    QVERIFY(link(share.path(QStringLiteral("counter_full_a.mp4")), QStringLiteral("film.mp4")));
    QVERIFY(link(folder.relativeFilePath(share.mountPoint()), QStringLiteral("relative")));
    QVERIFY(link(QStringLiteral("inner/next"), QStringLiteral("chain")));
    QVERIFY(link(QStringLiteral("../nas"), QStringLiteral("inner/next")));
    QVERIFY(link(local.path(), QStringLiteral("linked")));
    QVERIFY(QFile::copy(FixtureMedia::path(QStringLiteral("tiny_1x1.png")), folder.filePath(QStringLiteral("inner/still.png"))));
    QVERIFY(link(folder.filePath(QStringLiteral("inner/still.png")), QStringLiteral("still.png")));
    QVERIFY(link(QStringLiteral("loop2"), QStringLiteral("loop")));
    QVERIFY(link(QStringLiteral("loop"), QStringLiteral("loop2")));
    const ff::FileDevice shared = ff::deviceOf(share.mountPoint());
    const ff::FileDevice here = ff::deviceOf(local.path());
    QVERIFY(shared != 0 && here != 0 && shared != here);

    share.stall(StalledShare::Stall::Lookups);
    QElapsedTimer timer;
    timer.start();
    auto asking = std::async(std::launch::async, [&] { return ff::deviceOf(folder.filePath(path)); });
    const bool ended = asking.wait_for(held) == std::future_status::ready;
    if (!ended)
        share.release();
    QCOMPARE(asking.get(), onTheShare ? shared : here);
    QVERIFY(ended);
    QVERIFY2(timer.elapsed() < scheduling.count(), qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(share.heldCalls(), 0);
}

QTEST_GUILESS_MAIN(tst_StalledShare)
#include "tst_StalledShare.moc"
