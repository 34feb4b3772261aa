// HLG and PQ pictures brought to SDR BT.709: the light of their signals, the
// roll-off of highlights, what a frame's tags make of it, and whole pictures
// of known values in every layout the decoders give.

#include "engine/pictures/HdrToSdr.h"

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/pictures/HdrToSdrRows.h"

#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <cstring>
#include <vector>

using Transfer = HdrToSdr::Transfer;
// Lets Transfer values be stored in a test table and fetched from it by type.
Q_DECLARE_METATYPE(HdrToSdr::Transfer)

namespace {

// In nits. Dividing by it turns an absolute level into a share of reference white, so 1000 nits
// become about 4.93 at a white of 203.
constexpr double white = HdrToSdr::referenceWhite;

// A picture of one 10-bit Y'CbCr value in `format` (yuv420p10le, p010le,
// yuv422p10le), tagged with `transfer`, BT.2020 and limited range.
ff::Frame flatFrame(int format, int width, int height, int y, int cb, int cr, AVColorTransferCharacteristic transfer)
{
    // A failed allocation gives a null frame, which the caller has to check before use.
    ff::Frame frame = ff::makePicture(format, width, height);
    if (!frame)
        return nullptr;
    frame->color_trc = transfer;
    frame->color_primaries = AVCOL_PRI_BT2020;
    frame->colorspace = AVCOL_SPC_BT2020_NCL;
    frame->color_range = AVCOL_RANGE_MPEG;
    // Writes one value per sample, computed from the sample's index, which lets a plane with
    // interleaved chroma alternate between two values.
    const auto fill = [&](int plane, int rows, int samples, const auto &value) {
        for (int row = 0; row < rows; ++row) {
            // linesize counts bytes, so the row's offset is added to the byte pointer before the
            // cast to 16-bit samples.
            auto *line = reinterpret_cast<std::uint16_t *>(frame->data[plane] + row * frame->linesize[plane]);
            for (int i = 0; i < samples; ++i)
                line[i] = std::uint16_t(value(i));
        }
    };
    // Rounded up, so that an odd last column or row still has chroma: 5 x 3 pixels have 3 x 2
    // chroma samples.
    const int chromaWidth = (width + 1) / 2, chromaRows = (height + 1) / 2;
    if (format == AV_PIX_FMT_P010LE) {
        // Samples in the high bits; U and V side by side in one plane.
        fill(0, height, width, [&](int) { return y << 6; });
        // Even samples are Cb and odd ones Cr, so a row holds twice chromaWidth samples. The 10
        // bits sit at the top of the 16: 721 is stored as 721 x 64 = 46144.
        fill(1, chromaRows, 2 * chromaWidth, [&](int i) { return (i % 2 ? cr : cb) << 6; });
    } else {
        // 4:2:2 halves the chroma in width alone, so its chroma planes have as many rows as the
        // luma; 4:2:0 halves both.
        const int rows = format == AV_PIX_FMT_YUV422P10LE ? height : chromaRows;
        fill(0, height, width, [&](int) { return y; });
        fill(1, rows, chromaWidth, [&](int) { return cb; });
        fill(2, rows, chromaWidth, [&](int) { return cr; });
    }
    return frame;
}

// The smallest and largest sample of a plane of an 8-bit picture.
std::pair<int, int> sampleRange(const AVFrame &frame, int plane, int width, int rows)
{
    // Each limit starts at the opposite end, so the first sample sets both. An empty area would
    // return 255 and 0, which no check for a flat plane accepts.
    int low = 255, high = 0;
    for (int row = 0; row < rows; ++row)
        for (int i = 0; i < width; ++i) {
            const int v = frame.data[plane][row * frame.linesize[plane] + i];
            low = std::min(low, v);
            high = std::max(high, v);
        }
    return {low, high};
}

} // namespace

