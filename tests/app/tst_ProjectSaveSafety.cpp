// Saving can be interrupted at any moment without losing the project: a
// child process saving a large project is killed with SIGKILL at random
// moments, and the file is always the old or the new project; a save whose
// writes fail (a file size limit) reports the error, stays unsaved and
// leaves the old file as it was.

#include "tests/app/ProbeRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString probe = QStringLiteral(SAVE_PROBE);
const QString clipCount = QStringLiteral("150");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QProcessEnvironment offscreen()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// A running child whose standard output is read line by line.
struct ChildLines
{
    QProcess process;
    QString last;

    // Reads lines until one starts with `prefix`; false at the deadline or the end.
    bool waitFor(const char *prefix, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (process.canReadLine()) {
                last = QString::fromUtf8(process.readLine()).trimmed();
                if (last.startsWith(QLatin1String(prefix)))
                    return true;
            }
            const int left = ms - int(timer.elapsed());
            if (left <= 0 || !process.waitForReadyRead(left))
                return false;
        }
    }
};

} // namespace

class tst_ProjectSaveSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedWhileSavingLeavesTheOldOrTheNewProject();
    void failedWritesReportAndKeepTheOldFile();

private:
    QTemporaryDir scratch;
    QByteArray variantA;
    QByteArray variantB;
};

void tst_ProjectSaveSafety::initTestCase()
{
    for (const char *variant : {"a", "b"}) {
        const QString path = scratch.filePath(QStringLiteral("%1.kvproj").arg(QLatin1String(variant)));
        const ProbeRun run = runProbe(probe, {QStringLiteral("write"), path, clipCount, QLatin1String(variant)},
                                      scratch, offscreen());
        QCOMPARE(run.exitCode, 0);
        (variant[0] == 'a' ? variantA : variantB) = readFile(path);
    }
    QVERIFY(variantA.size() > 1000000);
    QVERIFY(variantA != variantB);
}

void tst_ProjectSaveSafety::killedWhileSavingLeavesTheOldOrTheNewProject()
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("film.kvproj"));
    QVERIFY(QFile::copy(scratch.filePath(QStringLiteral("a.kvproj")), target));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(offscreen());
    QRandomGenerator random(17); // the same moments every run
    int saveMs = 200;            // one save's time, learnt as the rounds go
    QByteArray before = variantA;
    for (int round = 0; round < 15; ++round) {
        ChildLines child;
        child.process.setProcessEnvironment(env);
        child.process.start(probe, {QStringLiteral("loop"), target, clipCount});
        QVERIFY(child.waitFor("probe: ready", 30000));
        // The child saves b, a, b, ...: let `finished` saves end, then kill
        // it somewhere in the next one.
        const int finished = round % 3;
        for (int i = 0; i < finished; ++i) {
            QVERIFY(child.waitFor("probe: saved", 30000));
            saveMs = qMax(1, child.last.section(QLatin1Char(' '), 2).toInt());
        }
        QTest::qSleep(int(random.bounded(saveMs + 1)));
        child.process.kill(); // SIGKILL
        QVERIFY(child.process.waitForFinished(10000));
        QCOMPARE(child.process.exitStatus(), QProcess::CrashExit);

        const auto afterSaves = [&](int saves) { return saves == 0 ? before : saves % 2 ? variantB : variantA; };
        const QByteArray onDisk = readFile(target);
        QVERIFY2(onDisk == afterSaves(finished) || onDisk == afterSaves(finished + 1),
                 qPrintable(QStringLiteral("round %1: %2 bytes on disk").arg(round).arg(onDisk.size())));
        before = onDisk;
        // An interrupted save may leave its unfinished copy beside the file.
        for (const QString &other : QDir(folder.path()).entryList(QDir::Files))
            if (other != QLatin1String("film.kvproj"))
                QFile::remove(folder.filePath(other));
    }
}

void tst_ProjectSaveSafety::failedWritesReportAndKeepTheOldFile()
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("film.kvproj"));
    const QByteArray old = variantA.left(200000); // only its bytes matter here
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    const ProbeRun run = runProbe(probe, {QStringLiteral("fsize"), target, QStringLiteral("100"),
                                          QStringLiteral("65536")},
                                  scratch, offscreen());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.reportedAll(QStringLiteral("dialog")),
             QStringList{QStringLiteral("Save Error|Failed to save the project to the specified location.")});
    QCOMPARE(run.reported(QStringLiteral("unsaved")), QStringLiteral("1"));
    QCOMPARE(run.reported(QStringLiteral("title")), QStringLiteral("Kelvane - film.kvproj*"));
    QCOMPARE(readFile(target), old);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("film.kvproj")});
}

QTEST_GUILESS_MAIN(tst_ProjectSaveSafety)
#include "tst_ProjectSaveSafety.moc"
