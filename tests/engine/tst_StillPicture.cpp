// The one reader of still pictures on the fixtures: the EXIF orientation of
// a phone's photo read as its shape (the picture turned upright by it), a
// picture larger than the bound read reduced with its whole size kept,
// formats Qt reads beside JPEG and PNG, formats only FFmpeg reads (DPX,
// OpenEXR, JPEG 2000; a YUV one in the colours video shows), and why a
// picture does not read; what a header alone says of
// pictures that claim gigabytes (or that only libjpeg's own header read
// follows), deep and grey pictures counted as their readers hold them,
// told by their content; one decoded picture shared by the reads of one
// file at one size, a file replaced under its name read again, a failed
// decode shared by its waiters, and decodes under way within the cache's
// budget; a decode through FFmpeg ended by its cancel.

#include "engine/pictures/StillPicture.h"

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/pictures/PictureToRgba.h"
#include "engine/pictures/YuvColour.h"
#include "engine/pictures/StillPictureCache.h"
#include "tests/support/DecodeEach.h"
#include "tests/support/FixtureMedia.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

#include <unistd.h>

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

// The process's resident bytes now; -1 when they cannot be read.
long long residentBytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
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
    void aYuvStillIsTheColourVideoRoadsShow_data();
    void aYuvStillIsTheColourVideoRoadsShow();
    void failuresSayWhy_data();
    void failuresSayWhy();
    void headerSaysWhatAReadWouldCost_data();
    void headerSaysWhatAReadWouldCost();
    void readsOfOneSizeShareOnePicture();
    void readsAtOnceShareOneDecode();
    void aFileReplacedUnderItsNameIsAnotherStill();
    void aFailedDecodeIsSharedByItsWaiters();
    void decodesUnderWayCountAgainstTheBudget();
    void aDecodeThroughFfmpegEndsOnItsCancel();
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

void tst_StillPicture::aYuvStillIsTheColourVideoRoadsShow_data()
{
    QTest::addColumn<int>("side");
    QTest::newRow("at its size") << StillPicture::canvasSide;
    QTest::newRow("read smaller") << 100;
}

