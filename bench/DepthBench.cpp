/*
 * Registers benchmarks that turn decoded pictures into RGBA, and ones that export a short
 * timeline, each beside a peer doing comparable work. Test files are made with ffmpeg in a
 * temporary directory while the cases are being added. The conversions decode one picture up front
 * and then work from memory; the exports read their source file each time they run. Lambdas own
 * their models, buffers and directory through shared pointers, since they outlive the functions
 * that register them. The exports keep their best times in shared results that a closing note
 * divides, so the note has to be evaluated after them.
 */
#include "bench/DepthBench.h"

#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/ffmpeg/FfmpegScaling.h"
#include "engine/pictures/PictureToRgba.h"
#include "engine/pictures/YuvColour.h"
#include "model/TimelineModel.h"
#include "workers/Exporter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QSize>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using BenchMedia::firstPicture;
using BenchMedia::runFfmpeg;

constexpr int width = 1920, height = 1080;
// Handed to both converters explicitly, so it has to agree with the matrix and range that
// makeSource writes into its files.
const YuvColour::Colour bt709{YuvRange::Limited, YuvMatrix::Bt709};

// A 2 s 1080p25 (or `size`) picture of moving colours in `pixelFormat`,
// BT.709 limited range, tagged so, written with `codec` arguments.
bool makeSource(const QString &path, const QString &pixelFormat, const QStringList &codec, QString &error,
                QSize size = {width, height})
{
    // The scale filter brings the generated picture to BT.709 limited range before `format` fixes
    // depth and chroma layout; the options added below label the file to match.
    QStringList arguments{"-f", "lavfi", "-i",
                          QStringLiteral("testsrc2=s=%1x%2:r=25:d=2,scale=out_color_matrix=bt709:out_range=tv,"
                                         "format=%3")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(pixelFormat)};
    // ffmpeg applies output options to the file named after them, so `path` has to stay last.
    arguments << codec << "-color_range" << "tv" << "-colorspace" << "bt709" << path;
    return runFfmpeg(arguments, error);
}

// Swscale's packed RGBA conversion of the picture at `to` size, one thread:
// what the engine did before.
std::shared_ptr<ff::Sws> packedScaler(const AVFrame &frame, int toWidth, int toHeight)
{
    auto scaler = std::make_shared<ff::Sws>(ff::makeScaler(frame.width, frame.height, frame.format, toWidth,
                                                           toHeight, AV_PIX_FMT_RGBA, SWS_BILINEAR, 1));
    // Sets the same source colour as PictureToRgba is given, so that the two sides differ in
    // method and not in matrix or range.
    YuvColour::applyTo(scaler->get(), frame.format, bt709);
    return scaler;
}

void addConversion(BenchRunner &runner, const QString &group, const std::shared_ptr<ff::Frame> &picture, int toWidth,
                   int toHeight)
{
    // Rows are packed without padding, so 1920 x 1080 takes 8294400 bytes. The three cases of the
    // group write to this one buffer.
    auto rgba = std::make_shared<std::vector<std::uint8_t>>(std::size_t(toWidth) * toHeight * 4);
    auto converter = std::make_shared<PictureToRgba>(1);
    runner.add(group, QStringLiteral("PictureToRgba, one thread"), 20, [=](long n) {
        for (long i = 0; i < n; ++i)
            converter->convert(**picture, bt709, rgba->data(), toWidth * 4, toWidth, toHeight);
        // Handing back a byte of the output ties the result to the work, so the conversion cannot
        // be dropped as unused. Byte 12345 is the green of pixel 3086 (4 x 3086 + 1) and lies
        // inside even the smallest target, 1728 x 972.
        return double((*rgba)[12345]);
    });
    auto spread = std::make_shared<PictureToRgba>(0);
    runner.add(group, QStringLiteral("PictureToRgba, a thread per core"), 20, [=](long n) {
        for (long i = 0; i < n; ++i)
            spread->convert(**picture, bt709, rgba->data(), toWidth * 4, toWidth, toHeight);
        return double((*rgba)[12345]);
    });
    auto scaler = packedScaler(**picture, toWidth, toHeight);
    runner.add(group, QStringLiteral("peer: FFmpeg's packed RGBA, one thread (truncating)"), 20, [=](long n) {
        const ff::Picture source = ff::pictureOf(**picture);
        ff::Picture target;
        target.data[0] = rgba->data();
        target.linesize[0] = toWidth * 4;
        target.width = toWidth;
        target.height = toHeight;
        target.format = AV_PIX_FMT_RGBA;
        for (long i = 0; i < n; ++i)
            ff::scalePicture(scaler->get(), source, target);
        return double((*rgba)[12345]);
    });
}

