// The loader of effects' pictures asked for on every render tick: a picture
// that does not load, or a medium that does not answer, is not read again
// tick after tick, and one path is read by one load at a time. Reads are
// counted as the kernel sees them (the opens of the file). A picture on a
// share that stopped answering does not hold the loader's end.

#include "playback/PictureLoader.h"

#include "engine/files/FileCallPool.h"
#include "engine/files/MediaAnswers.h"
#include "tests/support/AnswerClock.h"
#include "tests/support/FileOpens.h"
#include "tests/support/StalledShare.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What the loader reported, by media id: whether a picture came each time.
struct Reports
{
    std::map<int, std::vector<bool>> byMedium;
    int count(int mediaId) const
    {
        const auto it = byMedium.find(mediaId);
        return it == byMedium.end() ? 0 : int(it->second.size());
    }
};

void record(PictureLoader &loader, Reports &reports)
{
    QObject::connect(&loader, &PictureLoader::loaded, &loader, [&reports](int mediaId, std::shared_ptr<QImage> p) {
        reports.byMedium[mediaId].push_back(bool(p));
    });
}

// One render tick: the picture is asked for, events are handled, a tick passes.
void tick(PictureLoader &loader, int mediaId, const QString &path)
{
    loader.request(mediaId, path);
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(16ms);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QImage redPicture()
{
    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    return picture;
}

} // namespace

class PictureLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void badPictureIsReadOnce_data();
    void badPictureIsReadOnce();
    void silentMediumWaitsItsTime();
    void onePathOneRead();
    void pictureMovedIntoPlaceLoads();
    void endDoesNotWaitForAHeldShare();
};

void PictureLoaderTest::badPictureIsReadOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text under a picture's name") << QByteArray("not a picture\n");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a picture's first bytes") << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
}

// A file that is not a picture is read once and reported once, however many
// ticks ask for it, while it stays as it was.
void PictureLoaderTest::badPictureIsReadOnce()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.png"));
    QVERIFY(writeFile(path, content));
    FileOpens opens(path);
    QVERIFY(opens.isValid());
    PictureLoader loader;
    Reports reports;
    record(loader, reports);

    const QDeadlineTimer deadline(30000);
    while (reports.count(1) == 0 && !deadline.hasExpired()) {
        tick(loader, 1, path);
        QVERIFY(loader.loading() <= 1);
    }
    QCOMPARE(reports.byMedium[1], std::vector<bool>{false});
    for (int i = 0; i < 60; ++i) // a second of render ticks
        tick(loader, 1, path);
    QCOMPARE(opens.count(), 1);
    QCOMPARE(reports.count(1), 1);
}

// A medium that did not answer (here: another reader said so) is not read
// before its time to be tried again; then it is.
void PictureLoaderTest::silentMediumWaitsItsTime()
{
    AnswerClock clock;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("share.png"));
    QVERIFY(redPicture().save(path));
    FileOpens opens(path);
    QVERIFY(opens.isValid());
    MediaAnswers::instance().noteSilent(path);
    PictureLoader loader;
    Reports reports;
    record(loader, reports);

    for (int i = 0; i < 30; ++i)
        tick(loader, 1, path);
    QCOMPARE(opens.count(), 0);
    QCOMPARE(loader.loading(), 0);

    clock.passLongestWait();
    const QDeadlineTimer deadline(30000);
    while (reports.count(1) == 0 && !deadline.hasExpired())
        tick(loader, 1, path);
    QCOMPARE(reports.byMedium[1], std::vector<bool>{true});
    QCOMPARE(opens.count(), 1);
    QVERIFY(!MediaAnswers::instance().isSilent(path));
}

// Two media of one file asked for on the same ticks: one read serves both.
void PictureLoaderTest::onePathOneRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.png"));
    QVERIFY(redPicture().save(path));
    FileOpens opens(path);
    QVERIFY(opens.isValid());
    PictureLoader loader;
    Reports reports;
    record(loader, reports);

    loader.request(1, path);
    loader.request(2, path);
    QCOMPARE(loader.loading(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(reports.count(1) == 1 && reports.count(2) == 1, 30000);
    QCOMPARE(reports.byMedium[1], std::vector<bool>{true});
    QCOMPARE(reports.byMedium[2], std::vector<bool>{true});
    QCOMPARE(opens.count(), 1);
}

// A missing picture is looked for again now and then, off the caller's
// thread, and loads once a file is put in its place.
void PictureLoaderTest::pictureMovedIntoPlaceLoads()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("later.png"));
    PictureLoader loader;
    Reports reports;
    record(loader, reports);

    QDeadlineTimer deadline(30000);
    while (reports.count(1) == 0 && !deadline.hasExpired())
        tick(loader, 1, path);
    QCOMPARE(reports.byMedium[1], std::vector<bool>{false});

    QVERIFY(redPicture().save(dir.filePath(QStringLiteral("written.png"))));
    QVERIFY(QFile::rename(dir.filePath(QStringLiteral("written.png")), path));
    deadline.setRemainingTime(30000);
    while (reports.count(1) < 2 && !deadline.hasExpired()) {
        tick(loader, 1, path);
        QVERIFY(loader.loading() <= 1);
    }
    QCOMPARE(reports.byMedium[1], (std::vector<bool>{false, true}));
}

// A picture on a share whose server went away (lookups held): the load waits
// in the kernel, and the loader's end (the window's, at a quit) does not wait
// for it.
void PictureLoaderTest::endDoesNotWaitForAHeldShare()
{
    StalledShare share;
    if (!share.isUp())
        QSKIP(qPrintable(QStringLiteral("no stalled share: ") + share.whyNot()));
    share.stall(StalledShare::Stall::Lookups);
    auto loader = std::make_unique<PictureLoader>();
    loader->request(1, share.path(QStringLiteral("tiny_1x1.png")));
    QTRY_VERIFY_WITH_TIMEOUT(share.heldCalls() > 0, 10000);
    ShareRescue rescue(share, 20s);

    QElapsedTimer took;
    took.start();
    loader.reset();
    const qint64 elapsed = took.elapsed();
    rescue.end();
    // What a busy machine may add to a wait that ends on time.
    const auto bound = ff::FileCallPool::pollStep + 1000ms;
    QVERIFY2(elapsed < bound.count(), qPrintable(QStringLiteral("the end took %1 ms").arg(elapsed)));
}

QTEST_GUILESS_MAIN(PictureLoaderTest)
#include "tst_PictureLoader.moc"
