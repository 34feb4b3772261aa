#include "engine/decoding/MediaProbe.h"

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/decoding/FrameTiming.h"
#include "engine/system/LogLine.h"
#include "engine/pictures/PictureShape.h"
#include "engine/pictures/StillPicture.h"
#include "model/MediaItem.h"
#include "model/ProjectLimits.h"

#include <QThreadPool>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

constexpr double stillDuration = 5.0;

// Where a packet of `format` ends, in seconds from the file's start `start`;
// -1 when it has no time stamp.
double packetEnd(const AVFormatContext *format, const AVPacket *packet, double start)
{
    const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (stamp == AV_NOPTS_VALUE)
        return -1.0;
    return double(stamp + std::max<std::int64_t>(packet->duration, 0))
               * av_q2d(format->streams[packet->stream_index]->time_base)
           - start;
}

// Where the file's packets end, in seconds from its start: read from a little
// before its recorded end `length`, further back while nothing reads there (a
// file cut short may keep an index of what it lost). -1 when that is not
// known: the length is a guess from the bit rate, the file cannot seek, or
// nothing reads.
double packetsEnd(AVFormatContext *format, double length)
{
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE || !format->pb
        || !(format->pb->seekable & AVIO_SEEKABLE_NORMAL))
        return -1.0;
    const double start = ff::startTime(format);
    const ff::Packet packet = ff::makePacket();
    for (double back = 1.0; back <= 64.0; back *= 2.0) {
        const double from = std::max(0.0, length - back);
        if (av_seek_frame(format, -1, std::int64_t((from + start) * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD) < 0)
            continue;
        double end = -1.0;
        for (int n = 0; n < 20000 && av_read_frame(format, packet.get()) >= 0; ++n) {
            end = std::max(end, packetEnd(format, packet.get(), start));
            av_packet_unref(packet.get());
        }
        if (end >= 0 || from <= 0)
            return end;
    }
    return -1.0;
}

// How long the file's packets last, from its first to the end of its last,
// read through in order from where the open left off (the packets the open
// read come again first): the length of a file whose container does not
// tell it. A stream whose frames come without times (a raw one) lasts as
// long as its frames do, one after another. -1 when no packet is stamped or
// so counted, or the reading takes longer than `limit` in all (a long file
// on a slow share: the container's guess stands).
double packetsLength(AVFormatContext *format, const ff::Interrupt &interrupt, std::chrono::milliseconds limit,
                     const QString &path)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const double start = ff::startTime(format);
    const ff::Packet packet = ff::makePacket();
    double end = -1.0;
    double counted = 0.0;
    for (std::int64_t n = 0; av_read_frame(format, packet.get()) >= 0; ++n) {
        const AVStream *stream = format->streams[packet->stream_index];
        end = std::max(end, packetEnd(format, packet.get(), start));
        if (packet->pts == AV_NOPTS_VALUE && packet->dts == AV_NOPTS_VALUE && ff::countsUntimedFrames(stream))
            counted += double(std::max<std::int64_t>(packet->duration, 0)) * av_q2d(stream->time_base);
        av_packet_unref(packet.get());
        if (n % 256 == 255 && (std::chrono::steady_clock::now() > deadline || interrupt.stopped())) {
            logLine("Probe", path.toStdString() + ": its length guessed from its bit rate stands, its packets take "
                                                  "too long to read");
            return -1.0;
        }
    }
    return end >= 0 ? end : (counted > 0 ? counted : -1.0);
}

} // namespace

bool MediaProbe::isGifPath(const QString &path)
{
    return path.toLower().endsWith(QLatin1String(".gif"));
}

MediaProbe MediaProbe::of(const MediaItem &item)
{
    MediaProbe values;
    values.usable = true;
    values.isImage = item.isImage;
    values.hasVideo = item.hasVideo;
    values.hasAudio = item.hasAudio;
    values.width = item.width;
    values.height = item.height;
    values.fps = item.fps;
    values.duration = item.duration;
    values.failure = item.unreadable;
    return values;
}

void MediaProbe::applyTo(MediaItem &item) const
{
    item.hasVideo = hasVideo;
    item.hasAudio = hasAudio;
    item.width = width;
    item.height = height;
    item.fps = fps;
    item.isImage = isImage;
    item.unreadable = failure;
}

