// The one reader of still pictures on the fixtures: the EXIF orientation of
// a phone's photo read as its shape (the picture turned upright by it), a
// picture larger than the bound read reduced with its whole size kept,
// formats Qt reads beside JPEG and PNG, formats only FFmpeg reads (DPX,
// OpenEXR), and why a picture does not read.

#include "engine/StillPicture.h"

#include "engine/FfmpegInterrupt.h"
#include "tests/support/FixtureMedia.h"

#include <QImage>
#include <QTest>

#include <cmath>

namespace {

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 60 && std::abs(qGreen(a) - qGreen(b)) < 60
           && std::abs(qBlue(a) - qBlue(b)) < 60;
}

// Red at the top-left, green at the top-right, blue at the bottom-left and
// grey in the middle of the picture, markers `side` shares of its width.
QString markersWrong(const QImage &picture, double side)
{
    const int w = picture.width(), h = picture.height();
    const int mx = int(w * side / 2), my = int(w * side / 2);
    const struct
    {
        QPoint at;
        QRgb colour;
    } spots[] = {{{mx, my}, qRgb(255, 0, 0)},
                 {{w - 1 - mx, my}, qRgb(0, 255, 0)},
                 {{mx, h - 1 - my}, qRgb(0, 0, 255)},
                 {{w / 2, h / 2}, qRgb(128, 128, 128)}};
    QStringList wrong;
    for (const auto &spot : spots)
        if (!near(picture.pixel(spot.at), spot.colour))
            wrong << QStringLiteral("%1,%2 is %3").arg(spot.at.x()).arg(spot.at.y()).arg(picture.pixel(spot.at), 0, 16);
    return wrong.join(QStringLiteral("; "));
}

} // namespace

class tst_StillPicture : public QObject
{
    Q_OBJECT

private slots:
    void readUpright_data();
    void readUpright();
    void largerThanTheBoundIsReadReduced();
    void readThroughFfmpegWithinTheBound_data();
    void readThroughFfmpegWithinTheBound();
    void failuresSayWhy_data();
    void failuresSayWhy();
};

void tst_StillPicture::readUpright_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("shown");
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("EXIF orientation %d", orientation)
            << QStringLiteral("exif_%1.jpg").arg(orientation)
            << (orientation <= 4 ? QSize(120, 160) : QSize(160, 120)) << QSize(120, 160);
    // Qt has no reader for DPX and OpenEXR: FFmpeg decodes them.
    for (const char *kind : {"webp", "tiff", "bmp", "dpx", "exr"})
        QTest::newRow(kind) << QStringLiteral("markers.%1").arg(QLatin1String(kind)) << QSize(160, 120)
                            << QSize(160, 120);
}

void tst_StillPicture::readUpright()
{
    QFETCH(QString, file);
    QFETCH(QSize, stored);
    QFETCH(QSize, shown);
    ff::Interrupt interrupt;
    const StillPicture still = StillPicture::read(FixtureMedia::path(file), interrupt);
    QVERIFY2(!still.isNull(), qPrintable(still.failure));
    QVERIFY(still.failure.isEmpty());
    QCOMPARE(still.fullSize, stored);
    QCOMPARE(still.stored.size(), stored);
    QCOMPARE(still.shownSize(), shown);
    const QImage upright = still.upright();
    QCOMPARE(upright.size(), shown);
    const QString wrong = markersWrong(upright, 40.0 / shown.width());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void tst_StillPicture::largerThanTheBoundIsReadReduced()
{
    // 8000 x 6000: within any canvas, read whole; above a bound, read at it
    // with its proportions, its whole size still known.
    const QString path = FixtureMedia::path(QStringLiteral("photo_48mp.jpg"));
    ff::Interrupt interrupt;
    const StillPicture whole = StillPicture::read(path, interrupt);
    QCOMPARE(whole.stored.size(), QSize(8000, 6000));
    for (const int side : {1000, 999, 300}) {
        const StillPicture reduced = StillPicture::read(path, interrupt, side);
        QCOMPARE(reduced.fullSize, QSize(8000, 6000));
        QCOMPARE(reduced.shownSize(), QSize(8000, 6000));
        QCOMPARE(reduced.stored.width(), side);
        QCOMPARE(reduced.stored.height(), int(std::lround(side * 0.75)));
        const QString wrong = markersWrong(reduced.stored, 1500.0 / 8000);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
}

void tst_StillPicture::readThroughFfmpegWithinTheBound_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("10-bit DPX") << "markers.dpx";
    QTest::newRow("OpenEXR") << "markers.exr";
}

void tst_StillPicture::readThroughFfmpegWithinTheBound()
{
    // The pictures FFmpeg reads are bounded as Qt's are: read reduced to
    // the side asked, their whole size known.
    QFETCH(QString, file);
    ff::Interrupt interrupt;
    const StillPicture reduced = StillPicture::read(FixtureMedia::path(file), interrupt, 100);
    QVERIFY2(!reduced.isNull(), qPrintable(reduced.failure));
    QVERIFY(reduced.recognised);
    QCOMPARE(reduced.fullSize, QSize(160, 120));
    QCOMPARE(reduced.shownSize(), QSize(160, 120));
    QCOMPARE(reduced.stored.size(), QSize(100, 75));
    const QString wrong = markersWrong(reduced.stored, 40.0 / 160);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void tst_StillPicture::failuresSayWhy_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<QString>("failure");
    QTest::newRow("text named as a JPEG") << "not_a_picture.jpg" << false
                                          << "its picture format is not one the program reads";
    QTest::newRow("JPEG cut short in its header") << "cut_short.jpg" << true << "its picture is damaged or cut short";
    QTest::newRow("PNG of 30000 x 30000") << "too_many_pixels.png" << true
                                          << "its 30000 x 30000 pixels are more than the program reads";
}

void tst_StillPicture::failuresSayWhy()
{
    QFETCH(QString, file);
    QFETCH(bool, recognised);
    QFETCH(QString, failure);
    ff::Interrupt interrupt;
    const StillPicture still = StillPicture::read(FixtureMedia::path(file), interrupt);
    QVERIFY(still.isNull());
    QCOMPARE(still.recognised, recognised);
    QCOMPARE(still.failure, failure);
    QVERIFY(!interrupt.stalled());
}

QTEST_GUILESS_MAIN(tst_StillPicture)
#include "tst_StillPicture.moc"
