// After a run that did not end normally (killed, crashed, ended by a signal
// it does not handle) its safety copy is kept under a dated name before the
// next run writes its own, and that run names it and opens it when asked; a
// run that ended normally, or one still going, changes nothing. Every run is
// the program's start-up in a child process (tests/app's shell_probe) with
// its per-user data folder in the test's scratch folder.

#include "tests/app/ProbeRun.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <signal.h>

namespace {

const QString probe = QStringLiteral(SHELL_PROBE);
constexpr int clipCount = 8;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A run that wrote its safety copy and stays until it is ended: by a signal,
// or by File > Exit once the file `exitFile` exists.
class RunWithCopy
{
public:
    RunWithCopy(const QTemporaryDir &scratch, const QString &exitFile)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("KELVANE_PROBE_CLIPS"), QString::number(clipCount));
        environment.insert(QStringLiteral("KELVANE_PROBE_EXIT"), exitFile);
        process.setProcessEnvironment(probeEnvironment(scratch, environment));
        process.start(probe, {QStringLiteral("startup"), QStringLiteral("autosave")});
    }
    ~RunWithCopy()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // The path the run reported once its copy was written; empty when it did not.
    QString waitForCopy()
    {
        const QByteArray prefix = "probe: autosaved: ";
        QElapsedTimer waited;
        waited.start();
        while (!out.contains(prefix) && process.state() != QProcess::NotRunning && waited.elapsed() < 60000) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        const int at = out.indexOf(prefix);
        if (at < 0)
            return {};
        const int end = out.indexOf('\n', at);
        return QString::fromUtf8(out.mid(at + prefix.size(), end - at - prefix.size()));
    }
    bool waitForEnd()
    {
        const bool ended = process.waitForFinished(30000);
        out += process.readAllStandardOutput();
        return ended;
    }

    QProcess process;
    QByteArray out;
};

ProbeRun plainRun(const QTemporaryDir &scratch)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KELVANE_PROBE_KEPT"), QStringLiteral("Yes"));
    return runProbe(probe, {QStringLiteral("startup"), QStringLiteral("none")}, scratch, environment);
}

QStringList filesIn(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
}

int clipsIn(const QByteArray &project)
{
    return int(QJsonDocument::fromJson(project).object().value(QStringLiteral("clips")).toArray().size());
}

} // namespace

class tst_AutosaveRecovery : public QObject
{
    Q_OBJECT

private slots:
    void copyOfARunThatDidNotEndNormallyIsKept_data();
    void copyOfARunThatDidNotEndNormallyIsKept();
    void aRunStillGoingIsNoCrash();
};

