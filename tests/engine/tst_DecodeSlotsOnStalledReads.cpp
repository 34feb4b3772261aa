// Decode slots and media that stop answering: with one slot for the whole
// process (two cores), a decoder whose medium holds a read, as a file on a
// stalled share does, must not keep another decoder from its pictures. Reads
// of the whole process go through this file's `read` and `pread`, which hold the reads
// of one file on request until the test lets them go, as the kernel holds a
// read of a share that does not answer (no interrupt reaches it); a read
// that must not wait (`preadv2` with RWF_NOWAIT) is refused meanwhile, as
// one whose bytes would have to come from the share.

#include "engine/decoding/DecodeSlots.h"
#include "engine/decoding/VideoDecoder.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/TraceRecorder.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <sched.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

enum class Hold { Never, UnderASlot, Always };

std::atomic<Hold> holding{Hold::Never};
std::atomic<int> heldReads{0};
std::mutex holdMutex;
std::condition_variable released;
QByteArray heldPath; // written before `holding` is set
bool letGo = false;

bool isHeldFile(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 && QByteArray(target, int(n)) == heldPath;
}

void letReadsGo()
{
    {
        std::lock_guard lock(holdMutex);
        holding = Hold::Never;
        letGo = true;
    }
    released.notify_all();
}

} // namespace

namespace {

// Holds the calling thread, when asked, as the kernel holds a read of a
// share that does not answer.
void holdIfAsked(int fd)
{
    const Hold hold = holding.load();
    // With one slot and the other decoder resting, a slot in use is the one
    // the reading decoder holds.
    if (hold != Hold::Never && isHeldFile(fd) && (hold == Hold::Always || DecodeSlots::shared().inUse() > 0)) {
        heldReads.fetch_add(1);
        std::unique_lock lock(holdMutex);
        released.wait_for(lock, 120s, [] { return letGo; });
    }
}

} // namespace

// A regular file is read at an offset (pread, on the file-call pool), a
// stream in sequence (read): both are held.
extern "C" ssize_t read(int fd, void *buffer, std::size_t count)
{
    holdIfAsked(fd);
    return ssize_t(syscall(SYS_read, fd, buffer, count));
}

extern "C" ssize_t pread(int fd, void *buffer, std::size_t count, off_t offset)
{
    holdIfAsked(fd);
    return ssize_t(syscall(SYS_pread64, fd, buffer, count, offset));
}

extern "C" ssize_t pread64(int fd, void *buffer, std::size_t count, off_t offset)
{
    holdIfAsked(fd);
    return ssize_t(syscall(SYS_pread64, fd, buffer, count, offset));
}

// A read that must not wait: refused while reads of the file are held (they
// would wait), so that its reader asks the pool, whose `pread` is held.
namespace {

ssize_t preadNoWait(int fd, const iovec *parts, int count, off_t offset, int flags)
{
    const Hold hold = holding.load();
    if ((flags & RWF_NOWAIT) && hold != Hold::Never && isHeldFile(fd)
        && (hold == Hold::Always || DecodeSlots::shared().inUse() > 0)) {
        errno = EAGAIN;
        return -1;
    }
    return ssize_t(syscall(SYS_preadv2, fd, parts, count, long(offset), long(std::uint64_t(offset) >> 32), flags));
}

} // namespace

extern "C" ssize_t preadv2(int fd, const iovec *parts, int count, off_t offset, int flags)
{
    return preadNoWait(fd, parts, count, offset, flags);
}

extern "C" ssize_t preadv64v2(int fd, const iovec *parts, int count, off_t offset, int flags)
{
    return preadNoWait(fd, parts, count, offset, flags);
}

namespace {

// Takes frames, waiting at most `ms`, until a precise one at `time` or later.
VideoFramePtr frameAt(VideoDecoder &d, double time, double fps, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        VideoFramePtr f;
        if (!d.getFrame(f))
            std::this_thread::sleep_for(1ms);
        else if (!f->isDraft && f->pts >= time - 0.45 / fps)
            return f;
    }
    return nullptr;
}

} // namespace

