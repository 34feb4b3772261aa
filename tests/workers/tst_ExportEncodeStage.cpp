// The export's encoding threads: pictures handed over are all encoded, in
// order, before finish() returns; a picture that cannot be converted ends
// the stage as failed and refuses what comes after.

#include "workers/Encoder.h"
#include "workers/ExportEncodeStage.h"
#include "workers/ExportFrameRate.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class tst_ExportEncodeStage : public QObject
{
    Q_OBJECT

private slots:
    void encodesEveryPictureHandedOver();
    void aFailedConversionStopsTheStage();
};

void tst_ExportEncodeStage::encodesEveryPictureHandedOver()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stage.mp4"));
    Encoder encoder;
    const ExportFrameRate rate = ExportFrameRate::fromFps(30.0);
    QVERIFY(encoder.open(path.toStdString(), 64, 48, rate, 48000, 1000000));
    {
        ExportEncodeStage stage(encoder, nullptr, rate, 48000, 64, 48, 2); // fewer places than pictures
        for (int i = 0; i < 12; ++i) {
            std::vector<std::uint8_t> picture = stage.takeBuffer();
            QCOMPARE(picture.size(), size_t(64 * 48 * 4));
            std::fill(picture.begin(), picture.end(), std::uint8_t(20 * i));
            QVERIFY(stage.push(std::move(picture), i));
        }
        QVERIFY(stage.finish());
        QVERIFY(stage.encodeNs() > 0);
        QVERIFY(stage.convertNs() > 0);
    }
    QVERIFY(encoder.finish());

    // Twelve pictures, one per frame time, their brightness rising in order.
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v"),
                 QStringLiteral("-count_frames"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), QStringLiteral("12"));
    QProcess levels;
    levels.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                            QStringLiteral("-vf"), QStringLiteral("scale=1:1,format=gray"),
                                            QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-")});
    QVERIFY(levels.waitForFinished(30000));
    const QByteArray grey = levels.readAllStandardOutput();
    QCOMPARE(grey.size(), 12);
    for (int i = 1; i < grey.size(); ++i)
        QVERIFY2(quint8(grey[i]) > quint8(grey[i - 1]), qPrintable(QString::number(i)));
}

void tst_ExportEncodeStage::aFailedConversionStopsTheStage()
{
    // A sound-only file has no picture to convert into.
    QTemporaryDir dir;
    Encoder encoder;
    const ExportFrameRate rate = ExportFrameRate::fromFps(30.0);
    QVERIFY(encoder.open(dir.filePath(QStringLiteral("sound.mp3")).toStdString(), 16, 16, rate, 48000, 1000000));
    ExportEncodeStage stage(encoder, nullptr, rate, 48000, 16, 16);
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        refused = !stage.push(stage.takeBuffer(), i);
        if (!refused)
            QTest::qWait(5);
    }
    QVERIFY(refused);
    QVERIFY(!stage.finish());
}

QTEST_GUILESS_MAIN(tst_ExportEncodeStage)
#include "tst_ExportEncodeStage.moc"