void tst_StillPicture::aYuvStillIsTheColourVideoRoadsShow()
{
    // A YUV still FFmpeg decodes has the colours its picture has where a
    // video frame of it is turned into RGBA (PictureToRgba, which the
    // preview's shader and the export agree with), pixel for pixel.
    QFETCH(int, side);
    const QString path = FixtureMedia::path(QStringLiteral("markers_yuv420.j2k"));
    ff::Interrupt interrupt;
    const StillPicture still = StillPicture::read(path, interrupt, side);
    QVERIFY2(!still.isNull(), qPrintable(still.failure));
    QVERIFY(still.recognised);
    const ff::FormatContext format = ff::openInput(path);
    QVERIFY(format);
    const int stream = ff::findVideoStream(format.get());
    QVERIFY(stream >= 0);
    const ff::CodecContext codec = ff::openDecoder(format->streams[stream]);
    QVERIFY(codec);
    QImage expected(still.stored.size(), QImage::Format_RGBA8888);
    int frames = 0;
    FixtureMedia::decodeEach(format.get(), codec.get(), stream, [&](AVFrame *frame) {
        PictureToRgba converter;
        frames += converter.convert(*frame, YuvColour::ofFrame(frame, codec.get()), expected.bits(),
                                    int(expected.bytesPerLine()), expected.width(), expected.height());
    });
    QCOMPARE(frames, 1);
    QCOMPARE(still.stored.format(), expected.format());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb got = still.stored.pixel(x, y), want = expected.pixel(x, y);
            QVERIFY2(got == want, qPrintable(QStringLiteral("%1,%2 is %3, where video shows %4")
                                                 .arg(x)
                                                 .arg(y)
                                                 .arg(got, 8, 16, QLatin1Char('0'))
                                                 .arg(want, 8, 16, QLatin1Char('0'))));
        }
    }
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
    // Its header reads; its data do not.
    QTest::newRow("OpenEXR whose data are cut") << "cut_data.exr" << true << "its picture is damaged or cut short";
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
    // Headers only libjpeg follows (a stray byte before the frame, 1100
    // segments): a progressive 4:4:4 picture whose coefficients take 1.7 GB.
    QTest::newRow("progressive JPEG with a stray byte")
        << "claims_17000_progressive_stray.jpeg" << QSize(17000, 17000) << refused.arg(17000).arg(17000);
    QTest::newRow("progressive JPEG behind 1100 segments")
        << "claims_17000_progressive_comments.jpeg" << QSize(17000, 17000) << refused.arg(17000).arg(17000);
    // Converted whole by Qt: 16-bit grey at 8 bytes a pixel before it is
    // scaled, 8-bit grey and indexed pictures at 4.
    QTest::newRow("16-bit grey PNG of 12000 x 12000") << "grey16_12000.png" << QSize(12000, 12000)
                                                     << refused.arg(12000).arg(12000);
    QTest::newRow("8-bit grey PNG of 12000 x 12000") << "grey8_12000.png" << QSize(12000, 12000)
                                                    << refused.arg(12000).arg(12000);
    QTest::newRow("16-bit RGBA PNG of 8000 x 8000") << "rgba16_8000.png" << QSize(8000, 8000)
                                                   << refused.arg(8000).arg(8000);
    QTest::newRow("8-bit BMP of 16384 x 16384") << "claims_16384_8bit.bmp" << QSize(16384, 16384)
                                               << refused.arg(16384).arg(16384);
    QTest::newRow("16-bit grey PNG of 6600 x 6600") << "grey16_6600.png" << QSize(6600, 6600) << QString();
    // Only FFmpeg reads: what the bytes, the decoded picture and its RGBA
    // take together.
    QTest::newRow("float OpenEXR of 6300 x 6300") << "float_6300.exr" << QSize(6300, 6300)
                                                 << refused.arg(6300).arg(6300);
    QTest::newRow("DPX of 6000 x 6000 holding 6 KB") << "claims_6000_cut.dpx" << QSize()
                                                    << "its picture is damaged or cut short";
    QTest::newRow("DPX of an unknown descriptor") << "unknown_descriptor.dpx" << QSize()
                                                 << "its picture is damaged or cut short";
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

void tst_StillPicture::aFileReplacedUnderItsNameIsAnotherStill()
{
    // Another file renamed over the first, of the same size and time of its
    // last write (as `cp -p` or rsync leave it): its own picture shows.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("still.bmp"));
    const QString other = dir.filePath(QStringLiteral("other.bmp"));
    QVERIFY(QFile::copy(FixtureMedia::path(QStringLiteral("markers.bmp")), path));
    QFile first(path), second(other);
    QVERIFY(first.open(QIODevice::ReadWrite) && second.open(QIODevice::ReadWrite));
    // The same header, every byte of its pixels inverted.
    QByteArray bytes = first.readAll();
    const int pixelsAt = qFromLittleEndian<quint32>(bytes.constData() + 10);
    for (qsizetype i = pixelsAt; i < bytes.size(); ++i)
        bytes[i] = char(255 - quint8(bytes[i]));
    QCOMPARE(second.write(bytes), bytes.size());
    const QDateTime written = QDateTime::currentDateTimeUtc().addSecs(-60);
    QVERIFY(first.setFileTime(written, QFileDevice::FileModificationTime));
    QVERIFY(second.setFileTime(written, QFileDevice::FileModificationTime));
    first.close();
    second.close();
    ff::Interrupt interrupt;
    const StillPicture before = StillPicture::read(path, interrupt, 100);
    QVERIFY2(!before.isNull(), qPrintable(before.failure));
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(other, path));
    const StillPicture after = StillPicture::read(path, interrupt, 100);
    QVERIFY2(!after.isNull(), qPrintable(after.failure));
    const QRgb was = before.stored.pixel(5, 5), is = after.stored.pixel(5, 5);
    QVERIFY2(qRed(was) + qRed(is) == 255 && qGreen(was) + qGreen(is) == 255,
             qPrintable(QStringLiteral("%1 before, %2 after").arg(was, 0, 16).arg(is, 0, 16)));
}

