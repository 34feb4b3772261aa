#pragma once

// What the export tests share: small projects built from the fixture media,
// a run of an exporter to its end, and the exported file read back with the
// ffmpeg and ffprobe programs (pictures as luma planes or as RGB the way
// the stream's colour tags say) or our audio reader.

#include "model/GeneratedMediaPath.h"
#include "model/TimelineModel.h"
#include "tests/support/FixtureMedia.h"
#include "engine/pictures/YuvColour.h"
#include "workers/Exporter.h"
#include "workers/RgbaToYuv420.h"

#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QSize>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ExportTestSupport {

// A width x height RGBA frame (rows top first) as the encoder converts it:
// 4:2:0 planes, Y then U then V; empty when it cannot.
inline QByteArray encodersPlanes(const std::uint8_t *rgba, int width, int height)
{
    QByteArray yuv(qsizetype(width) * height * 3 / 2, Qt::Uninitialized);
    RgbaToYuv420::Planes planes;
    planes.data[0] = reinterpret_cast<std::uint8_t *>(yuv.data());
    planes.data[1] = planes.data[0] + width * height;
    planes.data[2] = planes.data[1] + width * height / 4;
    planes.linesize[0] = width;
    planes.linesize[1] = planes.linesize[2] = width / 2;
    if (!RgbaToYuv420::convert(rgba, width * 4, width, height, planes, YuvColour::untaggedMatrix(height)))
        return {};
    return yuv;
}

inline int addMedia(TimelineModel &model, const QString &path, double duration, bool video, bool audio)
{
    const int id = model.addMedia(path, duration);
    MediaItem *item = model.mediaById(id);
    item->hasVideo = video;
    item->hasAudio = audio;
    item->fps = 30.0;
    return id;
}

inline Clip &addClip(TimelineModel &model, int mediaId, int trackType, int trackIndex, double start, double duration,
                     double sourceIn = 0.0)
{
    Clip c;
    int id = 0;
    model.drawClipId(id);
    c.id = id;
    c.mediaId = mediaId;
    c.trackType = trackType;
    c.trackIndex = trackIndex;
    c.start = start;
    c.duration = duration;
    c.sourceIn = sourceIn;
    model.addClips({c});
    model.recalculateDuration();
    return *model.clipById(id);
}

// Joins two clips of a video track by a crossfade of `duration` seconds.
inline void crossfade(TimelineModel &model, int fromClip, int toClip, double duration)
{
    Clip &from = *model.clipById(fromClip);
    from.outTransition.type = 1;
    from.outTransition.duration = duration;
    Clip &to = *model.clipById(toClip);
    to.inTransition.type = 1;
    to.inTransition.duration = duration;
}

// A project of 320 x 180 (or `size`) at 30 fps with one video and one audio track.
inline TimelineModel smallProject(QSize size = QSize(320, 180))
{
    TimelineModel model;
    model.settings.width = size.width();
    model.settings.height = size.height();
    model.settings.fps = 30.0;
    return model;
}

// One counter clip (ex_counter_a.mp4, counting from 0) of `length` seconds.
inline TimelineModel counterProject(double length)
{
    TimelineModel model = smallProject();
    const int a = addMedia(model, FixtureMedia::path(QStringLiteral("ex_counter_a.mp4")), 4.0, true, false);
    addClip(model, a, 0, 0, 0.0, length);
    return model;
}

// Runs the exporter to its end; the value of its finished signal.
inline bool run(Exporter &exporter, int timeoutMs = 120000)
{
    QSignalSpy done(&exporter, qOverload<bool>(&Exporter::finished));
    exporter.start();
    if (!done.wait(timeoutMs) && done.isEmpty())
        return false;
    exporter.wait();
    return done.first().first().toBool();
}

inline QByteArray runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return process.readAllStandardOutput();
}

// One line per stream entry, e.g. probe(path, "v:0", "codec_name,width").
inline QStringList probe(const QString &path, const QString &stream, const QString &entries,
                         const QString &section = QStringLiteral("stream"))
{
    const QByteArray out = runTool(QStringLiteral("ffprobe"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                    stream, QStringLiteral("-show_entries"), section + QLatin1Char('=') + entries,
                                    QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.trimmed();
    return lines;
}

// The time stamp of the first loud sample of the file's sound, as the ffmpeg
// program decodes it; -1 when none is loud.
inline double soundOnset(const QString &path)
{
    const QByteArray raw = runTool(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                    QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"),
                                    QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("48000"),
                                    QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    const qsizetype count = raw.size() / 2;
    qsizetype loud = 0;
    while (loud < count && std::abs(int(samples[loud])) < 4000)
        ++loud;
    if (loud == count)
        return -1.0;
    // Streams with side data end their line with a comma.
    const QString start = probe(path, QStringLiteral("a:0"), QStringLiteral("start_time")).value(0);
    return start.section(QLatin1Char(','), 0, 0).toDouble() + double(loud) / 48000.0;
}

// The time stamp of the first picture of the file brighter than `luma`
// (mean luma); -1 when none is.
inline double flashOnset(const QString &path, double luma = 128.0)
{
    const QByteArray out = runTool(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("movie=%1,signalstats").arg(path), QStringLiteral("-show_entries"),
         QStringLiteral("frame=pts_time:frame_tags=lavfi.signalstats.YAVG"), QStringLiteral("-of"),
         QStringLiteral("csv=p=0")});
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList values = line.trimmed().split(QLatin1Char(','));
        if (values.size() >= 2 && values[1].toDouble() > luma)
            return values[0].toDouble();
    }
    return -1.0;
}

// Every picture as 4:2:0 planes of width x height, Y then U then V (limited
// range as coded), decoded by the ffmpeg program.
inline std::vector<QByteArray> yuvFrames(const QString &path, int width, int height)
{
    const QByteArray raw = runTool(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                    QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                                    QStringLiteral("yuv420p"), QStringLiteral("-")});
    const qsizetype frameBytes = qsizetype(width) * height * 3 / 2;
    std::vector<QByteArray> frames;
    for (qsizetype at = 0; at + frameBytes <= raw.size(); at += frameBytes)
        frames.push_back(raw.mid(at, frameBytes));
    return frames;
}

