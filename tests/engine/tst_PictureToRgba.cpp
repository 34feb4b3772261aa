// YUV pictures turned into RGBA as the preview's shader turns their planes
// into colours: every 8-bit triple of every range and matrix, deeper samples
// of every layout the rows read (alpha too), by both band functions and by
// any count of threads.

#include "engine/pictures/PictureToRgba.h"

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/pictures/YuvColour.h"
#include "engine/pictures/YuvToRgbaRows.h"

#include <QSize>
#include <QTest>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(YuvRange)
Q_DECLARE_METATYPE(YuvMatrix)

namespace {

// The shader's colours of samples of `depth` bits: each channel the row of
// the conversion's matrix on (sample / top - offset), clipped to 0 to 1 and
// rounded to the nearest of 255 levels. The row's terms of each component
// are worked out once for every sample value.
class Shader
{
public:
    Shader(YuvColour::Colour colour, int depth)
        : depth(depth)
    {
        const YuvColour::Conversion c = YuvColour::conversion(colour, depth);
        const int values = 1 << depth;
        const double top = double(values - 1);
        for (int channel = 0; channel < 3; ++channel)
            for (int k = 0; k < 3; ++k) {
                std::vector<double> &t = terms[channel][k];
                t.resize(std::size_t(values));
                for (int s = 0; s < values; ++s)
                    t[std::size_t(s)] = double(c.matrix[3 * channel + k]) * (double(s) / top - double(c.offset[k]));
            }
    }

    // Whether the RGBA pixel `got` is the shader's colour of the samples,
    // each channel the nearest level, or either neighbour where the exact
    // value lies so close to the middle between two (a thousandth of a
    // level) that the shader's float arithmetic may round it either way;
    // and its alpha the nearest level of `alpha` (-1: full).
    bool gives(const int samples[3], int alpha, const std::uint8_t *got, QString &problem) const
    {
        for (int channel = 0; channel < 3; ++channel) {
            double v = 0.0;
            for (int k = 0; k < 3; ++k)
                v += terms[channel][k][std::size_t(samples[k])];
            const double levels = std::clamp(v, 0.0, 1.0) * 255.0;
            const bool tie = std::abs(levels - std::floor(levels) - 0.5) < 1e-3;
            const int wanted = int(std::floor(levels + 0.5));
            if (got[channel] != wanted && !(tie && std::abs(got[channel] - wanted) == 1)) {
                problem = QStringLiteral("Y %1, U %2, V %3 of %4 bits: channel %5 is %6, the shader's %7")
                              .arg(samples[0])
                              .arg(samples[1])
                              .arg(samples[2])
                              .arg(depth)
                              .arg(QLatin1Char("RGB"[channel]))
                              .arg(got[channel])
                              .arg(wanted);
                return false;
            }
        }
        const int wantedAlpha = alpha < 0 ? 255 : int(std::floor(alpha * 255.0 / double((1 << depth) - 1) + 0.5));
        if (got[3] != wantedAlpha) {
            problem =
                QStringLiteral("alpha %1 of %2 bits is %3, not %4").arg(alpha).arg(depth).arg(got[3]).arg(wantedAlpha);
            return false;
        }
        return true;
    }

private:
    int depth;
    std::vector<double> terms[3][3]; // by channel and component, by sample
};


int sampleAt(const AVFrame &frame, int plane, int x, int y, bool deep)
{
    const std::uint8_t *row = frame.data[plane] + std::ptrdiff_t(y) * frame.linesize[plane];
    if (!deep)
        return row[x];
    std::uint16_t sample;
    std::memcpy(&sample, row + 2 * x, 2);
    return sample;
}

void setSample(AVFrame &frame, int plane, int x, int y, bool deep, int value)
{
    std::uint8_t *row = frame.data[plane] + std::ptrdiff_t(y) * frame.linesize[plane];
    if (!deep) {
        row[x] = std::uint8_t(value);
        return;
    }
    const std::uint16_t sample = std::uint16_t(value);
    std::memcpy(row + 2 * x, &sample, 2);
}

// The first pixel of the RGBA pictures (the names of the roads that made
// them beside them) that is not the shader's colour of the samples it lies
// on, told; empty when none.
QString firstUnlike(const AVFrame &frame, YuvColour::Colour colour,
                    const std::vector<std::pair<QString, std::vector<std::uint8_t>>> &pictures)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    const int depth = desc->comp[0].depth;
    const bool deep = depth > 8, alpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;
    const Shader shader(colour, depth);
    QString problem;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const int cx = x >> desc->log2_chroma_w, cy = y >> desc->log2_chroma_h;
            const int samples[3] = {sampleAt(frame, 0, x, y, deep), sampleAt(frame, 1, cx, cy, deep),
                                    sampleAt(frame, 2, cx, cy, deep)};
            const std::size_t at = (std::size_t(y) * std::size_t(frame.width) + std::size_t(x)) * 4;
            for (const auto &[road, rgba] : pictures)
                if (!shader.gives(samples, alpha ? sampleAt(frame, 3, x, y, deep) : -1, rgba.data() + at, problem))
                    return QStringLiteral("%1, pixel %2, %3: ").arg(road).arg(x).arg(y) + problem;
        }
    return {};
}

