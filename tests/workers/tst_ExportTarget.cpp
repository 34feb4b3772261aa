// Where an export's file goes and what it keeps, with real files: through a
// link, the file the link names gets the export and the link stays; a file
// of the user's written over keeps its mode, and its owner where this
// process may give files away; a name as long as the file system takes is
// written (the temporary beside it cut short to fit); nothing else is left.

#include "tests/workers/ExportTestSupport.h"
#include "workers/Exporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class tst_ExportTarget : public QObject
{
    Q_OBJECT

private slots:
    void theFileTheTargetNamesGetsTheExport_data();
    void theFileTheTargetNamesGetsTheExport();
};

void tst_ExportTarget::theFileTheTargetNamesGetsTheExport_data()
{
    QTest::addColumn<QString>("name");   // of the target, in the test's folder
    QTest::addColumn<QString>("linkTo"); // what the target links to, relative to it; empty: no link
    QTest::addColumn<bool>("existing");  // a file of the user's is there first
    QTest::newRow("a file of its own mode and owner") << "film.mp4" << QString() << true;
    QTest::newRow("a link to a file") << "film.mp4" << "takes/final.mp4" << true;
    QTest::newRow("a link to a file not made yet") << "film.mp4" << "takes/final.mp4" << false;
    QTest::newRow("a name of 250 bytes") << QString(246, QLatin1Char('n')) + QStringLiteral(".mp4") << QString()
                                         << false;
    // 254 bytes in UTF-8: the temporary's name is cut between letters.
    QTest::newRow("a name of two-byte letters") << QString(125, QChar(0xe9)) + QStringLiteral(".mp4") << QString()
                                                << true;
}

void tst_ExportTarget::theFileTheTargetNamesGetsTheExport()
{
    QFETCH(QString, name);
    QFETCH(QString, linkTo);
    QFETCH(bool, existing);
    QTemporaryDir folder;
    const QDir takes(folder.filePath(QStringLiteral("takes")));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("takes")));
    const QString target = folder.filePath(name);
    const QString file = linkTo.isEmpty() ? target : folder.filePath(linkTo);
    if (!linkTo.isEmpty())
        QVERIFY(QFile::link(linkTo, target));
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    bool givenAway = false;
    if (existing) {
        QFile earlier(file);
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("the earlier export") > 0);
        earlier.close();
        QVERIFY(earlier.setPermissions(mode));
        givenAway = ::chown(QFile::encodeName(file).constData(), 4321, 4321) == 0;
    }

    Exporter exporter(ExportTestSupport::counterProject(1.0), target, 320, 180, 30.0, 5000000);
    exporter.setSoftwareCompositing(true);
    QVERIFY2(ExportTestSupport::run(exporter), qPrintable(exporter.failure()));

    QCOMPARE(ExportTestSupport::probe(file, QStringLiteral("v:0"), QStringLiteral("codec_name")),
             QStringList{QStringLiteral("h264")});
    QCOMPARE(QFileInfo(target).isSymLink(), !linkTo.isEmpty());
    if (existing) {
        const QFileDevice::Permissions everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                  | QFileDevice::ReadOther | QFileDevice::WriteOther
                                                  | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(file) & everyone, mode);
        if (givenAway) {
            QCOMPARE(QFileInfo(file).ownerId(), 4321u);
            QCOMPARE(QFileInfo(file).groupId(), 4321u);
        }
    }
    const QStringList beside = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QCOMPARE(beside, QStringList{name});
    QCOMPARE(takes.entryList(QDir::Files | QDir::Hidden | QDir::System),
             linkTo.isEmpty() ? QStringList() : QStringList{QFileInfo(linkTo).fileName()});
}

QTEST_GUILESS_MAIN(tst_ExportTarget)
#include "tst_ExportTarget.moc"
