// The safety copy's writer on its own, with real files: it writes the model
// it was handed whole, one write at a time, and its end waits for a write
// under way only a bounded time, which then leaves the last copy as it was.

#include "app/AutosaveWriter.h"
#include "tests/app/ProjectTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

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

} // namespace

class tst_AutosaveWriter : public QObject
{
    Q_OBJECT

private slots:
    void writesWholeAndOneAtATime();
    void endWaitsBoundedAndKeepsTheLastCopy();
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

void tst_AutosaveWriter::endWaitsBoundedAndKeepsTheLastCopy()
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
    QElapsedTimer ending;
    ending.start();
    writer.reset();
    const qint64 took = ending.elapsed();
    QVERIFY2(took < AutosaveWriter::closeWait.count() + 500, qPrintable(QStringLiteral("the end took %1 ms").arg(took)));

    // The write called off is never put in place, and its unfinished file
    // goes once its thread ends.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                              QStringList{QStringLiteral("autosave.kvproj")}, 120000);
    QCOMPARE(readFile(path), last);
}

QTEST_GUILESS_MAIN(tst_AutosaveWriter)
#include "tst_AutosaveWriter.moc"
