// Media that stop answering: a pipe nothing writes to and one that stalls
// after its first bytes. Opens and reads through the one FFmpeg wrapper end on
// their answer limit or on a cancel from another thread, and say which; an
// open that never ends (endless bytes, a trickle) ends on its whole bound.
// Reads of a regular file give its bytes wherever they are (in memory, on the
// disk, some of each) and as it grows or shrinks; bytes in memory are read
// without the file-call pool, and a read that must wait for the disk is
// given up when the pool's threads for its file system do not come back.

#include "engine/sound/ClipAudioReader.h"
#include "engine/decoding/ClipFrameSource.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/files/FileCallPool.h"
#include "engine/files/FileDevice.h"
#include "engine/files/InputFile.h"
#include "engine/decoding/MediaProbe.h"
#include "engine/pictures/StillPicture.h"
#include "engine/decoding/VideoDecoder.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/PageCache.h"
#include "tests/support/StalledMedium.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What a busy machine may add to a wait that ends on time.
constexpr auto scheduling = 700ms;

// Which of a file's bytes are in memory (the page cache) when it is read:
// all, none (each read must wait for the disk), or every other 64 KB.
enum class Held { All, None, Alternate };

// Bytes that differ from their neighbours at every offset.
QByteArray patterned(qsizetype size)
{
    QByteArray content(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 7919) >> 8 ^ i);
    return content;
}

// Writes `content` to `path`, then leaves in memory what `held` says.
bool writeHeld(const QString &path, const QByteArray &content, Held held)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
    }
    constexpr qint64 stretch = 65536;
    switch (held) {
    case Held::All:
        return true;
    case Held::None:
        return PageCache::drop(path);
    case Held::Alternate:
        if (!PageCache::drop(path))
            return false;
        for (qint64 at = 0; at < content.size(); at += 2 * stretch) {
            if (!PageCache::bringIn(path, at, stretch))
                return false;
        }
        return PageCache::noneHeld(path, stretch, stretch);
    }
    return false;
}

// Reads on from where `file` is until `size` bytes or the end; `last` gets
// the last read's answer.
QByteArray readOn(ff::InputFile &file, qsizetype size, int &last)
{
    QByteArray got;
    std::vector<std::uint8_t> buffer;
    last = 0;
    while (got.size() < size) {
        buffer.resize(std::size_t(std::min<qsizetype>(size - got.size(), 32768)));
        last = file.read(buffer.data(), int(buffer.size()));
        if (last <= 0)
            break;
        got.append(reinterpret_cast<const char *>(buffer.data()), last);
    }
    return got;
}

// A call that holds its pool thread until let go: the pool takes its file
// system for one whose calls are not answered, as a share that stopped.
class HeldCall : public ff::FileCall
{
public:
    HeldCall(ff::FileDevice device, std::shared_future<void> letGo)
        : FileCall(device)
        , m_letGo(std::move(letGo))
    {
    }

    // Whether a pool thread began it.
    bool entered() const { return m_entered; }

protected:
    void run() override
    {
        m_entered = true;
        m_letGo.wait();
    }

private:
    std::shared_future<void> m_letGo;
    std::atomic<bool> m_entered = false;
};

} // namespace

Q_DECLARE_METATYPE(Held)

class tst_StalledMedia : public QObject
{
    Q_OBJECT

private slots:
    void openEndsOnAnswerLimit_data();
    void openEndsOnAnswerLimit();
    void cancelEndsOpenFromAnotherThread();
    void regularFilesReadAsBefore();
    void readsGiveTheFileBytes_data();
    void readsGiveTheFileBytes();
    void stillsReadWholeWhateverIsInMemory_data();
    void stillsReadWholeWhateverIsInMemory();
    void readsFollowAFileThatChangesSize_data();
    void readsFollowAFileThatChangesSize();
    void readsOfBytesInMemoryNeedNoPoolThread_data();
    void readsOfBytesInMemoryNeedNoPoolThread();
    void theNextCallerAfterAGiveUpIsToldAtOnce();
    void readAllOfStalledFile();
    void wholeOpenIsBounded_data();
    void wholeOpenIsBounded();
    void everyReaderRefusesEndlessBytes();
    void stillThatTricklesIsRefused();
};

void tst_StalledMedia::openEndsOnAnswerLimit_data()
{
    QTest::addColumn<bool>("feeds");
    QTest::newRow("no writer") << false;
    QTest::newRow("stalls after 64 KB") << true;
}