// The tests build on one another: first the light of a single grey signal and the roll-off of a
// single level, then the choice of transfer and peak from a frame's tags, then whole converted
// pictures, and last the vector versions of the row functions against the ordinary ones.
class TestHdrToSdr : public QObject
{
    Q_OBJECT

private slots:
    void greyLight_data();
    void greyLight();
    void rolledOff_data();
    void rolledOff();
    void sourceOf_data();
    void sourceOf();
    void flatPictures_data();
    void flatPictures();
    void widerVectorsGiveTheSamePictures_data();
    void widerVectorsGiveTheSamePictures();
};

void TestHdrToSdr::greyLight_data()
{
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<double>("signal");
    QTest::addColumn<double>("light"); // a share of reference white
    QTest::newRow("HLG black") << Transfer::Hlg << 0.0 << 0.0;
    // HLG is scaled so that a 75% signal lands on reference white, which puts its full scale at
    // 1000 nits, or 1000 / 203 = 4.93.
    QTest::newRow("HLG 75%: reference white") << Transfer::Hlg << 0.75 << 1.0;
    QTest::newRow("HLG full scale: the 1000-nit peak") << Transfer::Hlg << 1.0 << 1000.0 / white;
    QTest::newRow("PQ black") << Transfer::Pq << 0.0 << 0.0;
    // PQ signals stand for absolute levels, so reference white and the 1000-nit level fall at
    // odd-looking signal values, and full scale is 10000 / 203 = 49.3.
    QTest::newRow("PQ 58.07%: 203 nits") << Transfer::Pq << 0.5807 << 1.0;
    QTest::newRow("PQ 75.18%: 1000 nits") << Transfer::Pq << 0.7518 << 1000.0 / white;
    QTest::newRow("PQ full scale: 10000 nits") << Transfer::Pq << 1.0 << 10000.0 / white;
    // BT.1886 is a power of 2.4: 0.75 to that power is 0.501.
    QTest::newRow("SDR 75%, BT.1886") << Transfer::Sdr << 0.75 << 0.501;
}

void TestHdrToSdr::greyLight()
{
    QFETCH(Transfer, transfer);
    QFETCH(double, signal);
    QFETCH(double, light);
    const double got = HdrToSdr::greyLight(transfer, signal);
    // The tolerance is absolute up to reference white and relative above it: 0.003 for a light of
    // 0.5, but about 0.15 for the 49.3 of PQ's full scale.
    QVERIFY2(std::abs(got - light) <= 0.003 * std::max(1.0, light), qPrintable(QString::number(got, 'f', 5)));
}

void TestHdrToSdr::rolledOff_data()
{
    QTest::addColumn<double>("light");
    QTest::addColumn<double>("peak");
    QTest::addColumn<double>("low"); // the rolled-off light lies in [low, high]
    QTest::addColumn<double>("high");
    // Both are shares of reference white: the peak of an HLG picture, and the brightest light that
    // may come out of the roll-off.
    const double hlg = 1000.0 / white, top = HdrToSdr::headroom;
    // Equal limits mean that the light must pass unchanged, which holds up to and including
    // reference white.
    QTest::newRow("shadows kept") << 0.2 << hlg << 0.2 << 0.2;
    QTest::newRow("a light grey kept") << 0.95 << hlg << 0.95 << 0.95;
    QTest::newRow("reference white kept") << 1.0 << hlg << 1.0 << 1.0;
    // The curve leaves reference white at nearly its old slope: 0.02 more going in is still at
    // least 0.015 more coming out, so no edge shows where the roll-off begins.
    QTest::newRow("a little past reference white, a little more") << 1.02 << hlg << 1.015 << 1.02;
    QTest::newRow("twice reference white within the headroom") << 2.0 << hlg << 1.18 << 1.2;
    QTest::newRow("the peak at the headroom's top") << hlg << hlg << top - 1e-4 << top + 1e-4;
    // Whatever the peak is, it lands on the same top, so a brighter peak means stronger
    // compression of the highlights below it.
    QTest::newRow("a 4000-nit peak at the headroom's top") << 4000.0 / white << 4000.0 / white << top - 1e-4
                                                           << top + 1e-4;
    QTest::newRow("no roll-off for a peak within the headroom") << 1.2 << 1.21 << 1.2 << 1.2;
    // With the peak at reference white there is no span between the two to compress, so even a
    // light above the peak comes back as it went in.
    QTest::newRow("no roll-off for a peak at reference white") << 1.2 << 1.0 << 1.2 << 1.2;
}