// Every picture's luma plane (width x height bytes).
inline std::vector<QByteArray> lumaFrames(const QString &path, int width, int height)
{
    std::vector<QByteArray> frames = yuvFrames(path, width, height);
    for (QByteArray &frame : frames)
        frame.truncate(qsizetype(width) * height);
    return frames;
}

// The first picture that passes the video filter `filter` as 8-bit RGB of
// width x height; null when there is none of that size.
inline QImage filteredRgbPicture(const QString &path, int width, int height, const QString &filter)
{
    const QStringList arguments{QStringLiteral("-v"),       QStringLiteral("error"),    QStringLiteral("-i"),
                                path,                       QStringLiteral("-vf"),      filter,
                                QStringLiteral("-frames:v"), QStringLiteral("1"),       QStringLiteral("-f"),
                                QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
                                QStringLiteral("-")};
    const QByteArray raw = runTool(QStringLiteral("ffmpeg"), arguments);
    if (raw.size() != qsizetype(width) * height * 3)
        return QImage();
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        std::copy_n(raw.constData() + qsizetype(y) * width * 3, width * 3, image.scanLine(y));
    return image;
}

// The first picture as 8-bit RGB, converted by FFmpeg's scaler from the
// matrix and range the stream is tagged with, or as `untagged` (scaler
// options such as "in_color_matrix=bt709") says. Exact rounding: the fast
// YUV to RGB path alone is off by up to 3 levels.
inline QImage rgbPicture(const QString &path, int width, int height, const QString &untagged = QString())
{
    QString scale = QStringLiteral("scale=flags=accurate_rnd+full_chroma_int");
    if (!untagged.isEmpty())
        scale += QLatin1Char(':') + untagged;
    return filteredRgbPicture(path, width, height, scale);
}

// Mean RGB of a patch at the centre of each of the 16 bars of the colour-bar
// picture bars_rgb_1080p.png (two rows of eight), at any size it was scaled to.
using BarColours = std::array<std::array<double, 3>, 16>;
inline BarColours barColours(const QImage &picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    BarColours bars{};
    for (int bar = 0; bar < 16; ++bar) {
        const int cx = (2 * (bar % 8) + 1) * rgb.width() / 16, cy = (2 * (bar / 8) + 1) * rgb.height() / 4;
        int n = 0;
        for (int y = cy - 4; y <= cy + 4; ++y)
            for (int x = cx - 4; x <= cx + 4; ++x, ++n)
                for (int c = 0; c < 3; ++c)
                    bars[size_t(bar)][size_t(c)] += rgb.constScanLine(y)[x * 3 + c];
        for (double &c : bars[size_t(bar)])
            c /= n;
    }
    return bars;
}

// The largest difference of one channel of one bar, and where it is.
inline QString worstBar(const BarColours &got, const BarColours &want, double *worst)
{
    *worst = 0.0;
    QString where;
    for (size_t bar = 0; bar < got.size(); ++bar)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(got[bar][c] - want[bar][c]) > *worst) {
                *worst = std::abs(got[bar][c] - want[bar][c]);
                where = QStringLiteral("bar %1 channel %2: %3 instead of %4")
                            .arg(bar)
                            .arg(c)
                            .arg(got[bar][c], 0, 'f', 1)
                            .arg(want[bar][c], 0, 'f', 1);
            }
    return where;
}

inline int counterOf(const QByteArray &luma, int width, int height)
{
    return FixtureMedia::frameIndexFromLuma(reinterpret_cast<const std::uint8_t *>(luma.constData()), width, width,
                                            height);
}

// The file holds `count` pictures of a counter from 0, each its own index.
inline void verifyCounting(const QString &path, int width, int height, int count)
{
    const std::vector<QByteArray> frames = lumaFrames(path, width, height);
    QCOMPARE(int(frames.size()), count);
    for (size_t i = 0; i < frames.size(); ++i)
        QCOMPARE(counterOf(frames[i], width, height), int(i));
}

// Mean luma of a small patch at the centre of band 0, 1 or 2 of a counter picture.
inline double bandLuma(const QByteArray &luma, int width, int height, int band)
{
    const int cy = (2 * band + 1) * height / 6, cx = width / 2;
    double sum = 0;
    int n = 0;
    for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x, ++n)
            sum += std::uint8_t(luma[y * width + x]);
    return sum / n;
}

} // namespace ExportTestSupport