void tst_StalledMedia::openEndsOnAnswerLimit()
{
    QFETCH(bool, feeds);
    StalledMedium medium(QStringLiteral("stalled.mp4"), feeds ? FixtureMedia::path("counter_h264_aac.mp4") : QString());
    QVERIFY(medium.isValid());
    ff::Interrupt interrupt(300ms);
    auto opening = std::async(std::launch::async, [&] { return ff::openInput(medium.path(), ff::StreamKind::Any, &interrupt) != nullptr; });
    // Generous: the point is that it ends, and says why.
    QCOMPARE(opening.wait_for(30s), std::future_status::ready);
    QVERIFY(!opening.get());
    QVERIFY(interrupt.stalled());
    QVERIFY(!interrupt.cancelled());
    if (feeds)
        QVERIFY(medium.stalled());
}

void tst_StalledMedia::cancelEndsOpenFromAnotherThread()
{
    StalledMedium medium(QStringLiteral("silent.mkv"));
    QVERIFY(medium.isValid());
    ff::Interrupt interrupt(std::chrono::hours(1));
    auto opening = std::async(std::launch::async, [&] { return ff::openInput(medium.path(), ff::StreamKind::Any, &interrupt) != nullptr; });
    QCOMPARE(opening.wait_for(200ms), std::future_status::timeout);
    interrupt.cancel();
    QCOMPARE(opening.wait_for(30s), std::future_status::ready);
    QVERIFY(!opening.get());
    QVERIFY(!interrupt.stalled());
}

void tst_StalledMedia::regularFilesReadAsBefore()
{
    // A file that answers reads through the same road: streams, duration, seeks.
    ff::Interrupt interrupt(300ms);
    const ff::FormatContext format = ff::openInput(FixtureMedia::path("sk_mpeg2.mpg"), ff::StreamKind::Any, &interrupt);
    QVERIFY(format);
    QVERIFY(ff::findVideoStream(format.get()) >= 0);
    QVERIFY(ff::seekToStart(format.get(), ff::findVideoStream(format.get())));
    QVERIFY(!interrupt.stalled());
    QVERIFY(!ff::openInput(QStringLiteral("/nonexistent/none.mp4")));
    QVERIFY(!ff::openInput(QDir::tempPath())); // a folder is no medium
}

using Reads = QList<QPair<int, int>>; // position, size

// Reads of a regular file at positions a demuxer moves to (onward, back,
// past what was read before, to the end, larger than one read of the file),
// with the file's bytes in memory, on the disk, or some of each: each gives
// the file's own bytes there.
void tst_StalledMedia::readsGiveTheFileBytes_data()
{
    QTest::addColumn<Reads>("reads");
    QTest::addColumn<Held>("held");
    constexpr int mb = 1 << 20;
    Reads demuxer; // 32 KB at a time, to the end and once more
    for (int at = 0; at <= 2 * mb; at += 32768)
        demuxer.append({at, 32768});
    const QList<QPair<const char *, Reads>> rows{
        {"onward in small reads", Reads{{0, 4096}, {4096, 32768}, {36864, 1000}}},
        {"onward across what one call reads", Reads{{0, 100000}, {100000, 100000}, {200000, 100000}, {300000, 100000}}},
        {"back within what was read", Reads{{0, 32768}, {70000, 32768}, {1000, 500}}},
        {"far on, then back", Reads{{mb, 32768}, {10, 32768}, {mb - 5, 100}}},
        {"across the end", Reads{{2 * mb - 100, 32768}, {2 * mb - 10, 32768}}},
        {"larger than a read", Reads{{5, mb}, {3, 64}, {mb + 5, mb}}},
        {"onward to the end in a demuxer's reads", demuxer},
        {"from an odd place across stretches", Reads{{65536 - 100, 200000}, {3 * 65536 + 1, 65536}}},
    };
    const QList<QPair<const char *, Held>> places{
        {"in memory", Held::All}, {"on the disk", Held::None}, {"every other 64 KB in memory", Held::Alternate}};
    for (const auto &[name, reads] : rows) {
        for (const auto &[place, held] : places)
            QTest::addRow("%s, %s", name, place) << reads << held;
    }
}

