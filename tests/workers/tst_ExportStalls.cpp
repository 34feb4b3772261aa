// Exports of timelines whose media stop answering (named pipes that give
// nothing, or the first 64 KB of a real file and then nothing): the run fails
// and names the medium, and the export's cancel ends a read under way.

#include "tests/support/StalledMedium.h"
#include "tests/workers/ExportTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace ExportTestSupport;
using namespace std::chrono_literals;

namespace {

constexpr int W = 320, H = 180;

} // namespace

class tst_ExportStalls : public QObject
{
    Q_OBJECT

private slots:
    void stalledMediumFailsTheRun_data();
    void stalledMediumFailsTheRun();
    void cancelEndsAReadUnderWay();

private:
    QTemporaryDir dir;
};

void tst_ExportStalls::stalledMediumFailsTheRun_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefixOf"); // the file whose first 64 KB the pipe gives; empty: nothing
    QTest::addColumn<bool>("sound");       // the second clip is a sound clip, not a picture clip
    QTest::newRow("pictures, no writer") << "second.mp4" << "" << false;
    QTest::newRow("pictures, stalls after 64 KB") << "second.mpg" << "counter_mpeg2_mp2.mpg" << false;
    QTest::newRow("sound, stalls after 64 KB") << "second.wav" << "sawtooth_48k_stereo.wav" << true;
}

// A counter clip for a second, then a second clip of a medium that does not
// answer: the run fails, says which file, and leaves no file behind.
void tst_ExportStalls::stalledMediumFailsTheRun()
{
    QFETCH(QString, name);
    QFETCH(QString, prefixOf);
    QFETCH(bool, sound);
    StalledMedium medium(name, prefixOf.isEmpty() ? QString() : FixtureMedia::path(prefixOf));
    QVERIFY(medium.isValid());
    TimelineModel model = counterProject(1.0);
    const int second = addMedia(model, medium.path(), 3.0, !sound, sound);
    addClip(model, second, sound ? 1 : 0, 0, 1.0, 1.0, 1.5);

    const QString path = dir.filePath(QStringLiteral("stalled_%1.mp4").arg(QTest::currentDataTag()).replace(' ', '_'));
    Exporter exporter(model, path, W, H, 30.0, 5000000);
    exporter.setSoftwareCompositing(true);
    exporter.setAnswerLimit(300ms);
    QVERIFY(!run(exporter, 30000));
    QCOMPARE(exporter.failure(), QStringLiteral("%1 does not answer").arg(name));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral(".stalled*")}, QDir::Files | QDir::Hidden).size(), 0);
}

// Four media that stop answering in their open, one clip of each stacked on
// a track of its own, and reads that may wait an hour each: the cancel ends
// the read under way and every later one, so the run ends at once.
void tst_ExportStalls::cancelEndsAReadUnderWay()
{
    TimelineModel model = smallProject();
    std::vector<std::unique_ptr<StalledMedium>> media;
    for (int i = 0; i < 4; ++i) {
        // The index of this file lies at its end.
        media.push_back(std::make_unique<StalledMedium>(QStringLiteral("layer%1.mp4").arg(i),
                                                        FixtureMedia::path("counter_h264_aac.mp4")));
        QVERIFY(media.back()->isValid());
        if (i > 0)
            model.videoTracks.push_back(Track());
        addClip(model, addMedia(model, media.back()->path(), 4.0, true, false), 0, i, 0.0, 2.0);
    }
    const QString path = dir.filePath(QStringLiteral("cancelled.mp4"));
    Exporter exporter(model, path, W, H, 30.0, 5000000);
    exporter.setSoftwareCompositing(true);
    exporter.setAnswerLimit(1h);
    QSignalSpy done(&exporter, qOverload<bool>(&Exporter::finished));
    exporter.start();
    QTRY_VERIFY_WITH_TIMEOUT(media.front()->stalled(), 30000);
    exporter.requestCancel();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
    QVERIFY(!done.first().first().toBool());
    QVERIFY(exporter.failure().isEmpty()); // cancelled: no medium failed it
    QVERIFY(exporter.wait(30000));
}

QTEST_GUILESS_MAIN(tst_ExportStalls)
#include "tst_ExportStalls.moc"