void tst_AutosaveRecovery::copyOfARunThatDidNotEndNormallyIsKept_data()
{
    QTest::addColumn<int>("signalNumber"); // 0: File > Exit
    QTest::addColumn<bool>("kept");
    QTest::newRow("killed") << int(SIGKILL) << true;
    QTest::newRow("crashed, the crash captured") << int(SIGSEGV) << true;
    // SIGTERM has its default action: the unsaved work is gone with the run.
    QTest::newRow("ended by SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("File > Exit") << 0 << false;
}

void tst_AutosaveRecovery::copyOfARunThatDidNotEndNormallyIsKept()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, kept);
    QTemporaryDir scratch;
    const QString userFolder = scratch.filePath(QStringLiteral("data/Kelvane"));
    const QString exitFile = scratch.filePath(QStringLiteral("exit-now"));

    QByteArray copy;
    {
        RunWithCopy first(scratch, exitFile);
        const QString written = first.waitForCopy();
        QCOMPARE(written, QDir(userFolder).filePath(QStringLiteral("autosave.kvproj")));
        copy = readFile(written);
        QCOMPARE(clipsIn(copy), clipCount);
        if (signalNumber)
            ::kill(pid_t(first.process.processId()), signalNumber);
        else
            QVERIFY(QFile(exitFile).open(QIODevice::WriteOnly));
        QVERIFY(first.waitForEnd());
        // (The crash capture ends the process with exit code 1 itself.)
        if (!signalNumber) {
            QVERIFY(first.out.contains("probe: exit: asked"));
            QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(first.process.exitCode(), 0);
        }
    }

    const ProbeRun next = plainRun(scratch);
    QCOMPARE(next.exitStatus, QProcess::NormalExit);
    QCOMPARE(next.exitCode, 0);
    const QStringList dated = filesIn(userFolder, QStringLiteral("autosave-*.kvproj"));
    if (!kept) {
        QVERIFY(dated.isEmpty());
        QCOMPARE(readFile(QDir(userFolder).filePath(QStringLiteral("autosave.kvproj"))), copy);
        QCOMPARE(next.reportedAll(QStringLiteral("asked before shown")), QStringList());
        QCOMPARE(next.reported(QStringLiteral("clips")), QStringLiteral("0"));
        QCOMPARE(filesIn(userFolder, QStringLiteral("run-*")), QStringList());
        return;
    }

    // Moved aside under the date and time of its last write, before the new
    // run could write its own.
    QCOMPARE(dated.size(), 1);
    const QString keptPath = QDir(userFolder).filePath(dated.first());
    QCOMPARE(readFile(keptPath), copy);
    QVERIFY(!QFileInfo::exists(QDir(userFolder).filePath(QStringLiteral("autosave.kvproj"))));
    QCOMPARE(dated.first(), QStringLiteral("autosave-%1.kvproj")
                                .arg(QFileInfo(keptPath).lastModified().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))));
    // Said at start, naming the file, and opened as asked: untitled and
    // unsaved, so that Save asks where to keep it.
    QVERIFY2(next.mainLines().contains(QStringLiteral("[Main] The last run did not end normally; its autosave is kept as ")
                                       + keptPath),
             qPrintable(next.mainLines().join(QLatin1Char('\n'))));
    const QStringList asked = next.reportedAll(QStringLiteral("asked before shown"));
    QVERIFY2(asked.size() == 1 && asked.first().startsWith(QStringLiteral("Recovered Work|"))
                 && asked.first().contains(keptPath),
             qPrintable(asked.join(QLatin1Char('\n'))));
    QCOMPARE(next.reported(QStringLiteral("clips")), QString::number(clipCount));
    QCOMPARE(next.reported(QStringLiteral("path")), QString());
    QCOMPARE(next.reported(QStringLiteral("title")), QStringLiteral("Kelvane - Untitled Project*"));

    // That run ended normally: the one after it says nothing, and the kept copy stays.
    const ProbeRun third = plainRun(scratch);
    QCOMPARE(third.exitCode, 0);
    QCOMPARE(third.reportedAll(QStringLiteral("asked before shown")), QStringList());
    QCOMPARE(third.reported(QStringLiteral("clips")), QStringLiteral("0"));
    QCOMPARE(filesIn(userFolder, QStringLiteral("autosave-*.kvproj")), dated);
    QCOMPARE(readFile(keptPath), copy);
    QCOMPARE(filesIn(userFolder, QStringLiteral("run-*")), QStringList());
}

// A second run while the first still goes takes nothing of the first's; once
// the first is killed, the run after it keeps the copy.
void tst_AutosaveRecovery::aRunStillGoingIsNoCrash()
{
    QTemporaryDir scratch;
    const QString userFolder = scratch.filePath(QStringLiteral("data/Kelvane"));
    RunWithCopy first(scratch, scratch.filePath(QStringLiteral("exit-now")));
    const QString written = first.waitForCopy();
    QVERIFY(!written.isEmpty());
    const QByteArray copy = readFile(written);

    const ProbeRun second = plainRun(scratch);
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.reportedAll(QStringLiteral("asked before shown")), QStringList());
    QCOMPARE(filesIn(userFolder, QStringLiteral("autosave*")), QStringList{QStringLiteral("autosave.kvproj")});
    QCOMPARE(readFile(written), copy);
    QCOMPARE(first.process.state(), QProcess::Running);

    first.process.kill();
    QVERIFY(first.waitForEnd());
    const ProbeRun third = plainRun(scratch);
    QCOMPARE(third.exitCode, 0);
    const QStringList dated = filesIn(userFolder, QStringLiteral("autosave-*.kvproj"));
    QCOMPARE(dated.size(), 1);
    QCOMPARE(readFile(QDir(userFolder).filePath(dated.first())), copy);
    QCOMPARE(third.reported(QStringLiteral("clips")), QString::number(clipCount));
}

QTEST_GUILESS_MAIN(tst_AutosaveRecovery)
#include "tst_AutosaveRecovery.moc"
