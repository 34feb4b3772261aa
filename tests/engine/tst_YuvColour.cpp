/*
 * Checks how YuvColour settles on a range and a matrix for an AVFrame, and how it hands them to a
 * libswscale context. A table of rows feeds ofFrame() a frame's tags, height and pixel format, in
 * some rows with a codec context beside it, and the result is compared as plain ints. A second
 * test applies colours to real scaler contexts and reads them back through details(), which boils
 * the swscale state down to a range and a yes or no for the BT.709 table. The frames carry header
 * fields without pixel buffers.
 */
#include "engine/pictures/YuvColour.h"

#include "engine/ffmpeg/FfmpegHandles.h"

#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace {

// Zero could not serve as the marker, since 0 is a real AVColorSpace value (AVCOL_SPC_RGB).
constexpr int noCodec = -1;

// swscale reports a range of 0 or 1, so the initial -1 marks a failed query and cannot pass for
// limited range.
struct Details
{
    int range = -1;
    bool bt709Table = false;
};

Details details(SwsContext *sws)
{
    int *table = nullptr, *outTable = nullptr;
    int range = 0, outRange = 0, brightness = 0, contrast = 0, saturation = 0;
    Details d;
    if (sws_getColorspaceDetails(sws, &table, &range, &outTable, &outRange, &brightness, &contrast, &saturation) < 0)
        return d;
    d.range = range;
    // Compared by content: the context keeps its own copy of the four coefficients, so the two
    // pointers differ even when the tables agree.
    d.bt709Table = std::memcmp(table, sws_getCoefficients(SWS_CS_ITU709), 4 * sizeof(int)) == 0;
    return d;
}

} // namespace

class TestYuvColour : public QObject
{
    Q_OBJECT

private slots:
    void ofFrame_data();
    void ofFrame();
    void scalerDetails();
};

void TestYuvColour::ofFrame_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("space");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("codecSpace"); // noCodec: no codec context at all
    QTest::addColumn<int>("codecRange");
    QTest::addColumn<int>("wantRange");
    QTest::addColumn<int>("wantMatrix");

    const int yuv = AV_PIX_FMT_YUV420P, yuvj = AV_PIX_FMT_YUVJ420P;
    const int unset = AVCOL_SPC_UNSPECIFIED, unsetRange = AVCOL_RANGE_UNSPECIFIED;
    // The columns hold plain ints, so the enums are cast here, and ofFrame() casts the result the
    // same way before comparing.
    const int limited = int(YuvRange::Limited), full = int(YuvRange::Full);
    const int bt601 = int(YuvMatrix::Bt601), bt709 = int(YuvMatrix::Bt709), bt2020 = int(YuvMatrix::Bt2020);

    // Tags win over the guesses from the height and the pixel format.
    QTest::newRow("BT.709 at 480 lines") << yuv << 480 << int(AVCOL_SPC_BT709) << int(AVCOL_RANGE_MPEG)
                                         << noCodec << 0 << limited << bt709;
    QTest::newRow("SMPTE 170M at 1080 lines") << yuv << 1080 << int(AVCOL_SPC_SMPTE170M) << int(AVCOL_RANGE_MPEG)
                                              << noCodec << 0 << limited << bt601;
    QTest::newRow("BT.470 BG") << yuv << 1080 << int(AVCOL_SPC_BT470BG) << unsetRange << noCodec << 0 << limited
                               << bt601;
    QTest::newRow("FCC") << yuv << 1080 << int(AVCOL_SPC_FCC) << unsetRange << noCodec << 0 << limited << bt601;
    // At 480 lines the height alone would give BT.601, so BT.709 here can come from the tag alone.
    // The 1080-line BT.601 rows work the other way round.
    QTest::newRow("SMPTE 240M") << yuv << 480 << int(AVCOL_SPC_SMPTE240M) << unsetRange << noCodec << 0 << limited
                                << bt709;
    QTest::newRow("BT.2020 non-constant") << yuv << 2160 << int(AVCOL_SPC_BT2020_NCL) << int(AVCOL_RANGE_MPEG)
                                          << noCodec << 0 << limited << bt2020;
    QTest::newRow("BT.2020 constant") << yuv << 480 << int(AVCOL_SPC_BT2020_CL) << unsetRange << noCodec << 0
                                      << limited << bt2020;
    QTest::newRow("full range on plain 4:2:0") << yuv << 1080 << int(AVCOL_SPC_BT709) << int(AVCOL_RANGE_JPEG)
                                               << noCodec << 0 << full << bt709;
    // Untagged: BT.709 from 720 lines up, limited range except for yuvj.
    QTest::newRow("untagged 720 lines") << yuv << 720 << unset << unsetRange << noCodec << 0 << limited << bt709;
    QTest::newRow("untagged 719 lines") << yuv << 719 << unset << unsetRange << noCodec << 0 << limited << bt601;
    QTest::newRow("untagged yuvj") << yuvj << 480 << unset << unsetRange << noCodec << 0 << full << bt601;
    // A tag that names no usable matrix counts as untagged: 1080 lines then give BT.709.
    QTest::newRow("unknown matrix tag") << yuv << 1080 << int(AVCOL_SPC_RESERVED) << unsetRange << noCodec << 0
                                        << limited << bt709;
    // The codec context speaks where the frame is silent, never over it.
    QTest::newRow("codec context fills in") << yuv << 480 << unset << unsetRange << int(AVCOL_SPC_BT709)
                                            << int(AVCOL_RANGE_JPEG) << full << bt709;
    QTest::newRow("frame over codec context") << yuv << 480 << int(AVCOL_SPC_BT470BG) << int(AVCOL_RANGE_MPEG)
                                              << int(AVCOL_SPC_BT709) << int(AVCOL_RANGE_JPEG) << limited << bt601;
    QTest::newRow("silent codec context") << yuv << 1080 << unset << unsetRange << unset << unsetRange << limited
                                          << bt709;
}