void TestHdrToSdr::rolledOff()
{
    QFETCH(double, light);
    QFETCH(double, peak);
    QFETCH(double, low);
    QFETCH(double, high);
    const double got = HdrToSdr::rolledOff(light, peak);
    // The 1e-9 absorbs rounding alone, so rows with equal limits are in effect exact.
    QVERIFY2(got >= low - 1e-9 && got <= high + 1e-9, qPrintable(QString::number(got, 'f', 5)));
    // Smooth past reference white: a little more light is a little more, never less.
    QVERIFY(HdrToSdr::rolledOff(light + 1e-3, peak) >= got);
    // A step of 0.001 may grow by no more than rounding, so the curve never jumps and never rises
    // faster than the light itself. For the rows at the peak this also covers levels just beyond
    // it.
    QVERIFY(HdrToSdr::rolledOff(light + 1e-3, peak) - got <= 1.0001e-3);
}

void TestHdrToSdr::sourceOf_data()
{
    QTest::addColumn<int>("frameTransfer");
    // Minus one passes a null context; AVCOL_TRC_UNSPECIFIED passes a context that has no transfer
    // set.
    QTest::addColumn<int>("codecTransfer"); // -1: no codec context
    QTest::addColumn<int>("primaries");
    QTest::addColumn<int>("contentLight");   // MaxCLL in nits; 0: none
    QTest::addColumn<int>("masteringPeak");  // nits; 0: none
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<double>("peak");
    const int none = AVCOL_TRC_UNSPECIFIED, wide = AVCOL_PRI_BT2020;
    QTest::newRow("HLG") << int(AVCOL_TRC_ARIB_STD_B67) << -1 << wide << 0 << 0 << Transfer::Hlg << true << 1000.0;
    // Transfer and primaries are judged apart: the picture is still HLG, but its colours are not
    // treated as wide.
    QTest::newRow("HLG in BT.709 primaries")
        << int(AVCOL_TRC_ARIB_STD_B67) << -1 << int(AVCOL_PRI_BT709) << 0 << 0 << Transfer::Hlg << false << 1000.0;
    // The frame itself is untagged, so the transfer of the codec context is used. With no light
    // levels given, the peak is the nominal 1000 nits.
    QTest::newRow("PQ told by the stream") << none << int(AVCOL_TRC_SMPTE2084) << wide << 0 << 0 << Transfer::Pq
                                           << true << 1000.0;
    // Where both levels are usable, the content light wins over the mastering display, here 4000
    // over 1000.
    QTest::newRow("PQ, its content light") << int(AVCOL_TRC_SMPTE2084) << -1 << wide << 4000 << 1000 << Transfer::Pq
                                           << true << 4000.0;
    QTest::newRow("PQ, its mastering display") << int(AVCOL_TRC_SMPTE2084) << -1 << wide << 0 << 600 << Transfer::Pq
                                               << true << 600.0;
    // Light levels that cannot be the picture's peak are passed over.
    const int pq = AVCOL_TRC_SMPTE2084;
    // The limit is reference white, not the nominal peak: 250 nits is above 203 and so is taken,
    // although the mastering display says 1000.
    QTest::newRow("PQ, content light of 250 nits") << pq << -1 << wide << 250 << 1000 << Transfer::Pq << true << 250.0;
    // A level must lie above reference white; 203 itself does not, so the next source is asked,
    // and its 600 is used.
    QTest::newRow("PQ, content light at reference white: the mastering display's")
        << pq << -1 << wide << 203 << 600 << Transfer::Pq << true << 600.0;
    QTest::newRow("PQ, content light of 100 nits alone: the nominal peak")
        << pq << -1 << wide << 100 << 0 << Transfer::Pq << true << 1000.0;
    // Levels past 10000 nits, the top of PQ, are refused as well.
    QTest::newRow("PQ, content light past PQ's full scale: the mastering display's")
        << pq << -1 << wide << 65535 << 4000 << Transfer::Pq << true << 4000.0;
    QTest::newRow("PQ, a mastering display of 100 nits: the nominal peak")
        << pq << -1 << wide << 0 << 100 << Transfer::Pq << true << 1000.0;
    QTest::newRow("PQ, a mastering display of 20000 nits: the nominal peak")
        << pq << -1 << wide << 0 << 20000 << Transfer::Pq << true << 1000.0;
    // The upper limit itself is allowed: exactly 10000 nits is taken as the peak.
    QTest::newRow("PQ, a content light of 10000 nits") << pq << -1 << wide << 10000 << 0 << Transfer::Pq << true
                                                       << 10000.0;
    // The peak of HLG stays at the nominal 1000 nits, even where both light levels would pass the
    // checks made for PQ.
    QTest::newRow("HLG, whatever its light levels say")
        << int(AVCOL_TRC_ARIB_STD_B67) << -1 << wide << 600 << 4000 << Transfer::Hlg << true << 1000.0;
    // A transfer on the frame comes before the stream's: the codec context says HLG, yet the
    // result is SDR.
    QTest::newRow("SDR BT.2020, 10-bit transfer")
        << int(AVCOL_TRC_BT2020_10) << int(AVCOL_TRC_ARIB_STD_B67) << wide << 0 << 0 << Transfer::Sdr << true
        << 1000.0;
    QTest::newRow("SDR BT.2020, BT.709 transfer")
        << int(AVCOL_TRC_BT709) << -1 << wide << 0 << 0 << Transfer::Sdr << true << 1000.0;
    // Unspecified primaries still come out as wide here. The frame these rows fill in carries the
    // BT.2020 matrix.
    QTest::newRow("untagged") << none << none << int(AVCOL_PRI_UNSPECIFIED) << 0 << 0 << Transfer::Sdr << true
                              << 1000.0;
}

