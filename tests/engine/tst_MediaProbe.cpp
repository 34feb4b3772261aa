// What an import learns of a file, on the fixtures: the real length of a
// file whose container only guesses it from the bit rate or tells none (a
// VBR MP3 without the header of its length, an animated PNG), stills that
// FFmpeg reads where Qt has no reader (DPX, OpenEXR), stills that cannot be
// read (or would cost too much) left out with why, told by their header
// alone (DPX whose data are cut or of no known descriptor, a 16-bit grey PNG
// and an 8-bit BMP beyond the bound, a float OpenEXR whose picture would
// pass it), sizes within a medium's record, a GIF with no picture to show left
// out with why, and the picture of a file with two video streams described
// as the decoders show it.

#include "engine/decoding/MediaProbe.h"

#include "model/ProjectLimits.h"
#include "tests/support/FixtureMedia.h"

#include <QSize>
#include <QTest>

#include <cmath>

class tst_MediaProbe : public QObject
{
    Q_OBJECT

private slots:
    void describesTheFileAsShown_data();
    void describesTheFileAsShown();
};

void tst_MediaProbe::describesTheFileAsShown_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<bool>("isImage");
    QTest::addColumn<bool>("hasVideo");
    QTest::addColumn<bool>("hasAudio");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("duration"); // within 0.05 s
    QTest::addColumn<QString>("failure");
    const QSize none(0, 0);
    // FFmpeg guesses 59.8 s from the bit rate of its silent start.
    QTest::newRow("VBR MP3 without a header of its length")
        << "vbr_no_xing.mp3" << true << false << false << true << none << 30.0 << 30.04 << QString();
    QTest::newRow("CBR MP3") << "sine_44k_mono.mp3" << true << false << false << true << none << 30.0 << 3.0
                             << QString();
    QTest::newRow("animated PNG, no length in its container")
        << "counter.apng" << true << false << true << false << QSize(64, 48) << 10.0 << 2.0 << QString();
    QTest::newRow("two video streams: the first, as the decoders show it")
        << "two_video_streams.mkv" << true << false << true << false << QSize(1920, 1080) << 25.0 << 0.4 << QString();
    QTest::newRow("10-bit DPX") << "markers.dpx" << true << true << true << false << QSize(160, 120) << 30.0 << 5.0
                                << QString();
    QTest::newRow("OpenEXR") << "markers.exr" << true << true << true << false << QSize(160, 120) << 30.0 << 5.0
                             << QString();
    QTest::newRow("JPEG cut short in its header: left out, with why")
        << "cut_short.jpg" << false << true << true << false << none << 30.0 << 5.0
        << "its picture is damaged or cut short";
    QTest::newRow("PNG of 30000 x 30000: left out, with why")
        << "too_many_pixels.png" << false << true << true << false << none << 30.0 << 5.0
        << "its 30000 x 30000 pixels are more than the program reads";
    // Its header alone is read: no pixel of a picture the program would
    // refuse to read is decoded.
    QTest::newRow("progressive JPEG of 30000 x 30000: left out, with why")
        << "claims_30000_progressive.jpeg" << false << true << true << false << none << 30.0 << 5.0
        << "its 30000 x 30000 pixels are more than the program reads";
    QTest::newRow("PNG of 16000 x 16000: left out, with why")
        << "black_16000.png" << false << true << true << false << none << 30.0 << 5.0
        << "its 16000 x 16000 pixels are more than the program reads";
    // Stills no road can read: their header alone tells.
    QTest::newRow("DPX of 6000 x 6000 holding 6 KB: left out, with why")
        << "claims_6000_cut.dpx" << false << true << true << false << none << 30.0 << 5.0
        << "its picture is damaged or cut short";
    QTest::newRow("DPX of an unknown descriptor: left out, with why")
        << "unknown_descriptor.dpx" << false << true << true << false << none << 30.0 << 5.0
        << "its picture is damaged or cut short";
    QTest::newRow("16-bit grey PNG of 17000 x 17000: left out, with why")
        << "grey16_17000.png" << false << true << true << false << none << 30.0 << 5.0
        << "its 17000 x 17000 pixels are more than the program reads";
    QTest::newRow("8-bit BMP of 16384 x 16384 cut after 9 KB: left out, with why")
        << "claims_16384_8bit.bmp" << false << true << true << false << none << 30.0 << 5.0
        << "its 16384 x 16384 pixels are more than the program reads";
    QTest::newRow("float OpenEXR of 6300 x 6300: left out, with why")
        << "float_6300.exr" << false << true << true << false << none << 30.0 << 5.0
        << "its 6300 x 6300 pixels are more than the program reads";
    // Sizes within what a medium's record holds, as a film's.
    QTest::newRow("TIFF of 1 x 1000000") << "tiff_1x1000000.tif" << true << true << true << false
                                         << QSize(1, ProjectLimits::maxMediaSide) << 30.0 << 5.0 << QString();
    QTest::newRow("GIF whose screen no decoder takes: left out, with why")
        << "gif_screen_65535.gif" << false << false << true << false << none << 30.0 << 0.0
        << "its picture is damaged, or has more pixels than the program reads";
    QTest::newRow("text named as a JPEG: no picture") << "not_a_picture.jpg" << false << false << false << false
                                                      << none << 30.0 << 0.0 << QString();
}

void tst_MediaProbe::describesTheFileAsShown()
{
    QFETCH(QString, file);
    QFETCH(bool, usable);
    QFETCH(bool, isImage);
    QFETCH(bool, hasVideo);
    QFETCH(bool, hasAudio);
    QFETCH(QSize, size);
    QFETCH(double, fps);
    QFETCH(double, duration);
    QFETCH(QString, failure);
    const MediaProbe probe = MediaProbe::probe(FixtureMedia::path(file));
    QVERIFY(probe.answered);
    QCOMPARE(probe.usable, usable);
    QCOMPARE(probe.isImage, isImage);
    QCOMPARE(probe.hasVideo, hasVideo);
    QCOMPARE(probe.hasAudio, hasAudio);
    QCOMPARE(QSize(probe.width, probe.height), size);
    QCOMPARE(probe.fps, fps);
    QVERIFY2(std::abs(probe.duration - duration) < 0.05, qPrintable(QString::number(probe.duration)));
    QCOMPARE(probe.endsAt, -1.0);
    QCOMPARE(probe.failure, failure);
}

QTEST_GUILESS_MAIN(tst_MediaProbe)
#include "tst_MediaProbe.moc"