class TestDecodeSlotsOnStalledReads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void aStalledReadHoldsNoSlot_data();
    void aStalledReadHoldsNoSlot();
};

void TestDecodeSlotsOnStalledReads::initTestCase()
{
    qputenv("KELVANE_HWACCEL", "none");
    // Two cores at most, before any decoder asks for a slot: one slot.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    QCOMPARE(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++kept;
        }
    QCOMPARE(sched_setaffinity(0, sizeof two, &two), 0);
    QCOMPARE(DecodeSlots::shared().count(), 1);
}

void TestDecodeSlotsOnStalledReads::aStalledReadHoldsNoSlot_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("target");
    // MPEG-TS seeks by guessing: the seek lands after a target in the middle
    // of a group of pictures, and decoding goes back further for it, which
    // reads the medium again.
    QTest::newRow("seek by guessing goes back") << QStringLiteral("ts_late_audio.ts") << 2.5;
    QTest::newRow("MPEG-2 program stream") << QStringLiteral("sk_mpeg2.mpg") << 6.3;
}

// Phase one holds the reads that the decoder of the stalled file makes while
// a slot is taken (none should be); phase two holds every read of it.
void TestDecodeSlotsOnStalledReads::aStalledReadHoldsNoSlot()
{
    QFETCH(QString, file);
    QFETCH(double, target);
    TraceRecorder trace;
    const QString stalledPath = FixtureMedia::path(file);
    VideoDecoder stalled;
    QVERIFY(stalled.open(stalledPath, false, false, 0));
    VideoDecoder other;
    QVERIFY(other.open(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), false, false, 0));
    // Held reads go before the decoders do, so that their threads can end.
    const struct LetGo
    {
        ~LetGo() { letReadsGo(); }
    } letGoFirst;
    // Both hand out their first frames, then rest.
    QVERIFY(frameAt(stalled, 0.0, 25, 20000));
    QVERIFY(frameAt(other, 0.0, 30, 20000));
    QTRY_COMPARE_WITH_TIMEOUT(DecodeSlots::shared().inUse(), 0, 10000);

    {
        std::lock_guard lock(holdMutex);
        heldPath = QFileInfo(stalledPath).canonicalFilePath().toLocal8Bit();
        letGo = false;
        heldReads = 0;
    }
    holding = Hold::UnderASlot;
    stalled.seek(target, true, 1.0);
    QElapsedTimer waited;
    waited.start();
    while (stalled.isBusy() && heldReads == 0 && waited.elapsed() < 20000)
        std::this_thread::sleep_for(1ms);
    const int heldUnderASlot = heldReads;
    // The other decoder seeks while the first one's reads are held.
    other.seek(1.0, true, 1.0);
    const VideoFramePtr first = frameAt(other, 1.0, 30, 10000);
    QVERIFY2(first, "a decoder waiting for its medium kept the other from its frame");
    QCOMPARE(heldUnderASlot, 0);
    // The seek went back for its target (the road that reads under a slot,
    // were the slot not given back).
    QVERIFY(!trace.matching(QStringLiteral("[Decoder] Landed after the target")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!stalled.isBusy(), 20000);

    // Every read of the file is held now: its decoder waits in one.
    holding = Hold::Always;
    stalled.seek(0.5, true, 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(heldReads > 0, 20000);
    QVERIFY(stalled.isBusy());
    other.seek(2.0, true, 1.0);
    QVERIFY2(frameAt(other, 2.0, 30, 10000), "a decoder waiting for its medium kept the other from its frame");

    letReadsGo();
    QVERIFY(frameAt(stalled, 0.5, 25, 20000));
}

QTEST_GUILESS_MAIN(TestDecodeSlotsOnStalledReads)
#include "tst_DecodeSlotsOnStalledReads.moc"
