#include "workers/ProxyGenerator.h"

#include "engine/FfmpegHandles.h"
#include "tests/support/DecodeEach.h"
#include "tests/support/FixtureMedia.h"
#include "tests/workers/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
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
    // one-frame proxy.
    void workerSkipsPicturesAndSounds()
    {
        ProxyGenerator worker;
        std::vector<std::pair<int, QString>> ready;
        int generation = -1;
        connect(&worker, &ProxyGenerator::proxyReady, this, [&](int id, const QString &path, int g) {
            ready.emplace_back(id, path);
            generation = g;
        });
        worker.requestProxy(1, FixtureMedia::path("photo_320x240.jpg"), 6);
        worker.requestProxy(2, FixtureMedia::path("sawtooth_48k_stereo.wav"), 6);
        QCOMPARE(worker.pendingRequests(), 0);
        worker.requestProxy(3, FixtureMedia::path("counter_mpeg4_mp2.avi"), 6);
        QTRY_COMPARE(ready.size(), size_t(1));
        QCOMPARE(ready[0].first, 3);
        QCOMPARE(generation, 6);
        QVERIFY(QRegularExpression(QStringLiteral("^%1/vorlix_proxy_3_\\d+\\.mov$")
                                       .arg(QRegularExpression::escape(QDir::tempPath())))
                    .match(ready[0].second)
                    .hasMatch());
        QVERIFY(QFile::exists(ready[0].second));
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
        connect(&worker, &ProxyGenerator::proxyReady, this, [&] { ++emitted; });
        QVERIFY(worker.generateProxy({4, temp.filePath(file) + QStringLiteral("x"), 0}).isEmpty());
        QVERIFY(worker.generateProxy({4, FixtureMedia::path(file), 0}).isEmpty());
        worker.requestProxy(4, FixtureMedia::path(file));
        worker.requestProxy(5, FixtureMedia::path("counter_mpeg4_mp2.avi"));
        QTRY_COMPARE(emitted, 1);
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