void tst_StalledMedia::readsGiveTheFileBytes()
{
    QFETCH(Reads, reads);
    QFETCH(Held, held);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bytes.bin"));
    const QByteArray content = patterned(2 << 20);
    QVERIFY(writeHeld(path, content, held));
    ff::Interrupt interrupt;
    ff::InputFile file(path, interrupt);
    QVERIFY(file.isOpen());
    int at = 0; // where the file's next read starts
    for (const auto &[position, size] : reads) {
        if (position != at)
            QCOMPARE(file.seek(position, SEEK_SET), std::int64_t(position));
        // Short reads are allowed: read on until the size or the end.
        int last = 0;
        const QByteArray got = readOn(file, size, last);
        QVERIFY2(last > 0 || last == AVERROR_EOF, qPrintable(QString::number(last)));
        QCOMPARE(got, content.mid(position, size));
        at = position + int(got.size());
    }
    QVERIFY(!interrupt.stalled());
}

// A file written on while it is read (a recording under way) or cut short:
// the reads go on to its new end, from memory or the disk, and its size is
// the new one.
void tst_StalledMedia::stillsReadWholeWhateverIsInMemory_data()
{
    QTest::addColumn<Held>("held");
    QTest::newRow("in memory") << Held::All;
    QTest::newRow("on the disk") << Held::None;
    QTest::newRow("every other 64 KB in memory") << Held::Alternate;
}

// A PNG of noise, megabytes long: its reads cross what the file reads ahead
// and what the kernel holds in memory.
void tst_StalledMedia::stillsReadWholeWhateverIsInMemory()
{
    QFETCH(Held, held);
    QImage noise(1200, 900, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = 0xff000000u | (state >> 8);
        }
    }
    QByteArray content;
    {
        QBuffer buffer(&content);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(noise.save(&buffer, "PNG"));
    }
    QVERIFY(content.size() > (1 << 20));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("noise.png"));
    QVERIFY(writeHeld(path, content, held));
    ff::Interrupt interrupt;
    const StillPicture still = StillPicture::read(path, interrupt);
    QVERIFY(!still.isNull());
    QCOMPARE(still.upright().convertToFormat(QImage::Format_RGB32), noise);
}

void tst_StalledMedia::readsFollowAFileThatChangesSize_data()
{
    QTest::addColumn<bool>("grows");
    QTest::addColumn<Held>("held");
    QTest::newRow("grows, in memory") << true << Held::All;
    QTest::newRow("grows, on the disk") << true << Held::None;
    QTest::newRow("shrinks, in memory") << false << Held::All;
    QTest::newRow("shrinks, on the disk") << false << Held::None;
}

void tst_StalledMedia::readsFollowAFileThatChangesSize()
{
    QFETCH(bool, grows);
    QFETCH(Held, held);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("changing.bin"));
    const QByteArray content = patterned(400000);
    const qsizetype first = grows ? 100000 : content.size(); // the size when opened
    QVERIFY(writeHeld(path, content.left(first), held));
    ff::Interrupt interrupt;
    ff::InputFile file(path, interrupt);
    QVERIFY(file.isOpen());
    int last = 0;
    if (grows) {
        // To its end, then on once it has grown.
        QCOMPARE(readOn(file, content.size(), last), content.left(first));
        QCOMPARE(last, AVERROR_EOF);
        {
            QFile more(path);
            QVERIFY(more.open(QIODevice::Append) && more.write(content.mid(first)) == content.size() - first);
        }
        if (held == Held::None)
            QVERIFY(PageCache::drop(path));
        QCOMPARE(readOn(file, content.size(), last), content.mid(first));
        QCOMPARE(last, AVERROR_EOF);
        QCOMPARE(file.seek(0, AVSEEK_SIZE), std::int64_t(content.size()));
        QCOMPARE(file.seek(first - 10, SEEK_SET), std::int64_t(first - 10));
        QCOMPARE(readOn(file, 20, last), content.mid(first - 10, 20));
    } else {
        // Part read, then cut short behind the reader and before it.
        QCOMPARE(readOn(file, 200000, last), content.left(200000));
        constexpr qsizetype cut = 150000;
        QVERIFY(QFile::resize(path, cut));
        if (held == Held::None)
            QVERIFY(PageCache::drop(path));
        QCOMPARE(file.seek(0, AVSEEK_SIZE), std::int64_t(cut));
        QCOMPARE(file.seek(200000, SEEK_SET), std::int64_t(200000));
        QCOMPARE(readOn(file, 1000, last), QByteArray());
        QCOMPARE(last, AVERROR_EOF);
        QCOMPARE(file.seek(100000, SEEK_SET), std::int64_t(100000));
        QCOMPARE(readOn(file, content.size(), last), content.mid(100000, cut - 100000));
        QCOMPARE(last, AVERROR_EOF);
    }
    QVERIFY(!interrupt.stalled());
}

