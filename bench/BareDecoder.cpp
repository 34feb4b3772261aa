/*
 * Seeks and decodes one video stream with plain libavformat and libavcodec calls. `open` comes
 * first and sets up the demuxer, the codec and one reused frame and packet. After that, each
 * search goes through `land`, which moves the demuxer and empties the codec, and then reads on
 * with `nextFrame` or straight from the packets. Times are seconds counted from the start of the
 * file, so the container's own start time is added on the way in and taken off on the way out.
 */
#include "bench/BareDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdint>
#include <limits>

bool BareDecoder::open(const QString &path, int threads)
{
    m_format = ff::openInput(path);
    if (!m_format)
        return false;
    m_stream = ff::findVideoStream(m_format.get());
    if (m_stream < 0)
        return false;
    const AVStream *stream = m_format->streams[m_stream];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return false;
    m_codec.reset(avcodec_alloc_context3(codec));
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), stream->codecpar) < 0)
        return false;
    // Codec options, the threads among them, have to be set before avcodec_open2, which starts the
    // codec with them.
    m_codec->pkt_timebase = stream->time_base;
    m_codec->thread_count = threads;
    if (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS)
        m_codec->thread_type = FF_THREAD_FRAME;
    else if (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS)
        m_codec->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(m_codec.get(), codec, nullptr) < 0)
        return false;
    m_frame = ff::makeFrame();
    m_packet = ff::makePacket();
    m_start = ff::startTime(m_format.get());
    // Remembered key frames belong to the file opened before and would give wrong answers for this
    // one.
    m_firstPictures.clear();
    return m_frame && m_packet;
}

bool BareDecoder::land(double position)
{
    const AVStream *stream = m_format->streams[m_stream];
    // With a start of 0.5 s and a time base of 1/90000, position 2.0 becomes stamp 225000.
    const auto stamp = int64_t(std::llround((position + m_start) / av_q2d(stream->time_base)));
    if (av_seek_frame(m_format.get(), m_stream, stamp, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    // The flush drops pictures still held from the old position and lets a drained codec take
    // packets again; `m_ended` is cleared with it so that `nextFrame` reads on.
    avcodec_flush_buffers(m_codec.get());
    m_ended = false;
    return true;
}

bool BareDecoder::decodeFrom(double position, double target)
{
    if (!land(position))
        return false;
    while (true) {
        const double t = nextFrame();
        // At the end of the file t is infinity, which fails this test and passes the next, so the
        // loop ends with false.
        if (std::abs(t - target) <= m_tolerance)
            return true;
        if (t > target + m_tolerance)
            return false;
    }
}

double BareDecoder::nextFrame()
{
    const AVStream *stream = m_format->streams[m_stream];
    while (true) {
        // Finished pictures are taken out before another packet goes in, since one packet may
        // yield none or several.
        if (avcodec_receive_frame(m_codec.get(), m_frame.get()) >= 0) {
            int64_t pts = m_frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE)
                pts = m_frame->pts;
            av_frame_unref(m_frame.get());
            if (pts != AV_NOPTS_VALUE)
                return double(pts) * av_q2d(stream->time_base) - m_start;
            // A picture without any timestamp cannot be placed, so it is passed over.
            continue;
        }
        if (m_ended)
            return std::numeric_limits<double>::infinity();
        if (av_read_frame(m_format.get(), m_packet.get()) < 0) {
            m_ended = true;
            // A null packet starts draining: the codec now hands out the pictures it held back,
            // and once they are gone `m_ended` gives infinity.
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream)
            avcodec_send_packet(m_codec.get(), m_packet.get());
        av_packet_unref(m_packet.get());
    }
}

double BareDecoder::landedAt(double position)
{
    if (!land(position))
        return std::numeric_limits<double>::quiet_NaN();
    const AVStream *stream = m_format->streams[m_stream];
    while (av_read_frame(m_format.get(), m_packet.get()) >= 0) {
        const bool picture = m_packet->stream_index == m_stream && m_packet->pts != AV_NOPTS_VALUE;
        // Worked out before the unref, which resets the packet's fields; the value is used only if
        // the packet has a timestamp.
        const double shown = double(m_packet->pts) * av_q2d(stream->time_base) - m_start;
        av_packet_unref(m_packet.get());
        if (picture)
            return shown;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

double BareDecoder::startFor(double target)
{
    const AVStream *stream = m_format->streams[m_stream];
    const double timeBase = av_q2d(stream->time_base);
    double position = target;
    // Each key frame must lie before the last one, which guarantees that the walk back ends.
    double previousKey = std::numeric_limits<double>::infinity();
    while (true) {
        if (!land(position))
            return -1.0;
        // The key frame landed on: a demuxer finds it at its presentation
        // time, and before its decoding time no more.
        double shown = std::numeric_limits<double>::quiet_NaN();
        double decoded = shown;
        while (std::isnan(shown) && av_read_frame(m_format.get(), m_packet.get()) >= 0) {
            if (m_packet->stream_index == m_stream && m_packet->pts != AV_NOPTS_VALUE) {
                shown = double(m_packet->pts) * timeBase - m_start;
                decoded = m_packet->dts != AV_NOPTS_VALUE ? double(m_packet->dts) * timeBase - m_start : shown;
            }
            av_packet_unref(m_packet.get());
        }
        if (std::isnan(shown) || shown >= previousKey)
            return -1.0; // no key frame before the last one
        auto found = m_firstPictures.find(shown);
        if (found == m_firstPictures.end()) {
            // Sent to its presentation time, the demuxer lands on it.
            if (landedAt(shown) != shown)
                return -1.0;
            // `landedAt` has already read packets past this point, so the demuxer is sent back
            // before decoding the first picture.
            land(shown);
            found = m_firstPictures.emplace(shown, nextFrame()).first;
        }
        if (found->second <= target + m_tolerance)
            return shown;
        previousKey = shown;
        // For a key frame shown at 4.00 s and decoded at 3.92 s, the next search starts at 3.919
        // s, just before its decoding time.
        position = decoded - 0.001;
    }
}
