// After a run that did not end normally (killed, crashed, ended by a signal
// it does not handle) its safety copy is kept under a dated name before the
// next run writes its own, and that run names it and opens it when asked; a
// run that ended normally, or one still going, changes nothing. In a folder
// without locks, a run is told going by the process, boot and start time its
// marker's name gives, not by its process id alone. A copy's write that a
// run's end gave up on a slow share leaves its temporary file to the next
// start, which removes it. Every run is the program's start-up in a child
// process (tests/app's shell_probe) with its per-user data folder in the
// test's scratch folder (or on the share).

#include "tests/app/ProbeRun.h"
#include "tests/support/StalledShare.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <chrono>

#include <signal.h>

namespace {

const QString probe = QStringLiteral(SHELL_PROBE);
constexpr int clipCount = 8;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A run that wrote its safety copy of `clips` clips and stays until it is
// ended: by a signal, or by File > Exit once the file `exitFile` exists. With
// `wrapper`, the probe runs under that command (`unshare ...`).
class RunWithCopy
{
public:
    RunWithCopy(const QTemporaryDir &scratch, const QString &exitFile, int clips = clipCount,
                const QProcessEnvironment &extra = {}, const QStringList &wrapper = {})
    {
        QProcessEnvironment environment = extra;
        environment.insert(QStringLiteral("KELVANE_PROBE_CLIPS"), QString::number(clips));
        environment.insert(QStringLiteral("KELVANE_PROBE_EXIT"), exitFile);
        process.setProcessEnvironment(probeEnvironment(scratch, environment));
        const QStringList arguments{QStringLiteral("startup"), QStringLiteral("autosave")};
        if (wrapper.isEmpty())
            process.start(probe, arguments);
        else
            process.start(wrapper.first(), wrapper.mid(1) + QStringList{probe} + arguments);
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
        process.waitForStarted();
        readProbeUntil(process, out, [&prefix](const QByteArray &text) { return text.contains(prefix); });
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
    // The probe's own process: the started one, or under a wrapper its child.
    pid_t probePid(bool wrapped) const
    {
        const qint64 started = process.processId();
        if (!wrapped)
            return pid_t(started);
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(started));
        if (!children.open(QIODevice::ReadOnly))
            return 0;
        return pid_t(children.readAll().trimmed().split(' ').value(0).toLong());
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

// What a run started with LD_PRELOAD of this finds in every folder: a file
// system without locks.
QProcessEnvironment withoutLocks(QProcessEnvironment environment = {})
{
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(NO_LOCKS_LIBRARY));
    return environment;
}

// This process's start in clock ticks since the boot (the 22nd field).
QString startOfThisProcess()
{
    const QByteArray text = readFile(QStringLiteral("/proc/self/stat"));
    return QString::fromLatin1(text.mid(text.lastIndexOf(')') + 2).split(' ').value(22 - 3));
}

} // namespace

class tst_AutosaveRecovery : public QObject
{
    Q_OBJECT

private slots:
    void copyOfARunThatDidNotEndNormallyIsKept_data();
    void copyOfARunThatDidNotEndNormallyIsKept();
    void aRunStillGoingIsNoCrash();
    void deadRunWithThisRunsIdIsSeen_data();
    void deadRunWithThisRunsIdIsSeen();
    void twoRunsAtOnceKeepTheirOwnCopies();
    void withoutLocksARunIsToldByItsStart_data();
    void withoutLocksARunIsToldByItsStart();
    void aCopyWriteGivenUpAtTheEndIsClearedByTheNextStart();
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

// A run whose process id comes back in the next run: the same process
// started again in place (exec), or each run in a process-id namespace of its
// own, where both are process 1 (as containers and sandboxes start programs;
// a power cut that repeats the start-up order does the same). The next run
// sees that the first did not end normally and keeps its copy.
void tst_AutosaveRecovery::deadRunWithThisRunsIdIsSeen_data()
{
    QTest::addColumn<bool>("inNamespaces");
    QTest::addColumn<bool>("locks"); // false: a folder without locks
    QTest::newRow("the same process started again") << false << true;
    QTest::newRow("a pid namespace each") << true << true;
    QTest::newRow("the same process started again, without locks") << false << false;
    QTest::newRow("a pid namespace each, without locks") << true << false;
}

void tst_AutosaveRecovery::deadRunWithThisRunsIdIsSeen()
{
    QFETCH(bool, inNamespaces);
    QFETCH(bool, locks);
    const QStringList unshare{QStringLiteral("unshare"), QStringLiteral("--pid"), QStringLiteral("--fork"),
                              QStringLiteral("--mount-proc")};
    if (inNamespaces) {
        QProcess check;
        check.start(unshare.first(), unshare.mid(1) + QStringList{QStringLiteral("true")});
        if (!check.waitForFinished(30000) || check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
            QSKIP("unshare cannot start a program in a pid namespace of its own here");
    }
    QTemporaryDir scratch;
    const QString userFolder = scratch.filePath(QStringLiteral("data/Kelvane"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KELVANE_PROBE_KEPT"), QStringLiteral("Yes"));
    if (!inNamespaces)
        environment.insert(QStringLiteral("KELVANE_PROBE_RESTART"), QStringLiteral("1"));
    if (!locks)
        environment = withoutLocks(environment);

    QByteArray copy;
    QString firstPid;
    ProbeRun next;
    {
        RunWithCopy first(scratch, scratch.filePath(QStringLiteral("exit-now")), clipCount, environment,
                          inNamespaces ? unshare : QStringList());
        const QString written = first.waitForCopy();
        QCOMPARE(written, QDir(userFolder).filePath(QStringLiteral("autosave.kvproj")));
        copy = readFile(written);
        QCOMPARE(clipsIn(copy), clipCount);
        if (inNamespaces) {
            const pid_t pid = first.probePid(true);
            QVERIFY(pid > 0);
            QCOMPARE(::kill(pid, SIGKILL), 0);
            QVERIFY(first.waitForEnd());
            next = runProbe(unshare.first(),
                            unshare.mid(1) + QStringList{probe, QStringLiteral("startup"), QStringLiteral("none")},
                            scratch, environment);
        } else {
            // The run started in its place quits by itself once shown.
            QVERIFY(first.waitForEnd());
            const QByteArray after = first.out.mid(first.out.indexOf("probe: autosaved: "));
            next.out = QString::fromUtf8(after).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
            next.exitStatus = first.process.exitStatus();
            next.exitCode = first.process.exitCode();
        }
        firstPid = QString::fromUtf8(first.out).split(QLatin1Char('\n')).filter(QStringLiteral("probe: pid: ")).value(0);
    }
    // The same id, as the two runs saw it.
    QVERIFY(!firstPid.isEmpty());
    QCOMPARE(QStringLiteral("probe: pid: ") + next.reported(QStringLiteral("pid")), firstPid);

    QCOMPARE(next.exitStatus, QProcess::NormalExit);
    QCOMPARE(next.exitCode, 0);
    const QStringList dated = filesIn(userFolder, QStringLiteral("autosave-*.kvproj"));
    QCOMPARE(dated.size(), 1);
    QCOMPARE(readFile(QDir(userFolder).filePath(dated.first())), copy);
    const QStringList asked = next.reportedAll(QStringLiteral("asked before shown"));
    QVERIFY2(asked.size() == 1 && asked.first().startsWith(QStringLiteral("Recovered Work|")),
             qPrintable(asked.join(QLatin1Char('\n'))));
    QCOMPARE(next.reported(QStringLiteral("clips")), QString::number(clipCount));
}

// Two runs at once each write a safety copy of their own: the one started
// beside the other does not write over the other's. A run starting beside
// both clears what copy writes cut short left (QSaveFile's temporary
// "<copy>.XXXXXX", which a crash during a write leaves where the file system
// has no unnamed temporary files), but not the temporaries of the copies the
// two may be writing. Once the first is killed, the next run keeps the
// first's copy, with its clips, offers it, and clears its temporary too.
void tst_AutosaveRecovery::twoRunsAtOnceKeepTheirOwnCopies()
{
    QTemporaryDir scratch;
    const QDir userFolder(scratch.filePath(QStringLiteral("data/Kelvane")));
    RunWithCopy first(scratch, scratch.filePath(QStringLiteral("exit-first")), 6);
    const QString firstCopy = first.waitForCopy();
    // Alone, it writes the copy the README names.
    QCOMPARE(firstCopy, userFolder.filePath(QStringLiteral("autosave.kvproj")));
    const QByteArray firstBytes = readFile(firstCopy);
    QCOMPARE(clipsIn(firstBytes), 6);

    const QString secondExit = scratch.filePath(QStringLiteral("exit-second"));
    RunWithCopy second(scratch, secondExit, 1);
    const QString secondCopy = second.waitForCopy();
    QVERIFY(!secondCopy.isEmpty());
    QCOMPARE(clipsIn(readFile(secondCopy)), 1);
    QCOMPARE(readFile(firstCopy), firstBytes);

    const auto make = [&userFolder](const QString &name) {
        QFile file(userFolder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write("{\"clips\": [") > 0;
    };
    const QStringList beingWritten{QFileInfo(firstCopy).fileName() + QStringLiteral(".Kp12Lm"),
                                   QFileInfo(secondCopy).fileName() + QStringLiteral(".Mn34Op")};
    const QString stale = QStringLiteral("run-4242-0b7c9d1e-52ad-4d47-8c6c-11aa22bb33cc-9876.kvproj.Zx98Yw");
    const QStringList others{QStringLiteral("notes.txt"), QStringLiteral("autosave-2024-01-02_03-04-05.kvproj")};
    for (const QString &name : beingWritten + others + QStringList{stale})
        QVERIFY(make(name));
    const ProbeRun beside = plainRun(scratch);
    QCOMPARE(beside.exitCode, 0);
    QCOMPARE(beside.reportedAll(QStringLiteral("asked before shown")), QStringList());
    QVERIFY(!userFolder.exists(stale));
    for (const QString &name : beingWritten + others)
        QVERIFY2(userFolder.exists(name), qPrintable(name));

    QCOMPARE(::kill(pid_t(first.process.processId()), SIGKILL), 0);
    QVERIFY(first.waitForEnd());
    // The second ends normally; its own copy goes with it.
    QVERIFY(QFile(secondExit).open(QIODevice::WriteOnly));
    QVERIFY(second.waitForEnd());
    QCOMPARE(second.process.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(secondCopy));

    const ProbeRun next = plainRun(scratch);
    QCOMPARE(next.exitCode, 0);
    const QStringList dated = filesIn(userFolder.path(), QStringLiteral("autosave-*.kvproj"));
    QCOMPARE(dated.size(), 2);
    QCOMPARE(dated.first(), others.last());
    QCOMPARE(readFile(userFolder.filePath(dated.last())), firstBytes);
    QCOMPARE(next.reportedAll(QStringLiteral("asked before shown")).size(), 1);
    QCOMPARE(next.reported(QStringLiteral("clips")), QStringLiteral("6"));
    for (const QString &name : beingWritten)
        QVERIFY2(!userFolder.exists(name), qPrintable(name));
    QCOMPARE(filesIn(userFolder.path(), QStringLiteral("run-*")), QStringList());
}

// In a folder without locks, a marker left by a killed run is made to name a
// process that is there (this test's): with its own boot and start time it
// counts as a run going, and nothing of it is touched; with another start
// time (its process id taken again by another program) or made in another
// boot, its run ended, and the next run keeps its copy and offers it.
void tst_AutosaveRecovery::withoutLocksARunIsToldByItsStart_data()
{
    QTest::addColumn<QString>("made"); // by this process: "now", "before" it, "in another boot"
    QTest::addColumn<bool>("kept");
    QTest::newRow("its run going") << "now" << false;
    QTest::newRow("its process id now another program's") << "before" << true;
    QTest::newRow("made in another boot") << "in another boot" << true;
}

void tst_AutosaveRecovery::withoutLocksARunIsToldByItsStart()
{
    QFETCH(QString, made);
    QFETCH(bool, kept);
    QTemporaryDir scratch;
    const QDir userFolder(scratch.filePath(QStringLiteral("data/Kelvane")));
    QByteArray copy;
    {
        RunWithCopy first(scratch, scratch.filePath(QStringLiteral("exit-now")), clipCount, withoutLocks());
        const QString written = first.waitForCopy();
        QCOMPARE(written, userFolder.filePath(QStringLiteral("autosave.kvproj")));
        copy = readFile(written);
        QCOMPARE(::kill(pid_t(first.process.processId()), SIGKILL), 0);
        QVERIFY(first.waitForEnd());
    }
    const QStringList left = filesIn(userFolder.path(), QStringLiteral("run-*.marker"));
    QCOMPARE(left.size(), 1);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QString boot = QString::fromLatin1(readFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed());
    QString start = startOfThisProcess();
    QVERIFY(!boot.isEmpty() && !start.isEmpty());
    if (made == QLatin1String("before"))
        start = QString::number(start.toLongLong() - 1);
    else if (made == QLatin1String("in another boot"))
        boot = QStringLiteral("0b7c9d1e-52ad-4d47-8c6c-11aa22bb33cc");
    const QString marker = userFolder.filePath(QStringLiteral("run-%1-%2-%3.marker").arg(pid, boot, start));
    const QFileInfo killed(userFolder.filePath(left.first()));
    QByteArray text = readFile(killed.filePath());
    text = pid.toLatin1() + text.mid(text.indexOf('\n'));
    {
        // Made when the killed run's was: a copy older than its run is not its.
        QFile file(marker);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush());
        QVERIFY(file.setFileTime(killed.lastModified(), QFileDevice::FileModificationTime));
    }
    QVERIFY(QFile::remove(killed.filePath()));

    QProcessEnvironment environment = withoutLocks();
    environment.insert(QStringLiteral("KELVANE_PROBE_KEPT"), QStringLiteral("Yes"));
    const ProbeRun next = runProbe(probe, {QStringLiteral("startup"), QStringLiteral("none")}, scratch, environment);
    QCOMPARE(next.exitStatus, QProcess::NormalExit);
    QCOMPARE(next.exitCode, 0);
    const QStringList dated = filesIn(userFolder.path(), QStringLiteral("autosave-*.kvproj"));
    const QStringList asked = next.reportedAll(QStringLiteral("asked before shown"));
    if (!kept) {
        QCOMPARE(dated, QStringList());
        QCOMPARE(readFile(userFolder.filePath(QStringLiteral("autosave.kvproj"))), copy);
        QCOMPARE(asked, QStringList());
        QCOMPARE(filesIn(userFolder.path(), QStringLiteral("run-*")), QStringList{QFileInfo(marker).fileName()});
        return;
    }
    QCOMPARE(dated.size(), 1);
    QCOMPARE(readFile(userFolder.filePath(dated.first())), copy);
    QVERIFY2(asked.size() == 1 && asked.first().startsWith(QStringLiteral("Recovered Work|")),
             qPrintable(asked.join(QLatin1Char('\n'))));
    QCOMPARE(next.reported(QStringLiteral("clips")), QString::number(clipCount));
    QCOMPARE(filesIn(userFolder.path(), QStringLiteral("run-*")), QStringList());
}

// A run whose per-user data folder lies on a share that answers slowly ends
// (File > Exit) while its safety copy is being written: its end gives the
// write up, and the process goes before the share has answered it, leaving
// the write's temporary file ("<copy>.XXXXXX": the share has no unnamed
// temporary files) beside the copy. The next start removes it.
void tst_AutosaveRecovery::aCopyWriteGivenUpAtTheEndIsClearedByTheNextStart()
{
    using namespace std::chrono_literals;
    QTemporaryDir source;
    QVERIFY(QDir(source.path()).mkdir(QStringLiteral("Kelvane"))); // the share makes no folders
    StalledShare share(source.path(), StalledShare::Access::Writable);
    if (!share.isUp())
        QSKIP(qPrintable(QStringLiteral("no stalled share: ") + share.whyNot()));
    QTemporaryDir scratch;
    QProcessEnvironment onShare;
    onShare.insert(QStringLiteral("XDG_DATA_HOME"), share.mountPoint());
    const QString userFolder = QDir(source.path()).filePath(QStringLiteral("Kelvane"));
    const QString exitFile = scratch.filePath(QStringLiteral("exit-now"));
    // Each write of contents answered late: the copy of 4000 clips takes
    // seconds, a marker's text a moment.
    share.slow(400ms);
    {
        RunWithCopy run(scratch, exitFile, 4000, onShare);
        QVERIFY(run.process.waitForStarted());
        QVERIFY(readProbeUntil(run.process, run.out,
                               [](const QByteArray &said) { return said.contains("probe: title: "); }));
        QTRY_VERIFY2_WITH_TIMEOUT(share.heldCalls() > 0,
                                  (run.out += run.process.readAllStandardOutput()).constData(), 30000);
        QVERIFY(QFile(exitFile).open(QIODevice::WriteOnly));
        QVERIFY(run.waitForEnd());
        QVERIFY2(run.out.contains("probe: exit: asked"), run.out.constData());
    }
    share.release();
    QCOMPARE(filesIn(userFolder, QStringLiteral("autosave.kvproj.*")).size(), 1);

    onShare.insert(QStringLiteral("KELVANE_PROBE_KEPT"), QStringLiteral("Yes"));
    const ProbeRun next = runProbe(probe, {QStringLiteral("startup"), QStringLiteral("none")}, scratch, onShare);
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(filesIn(userFolder, QStringLiteral("autosave.kvproj.*")), QStringList());
}

QTEST_GUILESS_MAIN(tst_AutosaveRecovery)
#include "tst_AutosaveRecovery.moc"