// Every thread the file-call pool may run for the file's file system is
// held by a call that does not come back, as on a share that stopped: a read
// of bytes in memory is answered all the same, and one that must wait for the
// disk is given up within its answer limit as not answering.
void tst_StalledMedia::readsOfBytesInMemoryNeedNoPoolThread_data()
{
    QTest::addColumn<bool>("inMemory");
    QTest::newRow("in memory") << true;
    QTest::newRow("on the disk") << false;
}

void tst_StalledMedia::readsOfBytesInMemoryNeedNoPoolThread()
{
    QFETCH(bool, inMemory);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bytes.bin"));
    const QByteArray content = patterned(1 << 20);
    QVERIFY(writeHeld(path, content, inMemory ? Held::All : Held::None));
    constexpr auto limit = 300ms;
    ff::Interrupt interrupt(limit);
    ff::InputFile file(path, interrupt); // opened while the pool answers
    QVERIFY(file.isOpen());

    const ff::FileDevice device = ff::deviceOf(path);
    std::promise<void> letGo;
    const std::shared_future<void> released = letGo.get_future().share();
    ff::Interrupt holding(1h);
    std::vector<std::future<ff::FileCallPool::Outcome>> holders;
    // However the test ends, the held calls come back before they are waited for.
    struct LetGo
    {
        std::promise<void> &letGo;
        std::vector<std::future<ff::FileCallPool::Outcome>> &holders;
        ~LetGo()
        {
            letGo.set_value();
            for (auto &holder : holders)
                holder.wait();
        }
    } letGoAtTheEnd{letGo, holders};
    for (int i = 0; i < ff::FileCallPool::perDevice; ++i) {
        holders.push_back(std::async(std::launch::async, [device, released, &holding] {
            return ff::FileCallPool::run(std::make_shared<HeldCall>(device, released), holding);
        }));
    }
    QTRY_COMPARE_WITH_TIMEOUT(ff::FileCallPool::busyOn(device), ff::FileCallPool::perDevice, 10000);

    QElapsedTimer timer;
    timer.start();
    int last = 0;
    const QByteArray got = readOn(file, content.size(), last);
    const qint64 took = timer.elapsed();
    if (inMemory) {
        QCOMPARE(got, content);
        QVERIFY(!interrupt.stalled());
    } else {
        // The kernel may have brought the first bytes in meanwhile; no more.
        QCOMPARE(got, content.left(got.size()));
        QVERIFY(got.size() < content.size());
        QCOMPARE(last, AVERROR_EXIT);
        QVERIFY(interrupt.stalled());
        QVERIFY2(took < (limit + ff::FileCallPool::pollStep + scheduling).count(), qPrintable(QString::number(took)));
    }
}

