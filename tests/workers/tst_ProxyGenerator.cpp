#include "workers/ProxyGenerator.h"

#include "engine/decoding/ClipFrameSource.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/pictures/PictureShape.h"
#include "tests/support/DecodeEach.h"
#include "tests/support/FixtureMedia.h"
#include "tests/workers/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

struct DecodedFrame
{
    double time; // seconds from the file's start, as the engine counts
    int index;   // the counter the picture carries; -1 for other pictures
};

struct Decoded
{
    std::vector<DecodedFrame> frames;
    int width = 0, height = 0;
    int packets = 0, keyPackets = 0;
};

// Every frame of the first video stream, the decoder drained at the end.
Decoded decodeAll(const QString &path)
{
    Decoded out;
    const ff::FormatContext format = ff::openInput(path);
    const int index = format ? ff::findVideoStream(format.get()) : -1;
    if (index < 0)
        return out;
    ff::readOnlyStream(format.get(), index);
    const AVStream *stream = format->streams[index];
    const ff::CodecContext codec = ff::openDecoder(stream);
    if (!codec)
        return out;
    out.width = codec->width;
    out.height = codec->height;
    const double start = ff::startTime(format.get());
    FixtureMedia::decodeEach(
        format.get(), codec.get(), index,
        [&](AVFrame *frame) {
            const double t = double(frame->best_effort_timestamp) * av_q2d(stream->time_base) - start;
            out.frames.push_back({t, FixtureMedia::frameIndexFromLuma(frame->data[0], frame->linesize[0],
                                                                      frame->width, frame->height)});
        },
        [&](const AVPacket *packet) {
            ++out.packets;
            out.keyPackets += (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
        });
    return out;
}

QStringList proxiesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("vorlix_proxy_*")}, QDir::Files | QDir::System);
}

// A file's video stream as the preview's decoder opens it.
struct Stream
{
    int codec = AV_CODEC_ID_NONE;
    int pixelFormat = AV_PIX_FMT_NONE;
    QSize stored;
    PictureShape shape;

    QSize shown() const { return shape.shownSize(stored); }
};

Stream streamOf(const QString &path)
{
    Stream out;
    const ff::FormatContext format = ff::openInput(path);
    const int index = format ? ff::findVideoStream(format.get()) : -1;
    if (index < 0)
        return out;
    AVStream *stream = format->streams[index];
    out.codec = stream->codecpar->codec_id;
    out.pixelFormat = stream->codecpar->format;
    out.stored = QSize(stream->codecpar->width, stream->codecpar->height);
    out.shape = PictureShape::ofStream(format.get(), stream);
    return out;
}

// The first picture of a file as the engine shows it (upright, its pixels'
// shape applied), letterboxed into `output`, and where it lies in it.
struct Shown
{
    QImage image;
    QRect area;
};

Shown firstPicture(const QString &path, QSize output)
{
    Shown out;
    ClipFrameSource source;
    QByteArray pixels;
    int stride = 0;
    if (!source.open(path, false, false, 0.4) || !source.getFrame(0.0, pixels, output.width(), output.height(), stride))
        return out;
    out.image = QImage(reinterpret_cast<const uchar *>(pixels.constData()), output.width(), output.height(), stride,
                       QImage::Format_RGBA8888)
                    .copy();
    out.area = source.pictureArea();
    return out;
}

// What the turned and anamorphic fixtures show: grey with a red square at
// the top left, a green one at the top right and a blue one at the bottom
// left. Empty when the picture shows them, else what it shows instead.
QString markersMissing(const QImage &picture)
{
    const auto near = [](QColor c, int r, int g, int b) {
        return std::abs(c.red() - r) < 60 && std::abs(c.green() - g) < 60 && std::abs(c.blue() - b) < 60;
    };
    const int dx = std::max(1, picture.width() * 3 / 100), dy = std::max(1, picture.height() * 3 / 100);
    const int right = picture.width() - 1 - dx, bottom = picture.height() - 1 - dy;
    const struct
    {
        QPoint at;
        int r, g, b;
    } expected[] = {{{dx, dy}, 255, 0, 0},
                    {{right, dy}, 0, 255, 0},
                    {{dx, bottom}, 0, 0, 255},
                    {{right, bottom}, 128, 128, 128}};
    QStringList wrong;
    for (const auto &e : expected) {
        const QColor c = picture.pixelColor(e.at);
        if (!near(c, e.r, e.g, e.b))
            wrong.append(QStringLiteral("(%1, %2) is %3").arg(e.at.x()).arg(e.at.y()).arg(c.name()));
    }
    return wrong.join(QStringLiteral("; "));
}

} // namespace