// The picture converted by the rows alone, at its size.
std::vector<std::uint8_t> byRows(YuvToRgbaRows::Rows rows, const AVFrame &frame, YuvColour::Colour colour)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    std::vector<std::uint8_t> rgba(std::size_t(frame.width) * std::size_t(frame.height) * 4);
    YuvToRgbaRows::Pictures pictures{};
    for (int i = 0; i < 4; ++i) {
        pictures.in[i] = frame.data[i];
        pictures.inStride[i] = frame.linesize[i];
    }
    pictures.chromaShiftX = desc->log2_chroma_w;
    pictures.chromaShiftY = desc->log2_chroma_h;
    pictures.out = rgba.data();
    pictures.outStride = std::ptrdiff_t(frame.width) * 4;
    pictures.width = frame.width;
    pictures.height = frame.height;
    rows(pictures, 0, frame.height, YuvToRgbaRows::planFor(colour, desc->comp[0].depth));
    return rgba;
}

} // namespace

class TestPictureToRgba : public QObject
{
    Q_OBJECT

private slots:
    void everyEightBitTriple_data();
    void everyEightBitTriple();
    void deeperSamplesAndLayouts_data();
    void deeperSamplesAndLayouts();
    void scaledFlatPictures_data();
    void scaledFlatPictures();
};

void TestPictureToRgba::everyEightBitTriple_data()
{
    QTest::addColumn<YuvRange>("range");
    QTest::addColumn<YuvMatrix>("matrix");
    QTest::newRow("limited, BT.601") << YuvRange::Limited << YuvMatrix::Bt601;
    QTest::newRow("limited, BT.709") << YuvRange::Limited << YuvMatrix::Bt709;
    QTest::newRow("limited, BT.2020") << YuvRange::Limited << YuvMatrix::Bt2020;
    QTest::newRow("full, BT.601") << YuvRange::Full << YuvMatrix::Bt601;
    QTest::newRow("full, BT.709") << YuvRange::Full << YuvMatrix::Bt709;
    QTest::newRow("full, BT.2020") << YuvRange::Full << YuvMatrix::Bt2020;
}