void TestHdrToSdr::sourceOf()
{
    QFETCH(int, frameTransfer);
    QFETCH(int, codecTransfer);
    QFETCH(int, primaries);
    QFETCH(int, contentLight);
    QFETCH(int, masteringPeak);
    // The frame gets tags and side data but no samples, as sourceOf is asked about the description
    // of a picture and not its content.
    const ff::Frame frame = ff::makeFrame();
    frame->format = AV_PIX_FMT_YUV420P10LE;
    frame->width = 64;
    frame->height = 64;
    frame->color_trc = AVColorTransferCharacteristic(frameTransfer);
    frame->color_primaries = AVColorPrimaries(primaries);
    frame->colorspace = AVCOL_SPC_BT2020_NCL;
    // Side data is attached just for values above 0, so a row with 0 tests a frame without it and
    // not one that claims 0 nits.
    if (contentLight > 0)
        av_content_light_metadata_create_side_data(frame.get())->MaxCLL = unsigned(contentLight);
    if (masteringPeak > 0) {
        AVMasteringDisplayMetadata *display = av_mastering_display_metadata_create_side_data(frame.get());
        // The luminance fields count as given only when this flag is set. The levels are fractions
        // in nits: 600/1 at the top and 1/1000 at the bottom.
        display->has_luminance = 1;
        display->max_luminance = AVRational{masteringPeak, 1};
        display->min_luminance = AVRational{1, 1000};
    }
    // With -1 the handle is empty, and its get() hands sourceOf a null pointer.
    ff::CodecContext codec(codecTransfer >= 0 ? avcodec_alloc_context3(nullptr) : nullptr);
    if (codec)
        codec->color_trc = AVColorTransferCharacteristic(codecTransfer);

    const HdrToSdr::Source source = HdrToSdr::sourceOf(frame.get(), codec.get());
    QTEST(source.transfer, "transfer");
    QTEST(source.widePrimaries, "wide");
    QTEST(source.peak, "peak");
    // Holds for each row: the matrix follows the frame's colorspace, and the range, which is never
    // set here, is taken as limited. The extra parentheses keep the macro from splitting the
    // braces at their comma.
    QCOMPARE(source.colour, (YuvColour::Colour{YuvRange::Limited, YuvMatrix::Bt2020}));
}