void addConversionCases(BenchRunner &runner, const QTemporaryDir &dir)
{
    struct Source
    {
        const char *name;
        const char *format;
        QStringList codec;
        QSize stored;
        QSize shown; // the RGBA picture's size
    };
    const QSize hd(width, height), uhd(3840, 2160), ninety(1728, 972);
    const Source sources[] = {
        {"8-bit 4:2:0 (H.264)", "yuv420p", {"-c:v", "libx264", "-preset", "ultrafast"}, hd, hd},
        {"10-bit 4:2:0 (FFV1)", "yuv420p10le", {"-c:v", "ffv1"}, hd, hd},
        {"8-bit 4:2:0 4K (H.264)", "yuv420p", {"-c:v", "libx264", "-preset", "ultrafast"}, uhd, uhd},
        {"10-bit 4:2:0 4K (FFV1)", "yuv420p10le", {"-c:v", "ffv1"}, uhd, uhd},
        {"8-bit 4:2:0 4K (H.264), scaled", "yuv420p", {"-c:v", "libx264", "-preset", "ultrafast"}, uhd, hd},
        {"8-bit 4:2:0 (H.264), at 90 %", "yuv420p", {"-c:v", "libx264", "-preset", "ultrafast"}, hd, ninety},
        {"10-bit 4:2:2 (ProRes HQ)", "yuv422p10le", {"-c:v", "prores_ks", "-profile:v", "3"}, hd, hd},
        {"12-bit 4:4:4 (FFV1)", "yuv444p12le", {"-c:v", "ffv1"}, hd, hd},
        {"8-bit 4:2:0 1440 wide (HDV)", "yuv420p", {"-c:v", "ffv1"}, QSize(1440, 1080), hd},
    };
    for (const Source &s : sources) {
        // Entries of the same pixel format and stored size share one file: the 90 % case reuses
        // yuv420p_1920x1080.mkv from the first. The codec is not part of the name, so a new entry
        // that differs only in codec would read the earlier file.
        const QString path = dir.filePath(QStringLiteral("%1_%2x%3.mkv")
                                              .arg(QLatin1String(s.format))
                                              .arg(s.stored.width())
                                              .arg(s.stored.height()));
        QString error;
        // Only its first picture is read.
        if (!QFile::exists(path)
            && !makeSource(path, QLatin1String(s.format), s.codec + QStringList{"-frames:v", "1"}, error, s.stored)) {
            std::fprintf(stderr, "depth benchmark of %s skipped: %s\n", s.name, qPrintable(error));
            continue;
        }
        // Decoded here, while the cases are being added, so neither opening the file nor decoding
        // counts in the timings, and the file is not needed again by the conversions.
        const std::shared_ptr<ff::Frame> picture = firstPicture(path);
        if (!picture) {
            std::fprintf(stderr, "depth benchmark of %s skipped: no picture\n", s.name);
            continue;
        }
        const QString group = QStringLiteral("%1 to %2x%3 RGBA")
                                  .arg(QLatin1String(s.name))
                                  .arg(s.shown.width())
                                  .arg(s.shown.height());
        addConversion(runner, group, picture, s.shown.width(), s.shown.height());
    }
}

// Runs one export of the model to its end; wall time in ns.
double exportOnce(const TimelineModel &model, const QString &path, bool &failed)
{
    QFile::remove(path);
    Exporter exporter(model, path, width, height, 25.0, 15000000);
    bool ok = false;
    const double wall = BenchMedia::runExport(exporter, ok);
    // One failed run marks the case for good; a later success does not clear it.
    failed = failed || !ok;
    return wall;
}

// Adds both exports and the note comparing them. Failing to make a source returns before the note
// is added, so wherever the note exists, results[0] and results[1] do too, in the order of
// `sources`.
void addExportCases(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &dir)
{
    const QString group = QStringLiteral("export 2 s of 1080p25 testsrc2, one clip");
    struct Result
    {
        double bestNs = 1e300;
        bool failed = false;
    };
    const struct
    {
        const char *name;
        const char *format;
    } sources[] = {{"10-bit 4:2:2 FFV1 source", "yuv422p10le"}, {"peer: its 8-bit 4:2:0 twin", "yuv420p"}};
    std::vector<std::shared_ptr<Result>> results;
    for (const auto &s : sources) {
        const QString path = dir->filePath(QStringLiteral("export_%1.mkv").arg(QLatin1String(s.format)));
        QString error;
        if (!makeSource(path, QLatin1String(s.format), {"-c:v", "ffv1"}, error)) {
            std::fprintf(stderr, "depth export benchmark skipped: %s\n", qPrintable(error));
            return;
        }
        auto model = std::make_shared<TimelineModel>();
        model->settings = {width, height, 25.0};
        const int id = model->addMedia(path, 2.0);
        // The item's fields are filled in by hand and have to match what makeSource wrote: 1080p
        // at 25 fps.
        MediaItem *item = model->mediaById(id);
        item->hasVideo = true;
        item->fps = 25.0;
        item->width = width;
        item->height = height;
        Clip clip;
        model->drawClipId(clip.id);
        clip.mediaId = id;
        clip.duration = 2.0;
        model->addClips({clip});
        model->recalculateDuration();
        auto result = std::make_shared<Result>();
        results.push_back(result);
        const QString out = dir->filePath(QStringLiteral("out_%1.mp4").arg(QLatin1String(s.format)));
        // The directory, with the source, lasts as long as the case.
        runner.addSelfTimed(group, QLatin1String(s.name), [dir, model, out, result](long) {
            const double ns = exportOnce(*model, out, result->failed);
            result->bestNs = std::min(result->bestNs, ns);
            return ns;
        }, 3);
    }
    // A ratio of the fastest runs: 3 s against 2 s prints 1.50x, so above 1 the 10-bit source is
    // slower. A failure is spelled out because the ratio alone would not show it.
    runner.note([results] {
        QString line = QStringLiteral("depth export: the 10-bit 4:2:2 source takes %1x its 8-bit 4:2:0 twin's time")
                           .arg(results[0]->bestNs / results[1]->bestNs, 0, 'f', 2);
        for (const auto &r : results)
            if (r->failed)
                line += QStringLiteral("; an export failed");
        return line;
    });
}

} // namespace

void addDepthBench(BenchRunner &runner)
{
    // The conversions only borrow the directory, as they read their files before returning; the
    // exports share ownership, as they read theirs when they run.
    auto dir = std::make_shared<QTemporaryDir>();
    addConversionCases(runner, *dir);
    addExportCases(runner, dir);
}

void addRgbaBench(BenchRunner &runner)
{
    // May vanish when this function returns: by then the pictures have been decoded into memory.
    QTemporaryDir dir;
    addConversionCases(runner, dir);
}
