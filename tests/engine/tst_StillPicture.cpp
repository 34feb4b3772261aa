// The one reader of still pictures on the fixtures: the EXIF orientation of
// a phone's photo read as its shape (the picture turned upright by it), a
// picture larger than the bound read reduced with its whole size kept,
// formats Qt reads beside JPEG and PNG, formats only FFmpeg reads (DPX,
// OpenEXR), and why a picture does not read; what a header alone says of
// pictures that claim gigabytes, told by their content, and one decoded
// picture shared by the reads of one file at one size.

#include "engine/pictures/StillPicture.h"

#include "engine/files/FfmpegInterrupt.h"
#include "tests/support/FixtureMedia.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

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
    void headerSaysWhatAReadWouldCost_data();
    void headerSaysWhatAReadWouldCost();
    void readsOfOneSizeShareOnePicture();
    void readsAtOnceShareOneDecode();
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

void tst_StillPicture::headerSaysWhatAReadWouldCost_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("failure"); // empty: read, at most the largest canvas long
    const QString refused = QStringLiteral("its %1 x %2 pixels are more than the program reads");
    // libjpeg keeps a progressive file's coefficients whole, whatever size
    // it is read at: 2.7 GB.
    QTest::newRow("progressive JPEG of 30000 x 30000")
        << "claims_30000_progressive.jpeg" << QSize(30000, 30000) << refused.arg(30000).arg(30000);
    QTest::newRow("the same bytes named as a PNG")
        << "claims_30000_progressive_named.png" << QSize(30000, 30000) << refused.arg(30000).arg(30000);
    QTest::newRow("cut BMP of 16384 x 16384") << "claims_16384.bmp" << QSize(16384, 16384)
                                              << refused.arg(16384).arg(16384);
    QTest::newRow("PNG of 16000 x 16000") << "black_16000.png" << QSize(16000, 16000)
                                          << refused.arg(16000).arg(16000);
    // Reduced while it decodes.
    QTest::newRow("baseline JPEG of 30000 x 30000") << "claims_30000_baseline.jpg" << QSize(30000, 30000)
                                                    << QString();
    QTest::newRow("TIFF of 1 x 1000000") << "tiff_1x1000000.tif" << QSize(1, 1000000) << QString();
    QTest::newRow("photo of 48 megapixels") << "photo_48mp.jpg" << QSize(8000, 6000) << QString();
    QTest::newRow("DPX, through FFmpeg") << "markers.dpx" << QSize(160, 120) << QString();
}

void tst_StillPicture::headerSaysWhatAReadWouldCost()
{
    // The header tells the size and whether the picture would be read; a
    // read then does as it said, within the largest canvas.
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(QString, failure);
    const QString path = FixtureMedia::path(file);
    ff::Interrupt interrupt;
    const StillPicture header = StillPicture::header(path, interrupt);
    QVERIFY(header.recognised);
    QVERIFY(header.isNull());
    QCOMPARE(header.fullSize, size);
    QCOMPARE(header.failure, failure);
    const StillPicture still = StillPicture::read(path, interrupt);
    QCOMPARE(still.failure, failure);
    QCOMPARE(still.isNull(), !failure.isEmpty());
    if (!still.isNull()) {
        QCOMPARE(still.fullSize, size);
        QVERIFY(still.stored.width() <= StillPicture::canvasSide && still.stored.height() <= StillPicture::canvasSide);
        QVERIFY(still.stored.width() >= std::min(size.width(), StillPicture::canvasSide * 3 / 4));
        QCOMPARE(still.stored.format(), QImage::Format_RGBA8888);
    }
    QVERIFY(!interrupt.stalled());
}

void tst_StillPicture::readsOfOneSizeShareOnePicture()
{
    // Reads of one file at one size share one picture; another size is
    // another picture, and so is the file once it changed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("still.jpg"));
    QVERIFY(QFile::copy(FixtureMedia::path(QStringLiteral("photo_320x240.jpg")), path));
    ff::Interrupt interrupt;
    const StillPicture first = StillPicture::read(path, interrupt, 200);
    const StillPicture again = StillPicture::read(path, interrupt, 200);
    QCOMPARE(first.stored.size(), QSize(200, 150));
    QCOMPARE(again.stored.constBits(), first.stored.constBits());
    const StillPicture smaller = StillPicture::read(path, interrupt, 100);
    QCOMPARE(smaller.stored.size(), QSize(100, 75));
    QVERIFY(smaller.stored.constBits() != first.stored.constBits());
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::copy(FixtureMedia::path(QStringLiteral("odd_333x187.png")), path));
    const StillPicture changed = StillPicture::read(path, interrupt, 200);
    QCOMPARE(changed.stored.size(), QSize(200, 112));
}

void tst_StillPicture::readsAtOnceShareOneDecode()
{
    // Roads that ask for one still at once wait for one decode of it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(QFile::copy(FixtureMedia::path(QStringLiteral("photo_48mp.jpg")), path));
    std::vector<std::future<QImage>> reads;
    for (int i = 0; i < 4; ++i)
        reads.push_back(std::async(std::launch::async, [&path] {
            ff::Interrupt interrupt;
            return StillPicture::read(path, interrupt, 4000).stored;
        }));
    std::vector<QImage> pictures;
    for (auto &read : reads)
        pictures.push_back(read.get());
    QCOMPARE(pictures[0].size(), QSize(4000, 3000));
    for (const QImage &picture : pictures)
        QCOMPARE(picture.constBits(), pictures[0].constBits());
}

QTEST_GUILESS_MAIN(tst_StillPicture)
#include "tst_StillPicture.moc"