// A caller waits half its answer limit for a place on a device whose calls
// are all held; its call, given a place, is held too and the caller gives up.
// The device has then left it unanswered for the caller's whole limit, so
// the next caller with that limit is told so without a call on the device.
void tst_StalledMedia::theNextCallerAfterAGiveUpIsToldAtOnce()
{
    const ff::FileDevice device = 0x5eed0001; // no file system's: the pool knows calls only
    std::promise<void> letGoFirst, letGoLast;
    const std::shared_future<void> first = letGoFirst.get_future().share();
    const std::shared_future<void> last = letGoLast.get_future().share();
    ff::Interrupt holding(1h);
    std::vector<std::future<ff::FileCallPool::Outcome>> holders;
    struct LetGo
    {
        std::promise<void> &first, &last;
        std::vector<std::future<ff::FileCallPool::Outcome>> &holders;
        bool firstGone = false;
        ~LetGo()
        {
            if (!firstGone)
                first.set_value();
            last.set_value();
            for (auto &holder : holders)
                if (holder.valid())
                    holder.wait();
        }
    } letGoAtTheEnd{letGoFirst, letGoLast, holders};
    for (int i = 0; i < ff::FileCallPool::perDevice; ++i)
        holders.push_back(std::async(std::launch::async, [device, first, &holding] {
            return ff::FileCallPool::run(std::make_shared<HeldCall>(device, first), holding);
        }));
    QTRY_COMPARE_WITH_TIMEOUT(ff::FileCallPool::busyOn(device), ff::FileCallPool::perDevice, 10000);

    constexpr auto limit = 2s;
    QElapsedTimer waited;
    waited.start();
    auto caller = std::async(std::launch::async, [device, last, limit] {
        ff::Interrupt interrupt(limit);
        return ff::FileCallPool::run(std::make_shared<HeldCall>(device, last), interrupt);
    });
    QTRY_COMPARE_WITH_TIMEOUT(ff::FileCallPool::waitingOn(device), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(waited.elapsed() >= (limit / 2).count(), 10000);
    letGoFirst.set_value();
    letGoAtTheEnd.firstGone = true;
    QCOMPARE(caller.get(), ff::FileCallPool::Outcome::NotAnswering);

    const auto next = std::make_shared<HeldCall>(device, last);
    ff::Interrupt interrupt(limit);
    QCOMPARE(ff::FileCallPool::run(next, interrupt), ff::FileCallPool::Outcome::NotAnswering);
    QVERIFY(interrupt.stalled());
    QVERIFY2(!next->entered(), "the next caller's call was run on the device");
}

void tst_StalledMedia::readAllOfStalledFile()
{
    StalledMedium medium(QStringLiteral("still.png"), FixtureMedia::path("bars_rgb_1080p.png"), 4096);
    ff::Interrupt interrupt(300ms);
    QByteArray bytes;
    QVERIFY(!ff::InputFile::readAll(medium.path(), interrupt, bytes, 1 << 26));
    QVERIFY(interrupt.stalled());

    ff::Interrupt plain;
    QVERIFY(ff::InputFile::readAll(FixtureMedia::path("tiny_1x1.png"), plain, bytes, 1 << 26));
    QCOMPARE(bytes.size(), QFileInfo(FixtureMedia::path("tiny_1x1.png")).size());
}

QTEST_GUILESS_MAIN(tst_StalledMedia)
#include "tst_StalledMedia.moc"

void tst_StalledMedia::wholeOpenIsBounded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("endless zeros under a film's name") << QStringLiteral("zeros");
    QTest::newRow("a pipe that trickles a byte at a time") << QStringLiteral("trickle");
}

void tst_StalledMedia::wholeOpenIsBounded()
{
    // Each read answers at once, so no read reaches the answer limit: only a
    // bound on the whole open ends it, as a medium that does not answer.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    std::unique_ptr<StalledMedium> trickle;
    QString path;
    if (kind == QLatin1String("zeros")) {
        path = dir.filePath(QStringLiteral("endless.mp4"));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else {
        trickle = std::make_unique<StalledMedium>(QStringLiteral("slow.mp4"), FixtureMedia::path("counter_h264_aac.mp4"),
                                                  2048, 20ms);
        QVERIFY(trickle->isValid());
        path = trickle->path();
    }
    ff::Interrupt interrupt(300ms);
    QElapsedTimer timer;
    timer.start();
    auto opening = std::async(std::launch::async, [&] { return ff::openInput(path, ff::StreamKind::Any, &interrupt) != nullptr; });
    QCOMPARE(opening.wait_for(60s), std::future_status::ready);
    QVERIFY(!opening.get());
    QVERIFY(interrupt.stalled());
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
}

void tst_StalledMedia::everyReaderRefusesEndlessBytes()
{
    // Zeros under a film's name, through each reader's own open: refused as a
    // medium that does not answer, long before a read would wait that long.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("endless.mp4"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    QElapsedTimer timer;
    timer.start();
    const MediaProbe probe = MediaProbe::probe(path);
    QVERIFY(!probe.usable);
    QVERIFY(!probe.answered);
    ClipFrameSource source(1h);
    QVERIFY(!source.open(path, false, false, 0.0));
    QVERIFY(source.stalled());
    ClipAudioReader reader(1h);
    QVERIFY(!reader.open(path));
    QVERIFY(reader.stalled());
    VideoDecoder decoder(1h);
    QVERIFY(!decoder.open(path, false, false, 0.0));
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
}

void tst_StalledMedia::stillThatTricklesIsRefused()
{
    // A still picture's path that streams: every read answers, the whole
    // read never ends; refused on the whole limit, as not answering.
    StalledMedium medium(QStringLiteral("slow.png"), FixtureMedia::path("bars_rgb_1080p.png"), 2048, 20ms);
    QVERIFY(medium.isValid());
    ff::Interrupt interrupt(300ms);
    QElapsedTimer timer;
    timer.start();
    auto reading =
        std::async(std::launch::async, [&] { return StillPicture::read(medium.path(), interrupt).stored; });
    QCOMPARE(reading.wait_for(60s), std::future_status::ready);
    QVERIFY(reading.get().isNull());
    QVERIFY(interrupt.stalled());
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
}