void TestHdrToSdr::flatPictures_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("transfer");
    QTest::addColumn<int>("contentLight"); // MaxCLL in nits; 0: none
    // Limited range in 10 bits puts black at 64 and white at 940, so a signal s becomes 64 + 876
    // s: 75% gives 721 and 50% gives 502. Chroma is neutral at 512.
    QTest::addColumn<int>("y");            // 10-bit samples
    QTest::addColumn<int>("cb");
    QTest::addColumn<int>("cr");
    // In 8 bits black is 16 and SDR white 235; the values from 236 to 255 are the headroom into
    // which highlights are rolled off.
    QTest::addColumn<int>("lowLuma"); // the 8-bit limited-range luma made lies in [lowLuma, highLuma]
    QTest::addColumn<int>("highLuma");
    QTest::addColumn<int>("cbWanted"); // ... and the chroma within 2 of these
    QTest::addColumn<int>("crWanted");
    const int hlg = AVCOL_TRC_ARIB_STD_B67, pq = AVCOL_TRC_SMPTE2084;
    const int planar = AV_PIX_FMT_YUV420P10LE;
    const QSize size(64, 36);
    QTest::newRow("HLG black") << planar << size << hlg << 0 << 64 << 512 << 512 << 16 << 16 << 128 << 128;
    // Greys up to reference white as zscale (npl=203) gives them: reference
    // white at SDR white, 235.
    QTest::newRow("HLG 50%") << planar << size << hlg << 0 << 502 << 512 << 512 << 138 << 140 << 128 << 128;
    QTest::newRow("HLG 60%") << planar << size << hlg << 0 << 590 << 512 << 512 << 167 << 169 << 128 << 128;
    QTest::newRow("HLG 74.3%, a light grey") << planar << size << hlg << 0 << 715 << 512 << 512 << 230 << 232 << 128
                                             << 128;
    QTest::newRow("HLG 75%: reference white") << planar << size << hlg << 0 << 721 << 512 << 512 << 234 << 236
                                              << 128 << 128;
    QTest::newRow("PQ 40%") << planar << size << pq << 0 << 414 << 512 << 512 << 117 << 119 << 128 << 128;
    QTest::newRow("PQ 50%") << planar << size << pq << 0 << 502 << 512 << 512 << 173 << 175 << 128 << 128;
    QTest::newRow("PQ 203 nits: reference white") << planar << size << pq << 0 << 573 << 512 << 512 << 234 << 236
                                                  << 128 << 128;
    // Highlights rolled off into the headroom above SDR white, the peak at 255.
    QTest::newRow("HLG 85%") << planar << size << hlg << 0 << 809 << 512 << 512 << 249 << 253 << 128 << 128;
    QTest::newRow("HLG full scale: the peak") << planar << size << hlg << 0 << 940 << 512 << 512 << 255 << 255 << 128
                                              << 128;
    QTest::newRow("PQ 60%") << planar << size << pq << 0 << 590 << 512 << 512 << 243 << 247 << 128 << 128;
    QTest::newRow("PQ 60%, MaxCLL 4000") << planar << size << pq << 4000 << 590 << 512 << 512 << 243 << 247 << 128
                                         << 128;
    // Without a MaxCLL the peak is taken to be 1000 nits, so this sample lies far beyond it and
    // must stop at 255 without wrapping round.
    QTest::newRow("PQ 10000 nits") << planar << size << pq << 0 << 940 << 512 << 512 << 255 << 255 << 128 << 128;
    // A peak that fits in the headroom needs no roll-off: zscale's 252.9.
    QTest::newRow("PQ 60%, MaxCLL 250") << planar << size << pq << 250 << 590 << 512 << 512 << 252 << 253 << 128
                                        << 128;
    // A MaxCLL at or below reference white cannot be the peak: the nominal one.
    QTest::newRow("PQ 60%, MaxCLL 150") << planar << size << pq << 150 << 590 << 512 << 512 << 243 << 247 << 128
                                        << 128;
    // 203 is reference white itself, the edge of the rule: it is still refused, so the luma
    // matches that of the row without a MaxCLL.
    QTest::newRow("PQ 60%, MaxCLL 203") << planar << size << pq << 203 << 590 << 512 << 512 << 243 << 247 << 128
                                        << 128;
    // SDR 75% grey (191), brought to HLG by zscale at 203 nits: 191 again.
    QTest::newRow("HLG of SDR 75% grey") << planar << size << hlg << 0 << 618 << 512 << 512 << 179 << 181 << 128
                                         << 128;
    // Pure BT.709 red at 75% in BT.2020 (zscale): the SDR red, 191 0 0.
    QTest::newRow("HLG of SDR 75% red") << planar << size << hlg << 0 << 326 << 427 << 662 << 50 << 52 << 109
                                        << 212;
    // The last column and the last row have no partner for their 2 x 2 block, so the chroma made
    // there rests on fewer pixels; it must still be neutral.
    QTest::newRow("HLG 75%, odd size") << planar << QSize(5, 3) << hlg << 0 << 721 << 512 << 512 << 234 << 236 << 128
                                       << 128;
    // The same colour as in the planar row must give the same result, whether the chroma arrives
    // interleaved in the high bits or, in the next row, at full height.
    QTest::newRow("HLG of SDR 75% red, P010, repacked")
        << int(AV_PIX_FMT_P010LE) << size << hlg << 0 << 326 << 427 << 662 << 50 << 52 << 109 << 212;
    QTest::newRow("HLG of SDR 75% red, 4:2:2, repacked")
        << int(AV_PIX_FMT_YUV422P10LE) << size << hlg << 0 << 326 << 427 << 662 << 50 << 52 << 109 << 212;
}