void TestYuvColour::ofFrame()
{
    QFETCH(int, format);
    QFETCH(int, height);
    QFETCH(int, space);
    QFETCH(int, range);
    QFETCH(int, codecSpace);
    QFETCH(int, codecRange);
    QFETCH(int, wantRange);
    QFETCH(int, wantMatrix);

    ff::Frame frame = ff::makeFrame();
    frame->format = format;
    // Integer division: 480 lines give a width of 853, 719 give 1278.
    frame->width = height * 16 / 9;
    frame->height = height;
    frame->colorspace = AVColorSpace(space);
    frame->color_range = AVColorRange(range);
    // Stays empty in the noCodec rows, so ofFrame() gets a null pointer there. That is a different
    // case from a context whose tags are unspecified.
    ff::CodecContext codec;
    if (codecSpace != noCodec) {
        codec.reset(avcodec_alloc_context3(nullptr));
        codec->colorspace = AVColorSpace(codecSpace);
        codec->color_range = AVColorRange(codecRange);
    }
    const YuvColour::Colour colour = YuvColour::ofFrame(frame.get(), codec.get());
    QCOMPARE(int(colour.range), wantRange);
    QCOMPARE(int(colour.matrix), wantMatrix);
}

void TestYuvColour::scalerDetails()
{
    ff::Sws yuv(sws_getContext(64, 32, AV_PIX_FMT_YUV420P, 64, 32, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                               nullptr));
    YuvColour::applyTo(yuv.get(), AV_PIX_FMT_YUV420P, {YuvRange::Full, YuvMatrix::Bt709});
    QCOMPARE(details(yuv.get()).range, 1);
    QVERIFY(details(yuv.get()).bt709Table);
    // The opposite of the first colour in both fields, so a second call that changed nothing would
    // still show range 1 and the BT.709 table.
    YuvColour::applyTo(yuv.get(), AV_PIX_FMT_YUV420P, {YuvRange::Limited, YuvMatrix::Bt601});
    QCOMPARE(details(yuv.get()).range, 0);
    QVERIFY(!details(yuv.get()).bt709Table);

    // An RGB source has no matrix: its context is left as it was.
    ff::Sws rgb(sws_getContext(64, 32, AV_PIX_FMT_RGB24, 64, 32, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                               nullptr));
    // Taken from the same context rather than written as constants, so the test does not depend on
    // swscale's defaults for RGB input.
    const Details before = details(rgb.get());
    YuvColour::applyTo(rgb.get(), AV_PIX_FMT_RGB24, {YuvRange::Full, YuvMatrix::Bt709});
    QCOMPARE(details(rgb.get()).range, before.range);
    QCOMPARE(details(rgb.get()).bt709Table, before.bt709Table);
}

// The Q_OBJECT class lives in this .cpp, so its moc output is included below, after the
// declaration it needs.
QTEST_MAIN(TestYuvColour)
#include "tst_YuvColour.moc"