// A 4:4:4 picture of all 2^24 triples, out-of-range and out-of-gamut ones
// included, comes out with each pixel the shader's colour, by the
// conversion as it runs here and by the ordinary band function.
void TestPictureToRgba::everyEightBitTriple()
{
    QFETCH(YuvRange, range);
    QFETCH(YuvMatrix, matrix);
    const YuvColour::Colour colour{range, matrix};
    constexpr int side = 4096;
    const ff::Frame frame = ff::makePicture(AV_PIX_FMT_YUV444P, side, side);
    QVERIFY(frame);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            frame->data[0][y * frame->linesize[0] + x] = std::uint8_t(x);
            frame->data[1][y * frame->linesize[1] + x] = std::uint8_t((x >> 8) | (y & 15) << 4);
            frame->data[2][y * frame->linesize[2] + x] = std::uint8_t(y >> 4);
        }
    std::vector<std::uint8_t> rgba(std::size_t(side) * side * 4);
    PictureToRgba converter;
    QVERIFY(converter.convert(*frame, colour, rgba.data(), side * 4, side, side));
    std::vector<std::pair<QString, std::vector<std::uint8_t>>> pictures;
    pictures.emplace_back("PictureToRgba", std::move(rgba));
    pictures.emplace_back("ordinary band function", byRows(YuvToRgbaRows::plainRows(false), *frame, colour));
    const QString problem = firstUnlike(*frame, colour, pictures);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestPictureToRgba::deeperSamplesAndLayouts_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<YuvRange>("range");
    QTest::addColumn<YuvMatrix>("matrix");
    QTest::addColumn<int>("threads");
    const YuvRange limited = YuvRange::Limited, full = YuvRange::Full;
    QTest::newRow("10-bit 4:2:0, limited BT.709") << int(AV_PIX_FMT_YUV420P10LE) << limited << YuvMatrix::Bt709 << 1;
    QTest::newRow("10-bit 4:2:0, full BT.2020, 3 threads")
        << int(AV_PIX_FMT_YUV420P10LE) << full << YuvMatrix::Bt2020 << 3;
    QTest::newRow("10-bit 4:2:2, limited BT.601") << int(AV_PIX_FMT_YUV422P10LE) << limited << YuvMatrix::Bt601 << 0;
    QTest::newRow("12-bit 4:4:4, full BT.709") << int(AV_PIX_FMT_YUV444P12LE) << full << YuvMatrix::Bt709 << 2;
    QTest::newRow("16-bit 4:4:4 with alpha, limited BT.709")
        << int(AV_PIX_FMT_YUVA444P16LE) << limited << YuvMatrix::Bt709 << 1;
    QTest::newRow("9-bit 4:2:0 with alpha, limited BT.601")
        << int(AV_PIX_FMT_YUVA420P9LE) << limited << YuvMatrix::Bt601 << 4;
    QTest::newRow("8-bit 4:2:0, limited BT.709, 4 threads") << int(AV_PIX_FMT_YUV420P) << limited << YuvMatrix::Bt709 << 4;
    QTest::newRow("8-bit 4:2:2 with alpha, full BT.601") << int(AV_PIX_FMT_YUVA422P) << full << YuvMatrix::Bt601 << 1;
    QTest::newRow("8-bit 4:4:0 (JPEG), full BT.601") << int(AV_PIX_FMT_YUVJ440P) << full << YuvMatrix::Bt601 << 2;
}

