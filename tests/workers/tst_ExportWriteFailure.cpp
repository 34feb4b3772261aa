// A disk that fills during an export, in a child process with a file size
// limit: the run reports failure and an earlier file of that name survives.
// A target folder that does not exist yet is made; one that cannot be made
// fails the run with its reason on the console.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the EXPORT_PROBE program as a child process for each data row, then judges the export by
// what the child printed and what lies on disk. Both tests set up a fresh temporary folder with
// one small file in it, pass the target path to runProbe and look for finished=1 or finished=0 in
// the captured output. Rows that expect success go on to check the exported file. Rows that expect
// failure check the error output and that the folder still holds just its first file. No state is
// shared between rows, so they can run in any order.
class tst_ExportWriteFailure : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskKeepsEarlierFile_data();
    void fullDiskKeepsEarlierFile();
    void missingFolder_data();
    void missingFolder();

private:
    struct Run
    {
        QByteArray out;
        QByteArray err;
    };
    static Run runProbe(const QStringList &arguments);
};

tst_ExportWriteFailure::Run tst_ExportWriteFailure::runProbe(const QStringList &arguments)
{
    QProcess probe;
    // setProcessEnvironment replaces the child's whole environment, so start from a copy of ours
    // and add to it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(EXPORT_PROBE), arguments);
    // A child that fails to start or runs past two minutes gives an empty Run, which contains
    // neither finished= text, so the caller's first check fails.
    if (!probe.waitForFinished(120000))
        return {};
    return {probe.readAllStandardOutput(), probe.readAllStandardError()};
}

void tst_ExportWriteFailure::fullDiskKeepsEarlierFile_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<bool>("success");
    QTest::newRow("room enough") << QString() << true;
    QTest::newRow("disk full") << QStringLiteral("8000") << false;
}

void tst_ExportWriteFailure::fullDiskKeepsEarlierFile()
{
    QFETCH(QString, limit);
    QFETCH(bool, success);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("export.mp4"));
    {
        // The inner scope closes the file, so its text is on disk before the child starts.
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier export");
    }
    QStringList arguments{target};
    if (!limit.isEmpty())
        arguments << limit;
    const Run run = runProbe(arguments);
    QVERIFY2(run.out.contains(success ? "finished=1" : "finished=0"), run.out.constData());

    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (success) {
        // The earlier text is 18 bytes, so this size shows it was replaced, and that the same
        // export cannot fit in the 8000 of the other row.
        QVERIFY(file.size() > 8000);
    } else {
        QCOMPARE(file.readAll(), QByteArray("the earlier export"));
        QVERIFY(run.err.contains("[Exporter] Failed to write"));
    }
    // No half-written file stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("export.mp4")});
}

void tst_ExportWriteFailure::missingFolder_data()
{
    QTest::addColumn<QString>("folder"); // below the test's folder, where "blocker" is a file
    QTest::addColumn<bool>("success");
    QTest::newRow("one missing folder") << QStringLiteral("Videos") << true;
    QTest::newRow("missing folders in a row") << QStringLiteral("Videos/Kelvane/renders") << true;
    QTest::newRow("a file in the way") << QStringLiteral("blocker") << false;
    QTest::newRow("below a file") << QStringLiteral("blocker/renders") << false;
}

void tst_ExportWriteFailure::missingFolder()
{
    QFETCH(QString, folder);
    QFETCH(bool, success);
    QTemporaryDir dir;
    {
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const QString target = dir.filePath(folder + QStringLiteral("/export.mp4"));
    const Run run = runProbe({target});
    QVERIFY2(run.out.contains(success ? "finished=1" : "finished=0"), run.out.constData());
    if (success) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.size() > 8000);
        QCOMPARE(QDir(dir.filePath(folder)).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("export.mp4")});
    } else {
        QVERIFY2(run.err.contains("[Exporter] Failed to init encoder!"), run.err.constData());
        // The child's output is raw bytes, so the path is encoded as file names are before the two
        // are compared.
        const QByteArray reason = "[Exporter] Failed to create folder " + QFile::encodeName(dir.filePath(folder));
        QVERIFY2(run.err.contains(reason), run.err.constData());
        // Directories are listed too, so a folder left behind by the failed run would show up
        // here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("blocker")});
    }
}

QTEST_GUILESS_MAIN(tst_ExportWriteFailure)
#include "tst_ExportWriteFailure.moc"
