// Interlaced files made progressive where their pictures come out of the
// codec: the interlaced fixtures (a bar moving 40 px a field, top or bottom
// field first, the order said by the frames or by the stream alone) come out
// one frame for each frame, each at its own time, with no comb on the bar's
// edges and the bar where the first field shows it; a progressive file passes
// as decoded, through no filter, also where its stream says interlaced, and
// the progressive frames of a stream that switches to them pass as decoded;
// a seek's flush drops the frame held back.

#include "engine/decoding/Deinterlacer.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "tests/support/FixtureMedia.h"

#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// A decoded frame's time, and what its luma says of the bar.
struct Picture
{
    std::int64_t pts = 0;
    std::int64_t bestEffort = 0;
    int edge = -1;     // the bar's left edge, the median over the rows looked at
    int comb = 0;      // the largest difference of the edge between adjacent rows
    QByteArray luma;   // the whole luma plane
};

// The bar's left edge in each row of the middle half of the picture: the
// first column whose luma passes 128.
Picture look(const AVFrame *frame)
{
    Picture p;
    p.pts = frame->pts;
    p.bestEffort = frame->best_effort_timestamp;
    std::vector<int> edges;
    for (int y = frame->height / 4; y < frame->height * 3 / 4; ++y) {
        const std::uint8_t *row = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
        int x = 0;
        while (x < frame->width && row[x] < 128)
            ++x;
        edges.push_back(x);
    }
    for (std::size_t i = 1; i < edges.size(); ++i)
        p.comb = std::max(p.comb, std::abs(edges[i] - edges[i - 1]));
    std::vector<int> sorted = edges;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    p.edge = sorted[sorted.size() / 2];
    for (int y = 0; y < frame->height; ++y)
        p.luma.append(reinterpret_cast<const char *>(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0]),
                      frame->width);
    return p;
}

struct Decoded
{
    std::vector<Picture> pictures;
    bool filtered = false; // a filter graph was made on the way
    double timeBase = 0.0;
};

// Every picture of `name`, through a Deinterlacer or straight from the codec.
// With `seekAfter` >= 0, decoding goes back to the start after that many
// pictures (a flush, as a seek makes) and the pictures before are dropped.
Decoded decode(const QString &name, bool deinterlace, int seekAfter = -1)
{
    Decoded out;
    const ff::FormatContext format = ff::openInput(FixtureMedia::path(name), ff::StreamKind::Video);
    if (!format)
        return out;
    const int index = ff::findVideoStream(format.get());
    if (index < 0)
        return out;
    ff::readOnlyStream(format.get(), index);
    const AVStream *stream = format->streams[index];
    out.timeBase = av_q2d(stream->time_base);
    ff::CodecContext codec = ff::openDecoder(stream);
    if (!codec)
        return out;
    Deinterlacer deinterlacer;
    deinterlacer.setStream(stream);
    const ff::Packet packet = ff::makePacket();
    const ff::Frame frame = ff::makeFrame();
    bool draining = false;
    for (;;) {
        if (!draining) {
            if (av_read_frame(format.get(), packet.get()) < 0) {
                draining = true;
                ff::sendPacket(codec, nullptr, format.get());
            } else {
                ff::sendPacket(codec, packet.get(), format.get());
                av_packet_unref(packet.get());
            }
        }
        int got = 0;
        while ((got = deinterlace ? deinterlacer.receive(codec.get(), frame.get())
                                  : ff::receiveFrame(codec.get(), frame.get()))
               >= 0) {
            out.filtered = out.filtered || deinterlacer.filtering();
            out.pictures.push_back(look(frame.get()));
            av_frame_unref(frame.get());
            if (int(out.pictures.size()) == seekAfter) {
                seekAfter = -1;
                out.pictures.clear();
                ff::seekToStart(format.get(), index);
                avcodec_flush_buffers(codec.get());
                deinterlacer.reset();
                draining = false;
                break;
            }
        }
        if (draining && got == AVERROR_EOF)
            break;
        if (draining && got != AVERROR(EAGAIN) && got < 0)
            break;
    }
    return out;
}

} // namespace