// Pictures of odd sizes (rows of several chunks, bands cut anywhere) whose
// samples run through every value of their depth, colour samples shared by
// their pixels: each pixel is the shader's colour of its own luma and the
// colour sample it lies on, by any count of threads, and by both band
// functions where this processor has the wider one.
void TestPictureToRgba::deeperSamplesAndLayouts()
{
    QFETCH(int, format);
    QFETCH(YuvRange, range);
    QFETCH(YuvMatrix, matrix);
    QFETCH(int, threads);
    const YuvColour::Colour colour{range, matrix};
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    const int depth = desc->comp[0].depth, top = (1 << depth) - 1;
    const bool deep = depth > 8;
    const int width = 1031, height = 77;
    const ff::Frame frame = ff::makePicture(format, width, height);
    QVERIFY(frame);
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 8) % (top + 1);
    };
    for (int plane = 0; plane < desc->nb_components; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int w = chroma ? AV_CEIL_RSHIFT(width, desc->log2_chroma_w) : width;
        const int h = chroma ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                // Luma runs through every value; the rest is scattered.
                setSample(*frame, plane, x, y, deep, plane == 0 ? (y * w + x) % (top + 1) : next());
    }
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    PictureToRgba converter(threads);
    QVERIFY(converter.convert(*frame, colour, rgba.data(), width * 4, width, height));
    std::vector<std::pair<QString, std::vector<std::uint8_t>>> pictures;
    pictures.emplace_back("PictureToRgba", std::move(rgba));
    pictures.emplace_back("ordinary band function", byRows(YuvToRgbaRows::plainRows(deep), *frame, colour));
    if (const YuvToRgbaRows::Rows wider = YuvToRgbaRows::wideRows(deep))
        pictures.emplace_back("wider band function", byRows(wider, *frame, colour));
    const QString problem = firstUnlike(*frame, colour, pictures);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestPictureToRgba::scaledFlatPictures_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<YuvRange>("range");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("shrunk");
    const YuvRange limited = YuvRange::Limited, full = YuvRange::Full;
    QTest::newRow("JPEG 4:2:0 (full range), smaller") << int(AV_PIX_FMT_YUVJ420P) << full << QSize(40, 30) << false;
    QTest::newRow("JPEG 4:2:2 (full range), larger") << int(AV_PIX_FMT_YUVJ422P) << full << QSize(100, 76) << false;
    QTest::newRow("JPEG 4:2:0 (full range), shrunk") << int(AV_PIX_FMT_YUVJ420P) << full << QSize(32, 24) << true;
    QTest::newRow("4:2:0 tagged full range, smaller") << int(AV_PIX_FMT_YUV420P) << full << QSize(40, 30) << false;
    QTest::newRow("10-bit 4:2:0, smaller") << int(AV_PIX_FMT_YUV420P10LE) << limited << QSize(40, 30) << false;
    QTest::newRow("NV12, at its size") << int(AV_PIX_FMT_NV12) << limited << QSize(64, 48) << false;
    QTest::newRow("8-bit 4:2:0 with alpha, shrunk") << int(AV_PIX_FMT_YUVA420P) << limited << QSize(32, 24) << true;
}

// A picture of one colour, scaled (or not) on its way to RGBA, keeps the
// shader's colour of its samples in every pixel, whatever range its
// format's name says.
void TestPictureToRgba::scaledFlatPictures()
{
    QFETCH(int, format);
    QFETCH(YuvRange, range);
    QFETCH(QSize, size);
    QFETCH(bool, shrunk);
    const YuvColour::Colour colour{range, YuvMatrix::Bt601};
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    const int depth = desc->comp[0].depth;
    const bool deep = depth > 8;
    const int step = 1 << (depth - 8);
    const int samples[3] = {40 * step, 90 * step, 200 * step}, alpha = 150 * step;
    const ff::Frame frame = ff::makePicture(format, 64, 48);
    QVERIFY(frame);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            setSample(*frame, 0, x, y, deep, samples[0]);
            if (desc->nb_components == 4)
                setSample(*frame, 3, x, y, deep, alpha);
            if (x % 2 || y % 2)
                continue;
            if (format == AV_PIX_FMT_NV12) {
                frame->data[1][y / 2 * frame->linesize[1] + x] = std::uint8_t(samples[1]);
                frame->data[1][y / 2 * frame->linesize[1] + x + 1] = std::uint8_t(samples[2]);
                continue;
            }
            for (int plane : {1, 2})
                setSample(*frame, plane, x >> desc->log2_chroma_w, y >> desc->log2_chroma_h, deep, samples[plane]);
            if (!desc->log2_chroma_w)
                for (int plane : {1, 2})
                    setSample(*frame, plane, x + 1, y >> desc->log2_chroma_h, deep, samples[plane]);
            if (!desc->log2_chroma_h)
                for (int plane : {1, 2})
                    setSample(*frame, plane, x >> desc->log2_chroma_w, y + 1, deep, samples[plane]);
        }
    std::vector<std::uint8_t> rgba(std::size_t(size.width()) * std::size_t(size.height()) * 4);
    PictureToRgba converter(0); // the scaler on slice threads too
    QVERIFY(converter.convert(*frame, colour, rgba.data(), size.width() * 4, size.width(), size.height(), shrunk));
    const Shader shader(colour, depth);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        QString problem;
        QVERIFY2(shader.gives(samples, desc->nb_components == 4 ? alpha : -1, rgba.data() + i, problem),
                 qPrintable(QStringLiteral("pixel %1: ").arg(i / 4) + problem));
    }
}

QTEST_GUILESS_MAIN(TestPictureToRgba)
#include "tst_PictureToRgba.moc"
