// The safety copy's writer on its own, with real files: it writes the model
// it was handed whole, one write at a time, replaces a link in the copy's
// place rather than writing through it, and its end calls off a write under
// way and waits for its thread, which leaves the last copy as it was; a
// write that a share which stopped answering holds is given up at the end's
// limit, and its thread ends on its own once the share answers.

#include "app/AutosaveWriter.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/StalledShare.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `count` clips with keys, masks and every kind of effect: 3000 take the
// writer seconds, far longer than the end's wait.
TimelineModel project(int count)
{
    TimelineModel model;
    const int medium = model.addMedia(QStringLiteral("/media/take.mp4"), 600.0);
    std::vector<Clip> clips;
    for (int i = 0; i < count; ++i) {
        Clip c = ProjectTestSupport::richVideoClip(i + 1, medium, medium);
        c.linkId = 0;
        c.start = i * 3.0;
        clips.push_back(c);
    }
    model.addClips(clips);
    return model;
}

// The files of `folder` this process holds open (an unnamed temporary file
// in it included).
QStringList openFilesIn(const QString &folder)
{
    QStringList open;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : descriptors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(fd));
        if (target.startsWith(folder + QLatin1Char('/')))
            open << target;
    }
    return open;
}

} // namespace

class tst_AutosaveWriter : public QObject
{
    Q_OBJECT

private slots:
    void writesWholeAndOneAtATime();
    void aLinkIsReplacedNotWrittenThrough_data();
    void aLinkIsReplacedNotWrittenThrough();
    void endJoinsTheWriteAndKeepsTheLastCopy();
    void endGivesUpAWriteTheShareHolds();
};

void tst_AutosaveWriter::writesWholeAndOneAtATime()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("made/autosave.kvproj")); // its folder made too
    const TimelineModel model = project(200);
    AutosaveWriter writer;
    QVERIFY(!writer.busy());
    QVERIFY(writer.start(model, path));
    // Under way until its thread says so: the next turn is refused.
    QVERIFY(writer.busy());
    QVERIFY(!writer.start(project(1), path));
    QVERIFY(writer.waitIdle(std::chrono::seconds(60)));
    QCOMPARE(writer.written(), 1);
    QCOMPARE(QJsonDocument::fromJson(readFile(path)).object(), model.toJson());
    QCOMPARE(QDir(folder.filePath(QStringLiteral("made"))).entryList(QDir::Files),
             QStringList{QStringLiteral("autosave.kvproj")});

    // The next turn after it writes again; one that cannot write is only counted out.
    QVERIFY(writer.start(project(1), path));
    QVERIFY(writer.waitIdle(std::chrono::seconds(60)));
    QCOMPARE(writer.written(), 2);
    QCOMPARE(QJsonDocument::fromJson(readFile(path)).object(), project(1).toJson());
    QVERIFY(writer.start(model, folder.filePath(QStringLiteral("made"))));
    QVERIFY(writer.waitIdle(std::chrono::seconds(60)));
    QCOMPARE(writer.written(), 2);
}

// The copy's name may be a link (to a project of the user's, say, or to a
// file not there): the write puts a file of its own in the link's place and
// leaves what the link pointed to as it was.
void tst_AutosaveWriter::aLinkIsReplacedNotWrittenThrough_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("to a project of the user's") << true;
    QTest::newRow("to a file not there") << false;
}

void tst_AutosaveWriter::aLinkIsReplacedNotWrittenThrough()
{
    QFETCH(bool, targetExists);
    QTemporaryDir folder;
    const QString mine = folder.filePath(QStringLiteral("elsewhere/mine.kvproj"));
    QVERIFY(QDir().mkpath(QFileInfo(mine).absolutePath()));
    const QByteArray before = QJsonDocument(project(2).toJson()).toJson();
    if (targetExists) {
        QFile file(mine);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
    }
    const QString path = folder.filePath(QStringLiteral("autosave.kvproj"));
    QVERIFY(QFile::link(mine, path));

    const TimelineModel model = project(5);
    AutosaveWriter writer;
    QVERIFY(writer.start(model, path));
    QVERIFY(writer.waitIdle(std::chrono::seconds(60)));
    QCOMPARE(writer.written(), 1);
    QVERIFY(!QFileInfo(path).isSymLink());
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(QJsonDocument::fromJson(readFile(path)).object(), model.toJson());
    if (targetExists)
        QCOMPARE(readFile(mine), before);
    else
        QVERIFY(!QFileInfo::exists(mine));
}

void tst_AutosaveWriter::endJoinsTheWriteAndKeepsTheLastCopy()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("autosave.kvproj"));
    const TimelineModel small = project(1);
    const TimelineModel large = project(3000);
    auto writer = std::make_unique<AutosaveWriter>();
    QVERIFY(writer->start(small, path));
    QVERIFY(writer->waitIdle(std::chrono::seconds(60)));
    const QByteArray last = readFile(path);

    QVERIFY(writer->start(large, path));
    QVERIFY(writer->busy());
    writer.reset();

    // Its thread has ended with it (nothing runs on while the program's
    // statics go): nothing of the write is open, and the write called off
    // was never put in place.
    QCOMPARE(openFilesIn(folder.path()), QStringList());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("autosave.kvproj")});
    QCOMPARE(readFile(path), last);
}

// The copy's folder is on a share whose server went away (every lookup
// held): the write's thread waits in the kernel, and the end gives it up at
// its limit rather than waiting for the share. The thread ends on its own once
// the share answers (its folder cannot be made there: the share is read-only).
void tst_AutosaveWriter::endGivesUpAWriteTheShareHolds()
{
    using namespace std::chrono_literals;
    StalledShare share;
    if (!share.isUp())
        QSKIP(qPrintable(QStringLiteral("no stalled share: ") + share.whyNot()));
    // However the test ends, the share answers in the end (an end that waits
    // for it fails the test rather than hanging it).
    ShareRescue rescue(share, AutosaveWriter::endLimit + 20s);
    const std::set<int> before = ProcessThreads::all();
    share.stall(StalledShare::Stall::Lookups);
    auto writer = std::make_unique<AutosaveWriter>();
    QVERIFY(writer->start(project(1), share.path(QStringLiteral("copies/autosave.kvproj"))));
    QTRY_VERIFY_WITH_TIMEOUT(share.heldCalls() > 0, 10000);
    QVERIFY(writer->busy());

    QElapsedTimer took;
    took.start();
    writer.reset();
    const qint64 elapsed = took.elapsed();
    QVERIFY2(elapsed >= AutosaveWriter::endLimit.count() - 50, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < (AutosaveWriter::endLimit + 2s).count(), qPrintable(QString::number(elapsed)));
    QVERIFY(share.heldCalls() > 0);

    share.release();
    QTRY_VERIFY_WITH_TIMEOUT(ProcessThreads::startedSince(before).empty(), 10000);
}

QTEST_GUILESS_MAIN(tst_AutosaveWriter)
#include "tst_AutosaveWriter.moc"