MediaProbe MediaProbe::probe(const QString &path, const ff::Interrupt *cancel, std::chrono::milliseconds limit)
{
    MediaProbe result;
    ff::Interrupt interrupt(limit, cancel);
    // A file that did not answer, or a cancelled probe, is left out.
    const auto gaveUp = [&interrupt] { return interrupt.stalled() || interrupt.stopped(); };
    const ff::FormatContext format = ff::openInput(path, ff::StreamKind::Any, &interrupt);
    if (!format) {
        result.answered = !gaveUp();
        return result;
    }
    if (ff::isPictureFormat(format.get())) {
        // Its header names its picture: a picture whose header does not
        // read, or that would cost more than the program reads, is left out,
        // with size 0 x 0 and why.
        const StillPicture still = StillPicture::header(path, interrupt);
        const bool readable = still.failure.isEmpty() && !still.fullSize.isEmpty();
        if (!readable && still.failure.isEmpty() && gaveUp()) {
            MediaProbe unanswered;
            unanswered.answered = false;
            return unanswered;
        }
        // Taken for a picture by its name alone, and no picture: not media.
        if (ff::isNamedPicture(format.get()) && !still.recognised)
            return result;
        result.isImage = true;
        result.hasVideo = true;
        result.duration = stillDuration;
        if (!readable) {
            result.failure = still.failure;
            return result;
        }
        result.usable = true;
        // As shown, within what a medium's record holds, as a film's.
        const QSize shown = still.shape.shownSizeWithin(still.fullSize, ProjectLimits::maxMediaSide);
        result.width = shown.width();
        result.height = shown.height();
        return result;
    }
    // The picture is the stream the decoders show.
    const int videoStream = ff::findVideoStream(format.get());
    if (videoStream >= 0) {
        AVStream *stream = format->streams[videoStream];
        const AVCodecParameters *par = stream->codecpar;
        result.hasVideo = true;
        // The size as shown: turned upright, its pixels' shape applied,
        // within what a medium's record holds.
        const QSize shown = PictureShape::ofStream(format.get(), stream)
                                .shownSizeWithin(QSize(par->width, par->height), ProjectLimits::maxMediaSide);
        result.width = shown.width();
        result.height = shown.height();
        if (const double rate = FrameTiming::rateOf(stream); rate > 0)
            result.fps = rate;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            result.hasAudio = true;
    // A picture of no size (its decoder refused what its header says, as a
    // GIF whose screen is 65535 x 65535) and no sound: nothing to show.
    if (result.hasVideo && (result.width <= 0 || result.height <= 0) && !result.hasAudio) {
        result.width = result.height = 0;
        result.failure = QStringLiteral("its picture is damaged, or has more pixels than the program reads");
        return result;
    }
    if (format->duration != AV_NOPTS_VALUE)
        result.duration = double(format->duration) / AV_TIME_BASE;
    // A length guessed from the bit rate (an MP3 without a header that
    // tells it, whose rate varies), or none at all (an animated PNG): the
    // packets tell the real one.
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        const double scanned = packetsLength(format.get(), interrupt, limit, path);
        if (gaveUp()) {
            MediaProbe unanswered;
            unanswered.answered = false;
            return unanswered;
        }
        if (scanned > 0.0)
            result.duration = scanned;
    }

    if (result.duration <= 0.001 && isGifPath(path))
        result.duration = stillDuration;
    result.usable = result.duration > 0.0;
    if (result.usable && !isGifPath(path)) {
        const double end = packetsEnd(format.get(), result.duration);
        if (gaveUp()) {
            MediaProbe unanswered;
            unanswered.answered = false;
            return unanswered;
        }
        if (end >= 0 && result.duration - end > std::max(1.0, 0.05 * result.duration))
            result.endsAt = end;
        // A file whose times begin before zero may count its length from
        // zero (Matroska), leaving out the time before: its packets tell the
        // whole of it.
        if (const double start = ff::startTime(format.get()); start < 0 && end - result.duration > -start / 2)
            result.duration = end;
    }
    return result;
}

std::vector<MediaProbe> MediaProbe::probeAll(const QStringList &paths, const ff::Interrupt *cancel,
                                             std::chrono::milliseconds limit)
{
    std::vector<MediaProbe> probes(std::size_t(paths.size()));
    if (paths.size() == 1) {
        probes[0] = probe(paths[0], cancel, limit);
        return probes;
    }
    // A pool of its own, so that waiting waits for these probes only.
    QThreadPool pool;
    for (qsizetype i = 0; i < paths.size(); ++i)
        pool.start([&probes, &paths, i, cancel, limit] { probes[std::size_t(i)] = probe(paths[i], cancel, limit); });
    pool.waitForDone();
    return probes;
}