class tst_Deinterlacer : public QObject
{
    Q_OBJECT

private slots:
    void progressiveOneForOne_data();
    void progressiveOneForOne();
    void seekDropsTheHeldFrame();
};

void tst_Deinterlacer::progressiveOneForOne_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<int>("x0");   // the bar's edge in the first field
    QTest::addColumn<int>("span"); // where it wraps
    QTest::addColumn<int>("step"); // its move from frame to frame
    QTest::addColumn<int>("asDecodedFrom"); // the frames from this one on pass as decoded
    QTest::newRow("1080i25 H.264, top field first") << "il_1080i25_tff.mp4" << true << 100 << 1600 << 80 << 25;
    QTest::newRow("DV PAL, bottom field first") << "il_dv_pal_bff.dv" << true << 40 << 560 << 80 << 25;
    QTest::newRow("Motion JPEG, the stream alone says top first")
        << "il_mjpeg_tff.mkv" << true << 40 << 560 << 80 << 25;
    QTest::newRow("1080p25 H.264, progressive") << "il_1080p25_twin.mp4" << false << 100 << 1600 << 80 << 0;
    QTest::newRow("H.264 flagged progressive, the stream says top first (PsF)")
        << "il_psf_tt.mkv" << false << 40 << 560 << 80 << 0;
    QTest::newRow("H.264 switching from interlaced to progressive")
        << "il_switch_tt.ts" << true << 40 << 560 << 80 << 12;
}

void tst_Deinterlacer::progressiveOneForOne()
{
    QFETCH(QString, file);
    QFETCH(bool, interlaced);
    QFETCH(int, x0);
    QFETCH(int, span);
    QFETCH(int, step);
    QFETCH(int, asDecodedFrom);

    const Decoded plain = decode(file, false);
    const Decoded made = decode(file, true);
    QCOMPARE(int(plain.pictures.size()), 25);
    QCOMPARE(int(made.pictures.size()), int(plain.pictures.size()));
    QCOMPARE(made.filtered, interlaced);
    for (std::size_t i = 0; i < made.pictures.size(); ++i) {
        const Picture &p = made.pictures[i];
        const Picture &codec = plain.pictures[i];
        // Each frame keeps its own time.
        QCOMPARE(p.pts, codec.pts);
        QCOMPARE(p.bestEffort, codec.bestEffort);
        const int frame =
            int(std::lround(double(p.bestEffort - made.pictures.front().bestEffort) * made.timeBase * 25.0));
        const int expected = x0 + (step * frame) % span;
        QVERIFY2(p.comb <= 2, qPrintable(QStringLiteral("frame %1: the bar's edge moves %2 px between adjacent rows")
                                             .arg(frame)
                                             .arg(p.comb)));
        QVERIFY2(std::abs(p.edge - expected) <= 2,
                 qPrintable(QStringLiteral("frame %1: the bar's edge at %2, the first field's at %3")
                                .arg(frame)
                                .arg(p.edge)
                                .arg(expected)));
        if (frame >= asDecodedFrom)
            QVERIFY2(p.luma == codec.luma, qPrintable(QStringLiteral("frame %1 changed").arg(frame)));
    }
}

void tst_Deinterlacer::seekDropsTheHeldFrame()
{
    // Back to the start after five frames: the frame the filter held is not
    // handed out after the flush, and every frame comes again from the first.
    const Decoded again = decode(QStringLiteral("il_1080i25_tff.mp4"), true, 5);
    const Decoded once = decode(QStringLiteral("il_1080i25_tff.mp4"), true);
    QCOMPARE(int(again.pictures.size()), int(once.pictures.size()));
    for (std::size_t i = 0; i < once.pictures.size(); ++i) {
        QCOMPARE(again.pictures[i].pts, once.pictures[i].pts);
        QCOMPARE(again.pictures[i].edge, once.pictures[i].edge);
    }
}

QTEST_GUILESS_MAIN(tst_Deinterlacer)
#include "tst_Deinterlacer.moc"