void TestHdrToSdr::flatPictures()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    QFETCH(int, transfer);
    QFETCH(int, contentLight);
    QFETCH(int, y);
    QFETCH(int, cb);
    QFETCH(int, cr);
    QFETCH(int, lowLuma);
    QFETCH(int, highLuma);
    QFETCH(int, cbWanted);
    QFETCH(int, crWanted);
    const ff::Frame picture =
        flatFrame(format, size.width(), size.height(), y, cb, cr, AVColorTransferCharacteristic(transfer));
    QVERIFY(picture);
    // An arbitrary time, to see below that it is carried over to the new frame.
    picture->pts = 1234;
    // Has to be attached before sourceOf is called, since the peak is read from it there.
    if (contentLight > 0)
        av_content_light_metadata_create_side_data(picture.get())->MaxCLL = unsigned(contentLight);
    const HdrToSdr::Source source = HdrToSdr::sourceOf(picture.get(), nullptr);
    // Every row is an HLG or PQ picture, so this guards the table's tags before the conversion is
    // judged.
    QVERIFY(source.hdr());
    HdrToSdr converter;
    const ff::Frame sdr = converter.toFrame(*picture, source);
    QVERIFY(sdr);
    // The result is 8-bit 4:2:0 for each of the input layouts, at the same size even when that is
    // odd.
    QCOMPARE(sdr->format, int(AV_PIX_FMT_YUV420P));
    QCOMPARE(QSize(sdr->width, sdr->height), size);
    QCOMPARE(sdr->pts, picture->pts);
    QCOMPARE(sdr->color_trc, AVCOL_TRC_BT709);
    QCOMPARE(sdr->color_primaries, AVCOL_PRI_BT709);
    // The content light described the HDR picture; left on the SDR one, it would state a peak the
    // picture no longer has.
    QVERIFY(!av_frame_get_side_data(sdr.get(), AV_FRAME_DATA_CONTENT_LIGHT_LEVEL));
    QCOMPARE(YuvColour::ofFrame(sdr.get(), nullptr), (YuvColour::Colour{YuvRange::Limited, YuvMatrix::Bt709}));
    // Read again, the result must not count as HDR, or a second pass would convert it once more.
    QVERIFY(!HdrToSdr::sourceOf(sdr.get(), nullptr).hdr());

    // Every sample written, each of the flat value.
    const int chromaWidth = (size.width() + 1) / 2, chromaRows = (size.height() + 1) / 2;
    // A flat input must give a flat output, so the smallest and largest sample must agree. A
    // sample that was skipped or wrongly handled at an edge would pull them apart.
    const auto [lumaLow, lumaHigh] = sampleRange(*sdr, 0, size.width(), size.height());
    QVERIFY2(lumaLow == lumaHigh && lumaLow >= lowLuma && lumaLow <= highLuma,
             qPrintable(QStringLiteral("luma %1 to %2").arg(lumaLow).arg(lumaHigh)));
    for (const auto &[plane, wanted] : {std::pair{1, cbWanted}, std::pair{2, crWanted}}) {
        // Uses the rounded-up chroma size, so the last column and row of an odd picture are looked
        // at too.
        const auto [low, high] = sampleRange(*sdr, plane, chromaWidth, chromaRows);
        QVERIFY2(low == high && std::abs(low - wanted) <= 2,
                 qPrintable(QStringLiteral("plane %1: %2 to %3").arg(plane).arg(low).arg(high)));
    }
    // Each chroma sample is the mean of its 2 x 2 pixels: sited at their centre.
    QCOMPARE(sdr->chroma_location, AVCHROMA_LOC_CENTER);
}

