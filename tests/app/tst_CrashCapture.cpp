// Crash capture, each fault in a child process: the record appended to the
// crash log, the crash report copy started with its two arguments (the probe
// stands in for it and records them), and exit code 1.

#include "app/shell/CrashHandler.h"
#include "tests/app/ProbeRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

namespace {

QString record(const QString &reason)
{
    return QStringLiteral("\n=== KELVANE CRASH DETECTED ===\nReason: ") + reason + QStringLiteral("\n");
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder path of more than `length` bytes below `base`, created.
QString deepFolder(const QString &base, int length)
{
    QString path = base;
    int part = 0;
    while (path.size() < base.size() + length)
        path += QLatin1Char('/') + QString(200, QLatin1Char('a' + part++));
    QDir().mkpath(path);
    return path;
}

} // namespace

class CrashCaptureTest : public QObject
{
    Q_OBJECT

    QString probe = QStringLiteral(SHELL_PROBE);

    static QString logIn(const QTemporaryDir &scratch)
    {
        return scratch.filePath(QStringLiteral("data/Kelvane/kelvane_crash.log"));
    }

    // Waits for the crash report copy's record of its arguments.
    static QStringList startedWith(const QTemporaryDir &scratch)
    {
        const QString path = scratch.filePath(QStringLiteral("record"));
        if (!QTest::qWaitFor([&path] { return QFile::exists(path); }, 20000))
            return {};
        return QString::fromLocal8Bit(readAll(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void reasonsOfSignals_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("reason");
        QTest::newRow("SIGSEGV") << SIGSEGV << "SIGSEGV (Segmentation Fault)";
        QTest::newRow("SIGABRT") << SIGABRT << "SIGABRT (Abort)";
        QTest::newRow("SIGFPE") << SIGFPE << "SIGFPE (Floating Point Exception)";
        QTest::newRow("SIGILL") << SIGILL << "SIGILL (Illegal Instruction)";
        QTest::newRow("SIGBUS") << SIGBUS << "SIGBUS (Bus Error)";
        QTest::newRow("SIGTERM") << SIGTERM << "Unknown Signal";
    }
    void reasonsOfSignals()
    {
        QFETCH(int, signal);
        QFETCH(QString, reason);
        QCOMPARE(QString::fromLatin1(crashReason(signal)), reason);
    }

    void faultIsRecordedAndReported_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("null write") << "null" << "SIGSEGV (Segmentation Fault)";
        QTest::newRow("null write on another thread") << "null-on-thread" << "SIGSEGV (Segmentation Fault)";
        QTest::newRow("abort") << "abort" << "SIGABRT (Abort)";
        QTest::newRow("uncaught exception") << "uncaught" << "SIGABRT (Abort)";
        QTest::newRow("integer division by zero") << "divide" << "SIGFPE (Floating Point Exception)";
        QTest::newRow("illegal instruction") << "illegal" << "SIGILL (Illegal Instruction)";
        QTest::newRow("unbounded recursion") << "overflow" << "SIGSEGV (Segmentation Fault)";
    }
    void faultIsRecordedAndReported()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir scratch;
        const ProbeRun run = runProbe(probe, {QStringLiteral("crash"), kind}, scratch);

        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QString::fromUtf8(readAll(logIn(scratch))), record(reason));
        QCOMPARE(startedWith(scratch),
                 QStringList({QFileInfo(probe).canonicalFilePath(), QStringLiteral("--show-crash"), logIn(scratch)}));
    }

    void recordsAccumulateOldestFirst()
    {
        QTemporaryDir scratch;
        QCOMPARE(runProbe(probe, {QStringLiteral("crash"), QStringLiteral("abort")}, scratch).exitCode, 1);
        QCOMPARE(runProbe(probe, {QStringLiteral("crash"), QStringLiteral("divide")}, scratch).exitCode, 1);
        QCOMPARE(QString::fromUtf8(readAll(logIn(scratch))),
                 record(QStringLiteral("SIGABRT (Abort)")) + record(QStringLiteral("SIGFPE (Floating Point Exception)")));
    }

    // Installing creates the log's folder with its parents, crash or not;
    // after removal a fault is the platform's own again: no record, no copy.
    void removedCaptureLeavesFaultsAlone()
    {
        QTemporaryDir scratch;
        const ProbeRun run =
            runProbe(probe, {QStringLiteral("crash"), QStringLiteral("null"), QStringLiteral("uninstalled")}, scratch);
        QCOMPARE(run.exitStatus, QProcess::CrashExit);
        QVERIFY(QFileInfo(logIn(scratch)).dir().exists());
        QVERIFY(!QFile::exists(logIn(scratch)));
        QVERIFY(!QFile::exists(scratch.filePath(QStringLiteral("record"))));
    }

    // Paths longer than any fixed buffer reach the record and the copy whole.
    void longPathsAreNotCut()
    {
        QTemporaryDir scratch;
        const QString programFolder = deepFolder(scratch.filePath(QStringLiteral("program")), 1100);
        const QString program = programFolder + QStringLiteral("/shell_probe");
        QVERIFY(QFile::copy(probe, program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(probe)));
        const QString dataHome = deepFolder(scratch.filePath(QStringLiteral("data")), 1100);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);

        const ProbeRun run = runProbe(program, {QStringLiteral("crash"), QStringLiteral("abort")}, scratch, environment);

        const QString log = dataHome + QStringLiteral("/Kelvane/kelvane_crash.log");
        QVERIFY(log.toUtf8().size() > 1100);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QString::fromUtf8(readAll(log)), record(QStringLiteral("SIGABRT (Abort)")));
        QCOMPARE(startedWith(scratch),
                 QStringList({QFileInfo(program).canonicalFilePath(), QStringLiteral("--show-crash"), log}));
    }

    // A log that cannot be opened (a folder stands in its place): no record,
    // the copy is still started, the process still ends with 1.
    void unwritableLogStillStartsTheCopy()
    {
        QTemporaryDir scratch;
        QVERIFY(QDir().mkpath(logIn(scratch)));
        const ProbeRun run = runProbe(probe, {QStringLiteral("crash"), QStringLiteral("abort")}, scratch);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(startedWith(scratch).value(2), logIn(scratch));
    }
};

QTEST_GUILESS_MAIN(CrashCaptureTest)
#include "tst_CrashCapture.moc"