void tst_StillPicture::aFailedDecodeIsSharedByItsWaiters()
{
    // The threads that wait for a decode that fails take its failure
    // instead of each decoding again in turn; so does a later read of the
    // same file.
    StillPictureCache cache;
    StillPictureCache::Key key;
    key.path = QStringLiteral("/failing.png");
    key.longestSide = 100;
    std::promise<void> begun, release;
    std::shared_future<void> released = release.get_future().share();
    auto first = std::async(std::launch::async, [&] {
        ff::Interrupt interrupt;
        return cache.find(key, interrupt, [&] {
            begun.set_value();
            released.wait();
            StillPicture failed;
            failed.failure = QStringLiteral("the first decode");
            return failed;
        });
    });
    begun.get_future().wait();
    std::atomic<int> decodedAgain{0};
    std::vector<std::future<StillPicture>> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(std::async(std::launch::async, [&] {
            ff::Interrupt interrupt;
            return cache.find(key, interrupt, [&] {
                ++decodedAgain;
                StillPicture failed;
                failed.failure = QStringLiteral("decoded again");
                return failed;
            });
        }));
    release.set_value();
    QCOMPARE(first.get().failure, QStringLiteral("the first decode"));
    for (auto &waiter : waiters)
        QCOMPARE(waiter.get().failure, QStringLiteral("the first decode"));
    QCOMPARE(decodedAgain.load(), 0);
}

void tst_StillPicture::decodesUnderWayCountAgainstTheBudget()
{
    // A decode under way holds as much as the picture it may give.
    StillPictureCache cache;
    StillPictureCache::Key kept;
    kept.path = QStringLiteral("/kept.png");
    kept.longestSide = 100;
    ff::Interrupt interrupt;
    const StillPicture small = cache.find(kept, interrupt, [] {
        StillPicture still;
        still.stored = QImage(100, 100, QImage::Format_RGBA8888);
        return still;
    });
    QCOMPARE(cache.bytes(), small.stored.sizeInBytes());
    StillPictureCache::Key large = kept;
    large.path = QStringLiteral("/large.png");
    large.longestSide = 4000;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto decoding = std::async(std::launch::async, [&] {
        ff::Interrupt own;
        return cache.find(large, own, [&] {
            released.wait();
            StillPicture still;
            still.stored = QImage(40, 40, QImage::Format_RGBA8888);
            return still;
        });
    });
    const qint64 reserved = small.stored.sizeInBytes() + qint64(4000) * 4000 * 4;
    const bool counted = QTest::qWaitFor([&] { return cache.bytes() >= reserved; }, 30000);
    const qint64 whileDecoding = cache.bytes();
    release.set_value();
    QVERIFY2(counted, qPrintable(QStringLiteral("%1 bytes while a decode of 4000 x 4000 was under way")
                                     .arg(whileDecoding)));
    QCOMPARE(decoding.get().stored.size(), QSize(40, 40));
    QCOMPARE(cache.bytes(), small.stored.sizeInBytes() + 40 * 40 * 4);
}

void tst_StillPicture::aDecodeThroughFfmpegEndsOnItsCancel()
{
    // A float OpenEXR of 3000 x 2000 (a picture of 72 MB) cancelled once
    // its pixels are being written: the read ends with no picture.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("float.exr"));
    QVERIFY(QFile::copy(FixtureMedia::path(QStringLiteral("float_3000x2000.exr")), path));
    ff::Interrupt interrupt;
    std::atomic<bool> done{false};
    const long long before = residentBytes();
    QVERIFY(before > 0);
    std::thread watcher([&] {
        while (!done.load() && residentBytes() - before < (24LL << 20)) {
        }
        interrupt.cancel();
    });
    const StillPicture still = StillPicture::read(path, interrupt);
    done = true;
    watcher.join();
    QVERIFY2(still.isNull(), "read whole, the cancel not looked at");
    QVERIFY(still.failure.isEmpty());
}

QTEST_GUILESS_MAIN(tst_StillPicture)
#include "tst_StillPicture.moc"