void TestHdrToSdr::widerVectorsGiveTheSamePictures_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<bool>("wide"); // BT.2020 primaries
    QTest::addColumn<double>("peak");
    QTest::newRow("HLG, 10 bits") << 10 << Transfer::Hlg << true << 1000.0;
    QTest::newRow("HLG in BT.709 primaries, 10 bits") << 10 << Transfer::Hlg << false << 1000.0;
    QTest::newRow("PQ, 4000 nits, 10 bits") << 10 << Transfer::Pq << true << 4000.0;
    // 150 nits lies below reference white. sourceOf would refuse such a level, but here the peak
    // is set directly, so the plan has to cope with it.
    QTest::newRow("PQ, 150 nits, 12 bits") << 12 << Transfer::Pq << true << 150.0;
    QTest::newRow("PQ, 250 nits, within the headroom, 10 bits") << 10 << Transfer::Pq << true << 250.0;
    QTest::newRow("PQ, 10000 nits, 10 bits") << 10 << Transfer::Pq << true << 10000.0;
    // Takes the path for one-byte samples; the deeper rows use two bytes a sample.
    QTest::newRow("HLG, 8 bits") << 8 << Transfer::Hlg << true << 1000.0;
}

// The band functions in wider vectors, where this processor has them, give
// every sample of every value as the ordinary ones do, within a level:
// samples of the whole range, out-of-gamut and out-of-range ones included.
void TestHdrToSdr::widerVectorsGiveTheSamePictures()
{
    QFETCH(int, depth);
    QFETCH(Transfer, transfer);
    QFETCH(bool, wide);
    QFETCH(double, peak);
    const bool deep = depth > 8;
    // Empty where the processor has no such vectors. The test is then skipped, as there is nothing
    // to compare with the ordinary functions.
    const HdrToSdrRows::Rows wider = HdrToSdrRows::wideRows(deep);
    if (!wider)
        QSKIP("This processor has no wider vectors for the conversion");
    const int width = 517, height = 33; // odd sizes, more than two chunks a row
    const int chromaWidth = (width + 1) / 2, chromaRows = (height + 1) / 2;
    // The largest sample value of the depth: 1023 for 10 bits, 4095 for 12 and 255 for 8.
    const int bytes = deep ? 2 : 1, top = (1 << depth) - 1;
    std::vector<std::uint8_t> in[3];
    // In bytes, without padding: at two bytes a sample a luma row takes 1034 bytes and a chroma
    // row 518. A function that reads or writes past a row's end would run into the next one.
    const int inStride[3] = {width * bytes, chromaWidth * bytes, chromaWidth * bytes};
    // A fixed start gives the same samples on each run, so a failure can be repeated. The unsigned
    // arithmetic below wraps round by definition.
    std::uint32_t seed = 12345;
    for (int plane = 0; plane < 3; ++plane) {
        in[plane].resize(std::size_t(inStride[plane]) * std::size_t(plane ? chromaRows : height));
        for (std::size_t i = 0; i < in[plane].size(); i += std::size_t(bytes)) {
            seed = seed * 1664525u + 1013904223u;
            // Drops the low bits of the generator, which vary least, and leaves a value that fits
            // an int without a sign. The remainder covers 0 to top, so samples below black and
            // above white occur as well.
            const int value = int(seed >> 8) % (top + 1);
            if (deep) {
                const std::uint16_t sample = std::uint16_t(value);
                // Copied as bytes, because the buffer is a vector of bytes and not of 16-bit
                // values.
                std::memcpy(&in[plane][i], &sample, 2);
            } else {
                in[plane][i] = std::uint8_t(value);
            }
        }
    }
    HdrToSdr::Source source;
    source.transfer = transfer;
    source.colour = {YuvRange::Limited, YuvMatrix::Bt2020};
    source.widePrimaries = wide;
    source.peak = peak;
    // One plan serves both runs, so a difference in the results can come from the row functions
    // alone.
    const HdrToSdrRows::Plan plan = HdrToSdrRows::planFor(source, depth);
    const int outStride[3] = {width, chromaWidth, chromaWidth};
    std::vector<std::uint8_t> plain[3], wider8[3];
    const auto convert = [&](HdrToSdrRows::Rows rows, std::vector<std::uint8_t> (&out)[3]) {
        HdrToSdrRows::Pictures pictures{};
        for (int plane = 0; plane < 3; ++plane) {
            // Cleared before each run, so a sample that a function leaves unwritten shows up as 0
            // in the comparison.
            out[plane].assign(std::size_t(outStride[plane]) * std::size_t(plane ? chromaRows : height), 0);
            pictures.in[plane] = in[plane].data();
            pictures.inStride[plane] = inStride[plane];
            pictures.out[plane] = out[plane].data();
            pictures.outStride[plane] = outStride[plane];
        }
        pictures.width = width;
        pictures.height = height;
        // The band is counted in chroma rows, each standing for two luma rows. With 33 luma rows
        // there are 17, and the last one covers a single luma row.
        rows(pictures, 0, chromaRows, plan);
    };
    convert(HdrToSdrRows::plainRows(deep), plain);
    convert(wider, wider8);
    for (int plane = 0; plane < 3; ++plane)
        for (std::size_t i = 0; i < plain[plane].size(); ++i)
            QVERIFY2(std::abs(int(plain[plane][i]) - int(wider8[plane][i])) <= 1,
                     qPrintable(QStringLiteral("plane %1, sample %2: %3 ordinary, %4 wider")
                                    .arg(plane)
                                    .arg(i)
                                    .arg(plain[plane][i])
                                    .arg(wider8[plane][i])));
}

// Nothing here draws text or opens a window, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(TestHdrToSdr)
#include "tst_HdrToSdr.moc"