class ProxyGeneratorTest : public QObject
{
    Q_OBJECT

    QTemporaryDir temp;

private slots:
    void initTestCase()
    {
        QVERIFY(temp.isValid());
        qputenv("TMPDIR", temp.path().toLocal8Bit()); // QDir::tempPath() follows it
        QCOMPARE(QDir::tempPath(), QDir(temp.path()).canonicalPath());
    }

    void init()
    {
        for (const QString &name : QDir(temp.path()).entryList(QDir::Files | QDir::System))
            QFile::remove(temp.filePath(name));
    }

    void sizeRules_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("proxy");
        QTest::newRow("2160p") << QSize(3840, 2160) << QSize(1280, 720);
        QTest::newRow("1080p") << QSize(1920, 1080) << QSize(1280, 720);
        QTest::newRow("720p stays") << QSize(1280, 720) << QSize(1280, 720);
        QTest::newRow("odd") << QSize(1001, 563) << QSize(1000, 562);
        QTest::newRow("portrait, wide") << QSize(2000, 3000) << QSize(1280, 1920);
        QTest::newRow("portrait 1080x1920 keeps its height") << QSize(1080, 1920) << QSize(1080, 1920);
        QTest::newRow("wide strip") << QSize(1400, 200) << QSize(1280, 182);
    }
    void sizeRules()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, proxy);
        QCOMPARE(ProxyGenerator::proxySize(source.width(), source.height()), proxy);
    }

    // Whether a video stream gets a proxy, from what its decoder gives.
    void proxyPays_data()
    {
        QTest::addColumn<int>("codec");
        QTest::addColumn<int>("pixelFormat");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<bool>("pays");
        const QSize small(320, 180), hd(1280, 720), fullHd(1920, 1080);
        // As light to decode as a proxy, and no wider: its own file plays.
        QTest::newRow("H.264 320x180") << int(AV_CODEC_ID_H264) << int(AV_PIX_FMT_YUV420P) << small << false;
        QTest::newRow("H.264 1280x720") << int(AV_CODEC_ID_H264) << int(AV_PIX_FMT_YUV420P) << hd << false;
        QTest::newRow("H.264 full range") << int(AV_CODEC_ID_H264) << int(AV_PIX_FMT_YUVJ420P) << hd << false;
        QTest::newRow("H.264 grey") << int(AV_CODEC_ID_H264) << int(AV_PIX_FMT_GRAY8) << small << false;
        QTest::newRow("H.264 portrait 720x1280") << int(AV_CODEC_ID_H264) << int(AV_PIX_FMT_YUV420P)
                                                 << QSize(720, 1280) << false;
        QTest::newRow("MPEG-4 Part 2") << int(AV_CODEC_ID_MPEG4) << int(AV_PIX_FMT_YUV420P) << small << false;
        QTest::newRow("MPEG-2 PAL") << int(AV_CODEC_ID_MPEG2VIDEO) << int(AV_PIX_FMT_YUV420P) << QSize(720, 576)
                                    << false;
        QTest::newRow("VP8") << int(AV_CODEC_ID_VP8) << int(AV_PIX_FMT_YUV420P) << hd << false;
        QTest::newRow("Motion JPEG 4:2:0") << int(AV_CODEC_ID_MJPEG) << int(AV_PIX_FMT_YUVJ420P) << small << false;
        // Wider than a proxy.
        QTest::newRow("H.264 1920x1080") << int(AV_CODEC_ID_H264) << int(AV_PIX_FMT_YUV420P) << fullHd << true;
        QTest::newRow("H.264 1282x720") << int(AV_CODEC_ID_H264) << int(AV_PIX_FMT_YUV420P) << QSize(1282, 720)
                                        << true;
        QTest::newRow("MPEG-2 1920x1080") << int(AV_CODEC_ID_MPEG2VIDEO) << int(AV_PIX_FMT_YUV420P) << fullHd
                                          << true;
        // Costlier to decode at the same size.
        QTest::newRow("HEVC") << int(AV_CODEC_ID_HEVC) << int(AV_PIX_FMT_YUV420P) << small << true;
        QTest::newRow("VP9") << int(AV_CODEC_ID_VP9) << int(AV_PIX_FMT_YUV420P) << small << true;
        QTest::newRow("AV1") << int(AV_CODEC_ID_AV1) << int(AV_PIX_FMT_YUV420P) << small << true;
        QTest::newRow("ProRes 422") << int(AV_CODEC_ID_PRORES) << int(AV_PIX_FMT_YUV422P10LE) << small << true;
        QTest::newRow("FFV1") << int(AV_CODEC_ID_FFV1) << int(AV_PIX_FMT_YUV420P) << small << true;
        QTest::newRow("H.264 10-bit") << int(AV_CODEC_ID_H264) << int(AV_PIX_FMT_YUV420P10LE) << small << true;
        QTest::newRow("H.264 4:2:2") << int(AV_CODEC_ID_H264) << int(AV_PIX_FMT_YUV422P) << small << true;
        QTest::newRow("H.264 4:4:4") << int(AV_CODEC_ID_H264) << int(AV_PIX_FMT_YUV444P) << small << true;
        QTest::newRow("H.264 RGB") << int(AV_CODEC_ID_H264) << int(AV_PIX_FMT_GBRP) << small << true;
        QTest::newRow("Motion JPEG 4:2:2") << int(AV_CODEC_ID_MJPEG) << int(AV_PIX_FMT_YUVJ422P) << small << true;
        // Alpha, which a proxy would lose, whatever else.
        QTest::newRow("VP9 with alpha") << int(AV_CODEC_ID_VP9) << int(AV_PIX_FMT_YUVA420P) << small << false;
        QTest::newRow("VP9 with alpha, 4K") << int(AV_CODEC_ID_VP9) << int(AV_PIX_FMT_YUVA420P)
                                            << QSize(3840, 2160) << false;
        QTest::newRow("ProRes 4444") << int(AV_CODEC_ID_PRORES) << int(AV_PIX_FMT_YUVA444P12LE) << small << false;
        QTest::newRow("QuickTime Animation") << int(AV_CODEC_ID_QTRLE) << int(AV_PIX_FMT_ARGB) << small << false;
        QTest::newRow("PNG") << int(AV_CODEC_ID_PNG) << int(AV_PIX_FMT_RGBA) << fullHd << false;
        // Pictures of no known format cannot be told.
        QTest::newRow("unknown pixel format") << int(AV_CODEC_ID_HEVC) << int(AV_PIX_FMT_NONE) << fullHd << false;
    }
    void proxyPays()
    {
        QFETCH(int, codec);
        QFETCH(int, pixelFormat);
        QFETCH(QSize, stored);
        QFETCH(bool, pays);
        QCOMPARE(ProxyGenerator::proxyPays(codec, pixelFormat, stored), pays);
    }

    // Which files get a proxy, each decided by what its stream says; a proxy
    // is lighter than its source in bytes and shows the same picture: the
    // same proportions and, for the turned and anamorphic pictures, the
    // markers where the source shows them.
    void whoGetsAProxy_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("made");
        QTest::addColumn<bool>("markers");
        QTest::newRow("small H.264") << "counter_h264_aac.mp4" << false << false;
        QTest::newRow("small MPEG-4 Part 2") << "counter_mpeg4_mp2.avi" << false << false;
        QTest::newRow("small H.264, turned") << "rotated_90.mp4" << false << false;
        QTest::newRow("small H.264, anamorphic") << "anamorphic_pal.mp4" << false << false;
        QTest::newRow("1080p H.264") << "wk_camera_1920x1080.mp4" << true << false;
        QTest::newRow("VP9") << "counter_vp9_vorbis.mkv" << true << false;
        QTest::newRow("FFV1") << "wk_odd_333x187.mkv" << true << false;
        QTest::newRow("ProRes, 10-bit 4:2:2") << "wk_counter_prores.mov" << true << false;
        QTest::newRow("ProRes, turned 90") << "wk_rotated_90_prores.mov" << true << true;
        QTest::newRow("1600x900 ProRes, turned 270") << "wk_rotated_270_1600.mov" << true << true;
        QTest::newRow("ProRes, anamorphic") << "wk_anamorphic_prores.mov" << true << true;
        // A proxy would pay, but its all-key-frame pictures outgrow these
        // files: it is dropped.
        QTest::newRow("HEVC, lighter than its proxy") << "sk_hevc.mp4" << false << false;
        QTest::newRow("1400x200 H.264, lighter than its proxy") << "wk_wide_1400x200.mp4" << false << false;
        QTest::newRow("VP9 with alpha") << "alpha_vp9.webm" << false << false;
        QTest::newRow("ProRes 4444 with alpha") << "alpha_prores.mov" << false << false;
        QTest::newRow("QuickTime Animation with alpha") << "alpha_qtrle.mov" << false << false;
        QTest::newRow("PNG in MOV with alpha") << "alpha_png.mov" << false << false;
    }
    void whoGetsAProxy()
    {
        QFETCH(QString, file);
        QFETCH(bool, made);
        QFETCH(bool, markers);
        const QString source = FixtureMedia::path(file);
        ProxyGenerator worker;
        const QString proxy = worker.generateProxy({7, source, 0});
        QCOMPARE(!proxy.isEmpty(), made);
        QCOMPARE(proxiesIn(temp.path()).size(), made ? 1 : 0);
        if (!made)
            return;

        QVERIFY(QFileInfo(proxy).size() < QFileInfo(source).size());
        const Stream from = streamOf(source);
        const Stream to = streamOf(proxy);
        QCOMPARE(to.codec, int(AV_CODEC_ID_H264));
        QCOMPARE(to.pixelFormat, int(AV_PIX_FMT_YUV420P));
        QCOMPARE(to.stored, ProxyGenerator::proxySize(from.stored.width(), from.stored.height()));
        QCOMPARE(to.shape.orientation(), from.shape.orientation());
        QVERIFY2(std::abs(to.shape.pixelAspect - from.shape.pixelAspect) < 1e-3,
                 qPrintable(QStringLiteral("pixels %1 wide, the source's %2")
                                .arg(to.shape.pixelAspect)
                                .arg(from.shape.pixelAspect)));
        const double sourceAspect = double(from.shown().width()) / from.shown().height();
        const double proxyAspect = double(to.shown().width()) / to.shown().height();
        QVERIFY2(std::abs(proxyAspect / sourceAspect - 1.0) < 0.01,
                 qPrintable(QStringLiteral("shown at %1, the source at %2").arg(proxyAspect).arg(sourceAspect)));
        if (!markers)
            return;
        // Both drawn into the source's shown size: each fills it, upright.
        const QSize output = from.shown();
        for (const QString &path : {source, proxy}) {
            const Shown shown = firstPicture(path, output);
            QVERIFY2(!shown.image.isNull(), qPrintable(path));
            QCOMPARE(shown.area, QRect(QPoint(0, 0), output));
            const QString missing = markersMissing(shown.image);
            QVERIFY2(missing.isEmpty(), qPrintable(path + QStringLiteral(": ") + missing));
        }
    }

    void extensions_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("wanted");
        QTest::newRow("JPG") << "/m/Photo.JPG" << false;
        QTest::newRow("png") << "/m/a.png" << false;
        QTest::newRow("jpeg") << "/m/a.jpeg" << false;
        QTest::newRow("gif") << "/m/a.gif" << false;
        QTest::newRow("mp3") << "/m/a.mp3" << false;
        QTest::newRow("wav") << "/m/a.wav" << false;
        QTest::newRow("aac") << "/m/a.aac" << false;
        QTest::newRow("M4A") << "/m/a.M4A" << false;
        QTest::newRow("MOV") << "/m/a.MOV" << true;
        QTest::newRow("ogg") << "/m/a.ogg" << true;
        QTest::newRow("mp4") << "/m/a.mp4" << true;
    }
    void extensions()
    {
        QFETCH(QString, path);
        QFETCH(bool, wanted);
        QCOMPARE(ProxyGenerator::wantsProxy(path), wanted);
    }

    // The proxy holds every frame of its source, each a key frame, at the
    // source frame's time from the file's start; a first frame after the
    // start moves to it.
    void framesMatchTheSource_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("mp4 with B-frames") << "counter_h264_aac.mp4";
        QTest::newRow("MPEG-TS starting at 1.46 s") << "wk_offset_counter.ts";
        QTest::newRow("variable frame rate") << "wk_vfr_counter.mkv";
        QTest::newRow("AVI, MPEG-4") << "counter_mpeg4_mp2.avi";
        QTest::newRow("Matroska starting at 3 s") << "wk_intra_offset.mkv";
    }
    void framesMatchTheSource()
    {
        QFETCH(QString, file);
        const QString output = temp.filePath(QStringLiteral("proxy.mov"));
        ProxyGenerator worker;
        QVERIFY(worker.writeProxy(FixtureMedia::path(file), output));
        const Decoded source = decodeAll(FixtureMedia::path(file));
        const Decoded proxy = decodeAll(output);
        QVERIFY(!source.frames.empty());
        QCOMPARE(proxy.width, source.width);
        QCOMPARE(proxy.height, source.height);
        QCOMPARE(proxy.packets, int(source.frames.size()));
        QCOMPARE(proxy.keyPackets, proxy.packets);
        QCOMPARE(proxy.frames.size(), source.frames.size());
        for (size_t i = 0; i < source.frames.size(); ++i) {
            QCOMPARE(proxy.frames[i].index, source.frames[i].index);
            QVERIFY(source.frames[i].index >= 0);
            const double expected = i == 0 ? 0.0 : source.frames[i].time;
            QVERIFY2(std::abs(proxy.frames[i].time - expected) < 0.0005,
                     qPrintable(QStringLiteral("frame %1: proxy %2 s, source %3 s")
                                    .arg(i)
                                    .arg(proxy.frames[i].time)
                                    .arg(source.frames[i].time)));
        }
    }

    // A proxy shows its source's colours: the full-range file's and the
    // untagged large one's (read BT.709 for its 1080 rows, where the proxy
    // has fewer than 720) patches, shown by the engine from the proxy as
    // from the source, each channel of each patch within a level.
    void proxyShowsTheSourcesColours_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("full-range MJPEG 4:2:2") << "full_mjpeg_422.avi";
        QTest::newRow("untagged DCI 2K") << "untagged_dci_2k.mp4";
    }
    void proxyShowsTheSourcesColours()
    {
        QFETCH(QString, file);
        const QString output = temp.filePath(QStringLiteral("proxy.mov"));
        ProxyGenerator worker;
        QVERIFY(worker.writeProxy(FixtureMedia::path(file), output));
        const QSize canvas(320, 180);
        const Shown source = firstPicture(FixtureMedia::path(file), canvas);
        const Shown proxy = firstPicture(output, canvas);
        QVERIFY(!source.image.isNull() && !proxy.image.isNull());
        QCOMPARE(proxy.area, source.area);
        // The middle of each of the four patches (see make_media.sh).
        const auto patch = [](const QImage &picture, int index, int channel) {
            double sum = 0.0;
            int n = 0;
            for (int y = 60; y < 120; ++y)
                for (int x = index * 80 + 20; x < index * 80 + 60; ++x, ++n) {
                    const QRgb c = picture.pixel(x, y);
                    sum += channel == 0 ? qRed(c) : channel == 1 ? qGreen(c) : qBlue(c);
                }
            return sum / n;
        };
        for (int index = 0; index < 4; ++index)
            for (int channel = 0; channel < 3; ++channel) {
                const double want = patch(source.image, index, channel), got = patch(proxy.image, index, channel);
                QVERIFY2(std::abs(got - want) <= 1.0,
                         qPrintable(QStringLiteral("patch %1, channel %2: the proxy shows %3, the source %4")
                                        .arg(index)
                                        .arg(channel)
                                        .arg(got, 0, 'f', 1)
                                        .arg(want, 0, 'f', 1)));
            }
    }

    void proxySizes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::newRow("portrait") << "portrait_180x320.mp4" << QSize(180, 320);
        QTest::newRow("odd") << "wk_odd_333x187.mkv" << QSize(332, 186);
        QTest::newRow("wider than 1280") << "wk_wide_1400x200.mp4" << QSize(1280, 182);
    }
    void proxySizes()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        const QString output = temp.filePath(QStringLiteral("proxy.mov"));
        ProxyGenerator worker;
        QVERIFY(worker.writeProxy(FixtureMedia::path(file), output));
        const Decoded proxy = decodeAll(output);
        QCOMPARE(QSize(proxy.width, proxy.height), size);
        QCOMPARE(proxy.frames.size(), decodeAll(FixtureMedia::path(file)).frames.size());
    }

    // Pictures and sounds are not queued: a picture would otherwise make a
    // one-frame proxy. Every job queued is answered once: with its proxy, or
    // with none when its file is to play itself. Jobs start in the order
    // asked, but a long one lets a short one through, so the answers may
    // come in either order.
    void workerAnswersEveryJob()
    {
        std::map<int, QStringList> answers; // by medium; an empty path: no proxy
        std::vector<int> generations;
        {
            ProxyGenerator worker;
            connect(&worker, &ProxyGenerator::proxyReady, this, [&](int id, const QString &path, int g) {
                answers[id] << path;
                generations.push_back(g);
            });
            connect(&worker, &ProxyGenerator::noProxy, this, [&](int id, int g) {
                answers[id] << QString();
                generations.push_back(g);
            });
            worker.requestProxy(1, FixtureMedia::path("photo_320x240.jpg"), 6);
            worker.requestProxy(2, FixtureMedia::path("sawtooth_48k_stereo.wav"), 6);
            QCOMPARE(worker.pendingRequests(), 0);
            worker.requestProxy(3, FixtureMedia::path("counter_vp9_vorbis.mkv"), 6);
            worker.requestProxy(4, FixtureMedia::path("counter_mpeg4_mp2.avi"), 6);
            QTRY_COMPARE_WITH_TIMEOUT(generations.size(), size_t(2), 30000);
        }
        // The worker's thread has ended: whatever else it said is delivered now.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(generations, std::vector<int>({6, 6}));
        QCOMPARE(answers.size(), size_t(2));
        QCOMPARE(answers[3].size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^%1/vorlix_proxy_3_\\d+\\.mov$")
                                        .arg(QRegularExpression::escape(QDir::tempPath())))
                     .match(answers[3].front())
                     .hasMatch(),
                 qPrintable(answers[3].front()));
        QVERIFY(QFile::exists(answers[3].front()));
        QCOMPARE(answers[4], QStringList{QString()});
        QCOMPARE(proxiesIn(temp.path()).size(), 1);
    }

    void failuresLeaveNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("noise") << "corrupt.mp4";
        QTest::newRow("sound only") << "sine_44k_mono.mp3";
        QTest::newRow("missing") << "no_such_file.mp4";
    }
    void failuresLeaveNothing()
    {
        QFETCH(QString, file);
        ProxyGenerator worker;
        int emitted = 0;
        std::vector<int> without;
        connect(&worker, &ProxyGenerator::proxyReady, this, [&] { ++emitted; });
        connect(&worker, &ProxyGenerator::noProxy, this, [&](int id) { without.push_back(id); });
        QVERIFY(worker.generateProxy({4, temp.filePath(file) + QStringLiteral("x"), 0}).isEmpty());
        QVERIFY(worker.generateProxy({4, FixtureMedia::path(file), 0}).isEmpty());
        worker.requestProxy(4, FixtureMedia::path(file));
        worker.requestProxy(5, FixtureMedia::path("counter_vp9_vorbis.mkv"));
        QTRY_COMPARE_WITH_TIMEOUT(emitted, 1, 30000);
        // The failed job was answered: its medium plays from its own file. A
        // sound file's name kept it out of the queue.
        QCOMPARE(without, ProxyGenerator::wantsProxy(file) ? std::vector<int>{4} : std::vector<int>{});
        QCOMPARE(proxiesIn(temp.path()).size(), 1); // the good one
    }

    // A full disk, from the first byte on (the header fails) or after some
    // frames (frames, trailer and closing fail): the file goes and no proxy
    // is reported.
    void fullDiskLeavesNothing_data()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("at once") << true;
        QTest::newRow("after 30 kB") << false;
    }
    void fullDiskLeavesNothing()
    {
        QFETCH(bool, atOnce);
        const QString output = temp.filePath(QStringLiteral("full.mov"));
        if (atOnce)
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), output));
        ProxyGenerator worker;
        bool written = false;
        {
            const FileSizeLimit limit(atOnce ? (1LL << 40) : 30'000);
            QVERIFY(limit.isActive());
            written = worker.writeProxy(FixtureMedia::path("long_gop_h264.mp4"), output);
        }
        QVERIFY(!written);
        QVERIFY(!QFileInfo(output).isSymLink());
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(QFileInfo::exists(QStringLiteral("/dev/full")));
    }
};

QTEST_GUILESS_MAIN(ProxyGeneratorTest)
#include "tst_ProxyGenerator.moc"
