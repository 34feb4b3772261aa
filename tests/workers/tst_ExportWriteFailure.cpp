// A disk that fills during an export, in a child process with a file size
// limit: the run reports failure and an earlier file of that name survives.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class tst_ExportWriteFailure : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskKeepsEarlierFile_data();
    void fullDiskKeepsEarlierFile();
};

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
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier export");
    }
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    QStringList arguments{target};
    if (!limit.isEmpty())
        arguments << limit;
    probe.start(QStringLiteral(EXPORT_PROBE), arguments);
    QVERIFY(probe.waitForFinished(120000));
    const QByteArray out = probe.readAllStandardOutput();
    QVERIFY2(out.contains(success ? "finished=1" : "finished=0"), out.constData());

    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (success) {
        QVERIFY(file.size() > 8000);
    } else {
        QCOMPARE(file.readAll(), QByteArray("the earlier export"));
        QVERIFY(probe.readAllStandardError().contains("[Exporter] Failed to write"));
    }
    // No half-written file stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("export.mp4")});
}

QTEST_GUILESS_MAIN(tst_ExportWriteFailure)
#include "tst_ExportWriteFailure.moc"
