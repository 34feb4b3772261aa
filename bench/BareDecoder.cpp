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
    m_firstPictures.clear();
    return m_frame && m_packet;
}

bool BareDecoder::land(double position)
{
    const AVStream *stream = m_format->streams[m_stream];
    const auto stamp = int64_t(std::llround((position + m_start) / av_q2d(stream->time_base)));
    if (av_seek_frame(m_format.get(), m_stream, stamp, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(m_codec.get());
    return true;
}

bool BareDecoder::decodeFrom(double position, double target)
{
    if (!land(position))
        return false;
    const AVStream *stream = m_format->streams[m_stream];
    bool ended = false;
    while (true) {
        if (!ended) {
            const int read = av_read_frame(m_format.get(), m_packet.get());
            if (read < 0) {
                ended = true;
                avcodec_send_packet(m_codec.get(), nullptr);
            } else {
                if (m_packet->stream_index == m_stream)
                    avcodec_send_packet(m_codec.get(), m_packet.get());
                av_packet_unref(m_packet.get());
            }
        }
        int received;
        while ((received = avcodec_receive_frame(m_codec.get(), m_frame.get())) >= 0) {
            int64_t pts = m_frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE)
                pts = m_frame->pts;
            av_frame_unref(m_frame.get());
            if (pts == AV_NOPTS_VALUE)
                continue;
            const double t = double(pts) * av_q2d(stream->time_base) - m_start;
            if (std::abs(t - target) <= m_tolerance)
                return true;
            if (t > target + m_tolerance)
                return false;
        }
        if (ended && received == AVERROR_EOF)
            return false;
    }
}

double BareDecoder::firstFrame()
{
    const AVStream *stream = m_format->streams[m_stream];
    bool ended = false;
    while (true) {
        if (!ended) {
            if (av_read_frame(m_format.get(), m_packet.get()) < 0) {
                ended = true;
                avcodec_send_packet(m_codec.get(), nullptr);
            } else {
                if (m_packet->stream_index == m_stream)
                    avcodec_send_packet(m_codec.get(), m_packet.get());
                av_packet_unref(m_packet.get());
            }
        }
        int received;
        while ((received = avcodec_receive_frame(m_codec.get(), m_frame.get())) >= 0) {
            const int64_t pts = m_frame->best_effort_timestamp;
            av_frame_unref(m_frame.get());
            if (pts != AV_NOPTS_VALUE)
                return double(pts) * av_q2d(stream->time_base) - m_start;
        }
        if (ended && received == AVERROR_EOF)
            return std::numeric_limits<double>::infinity();
    }
}

double BareDecoder::startFor(double target)
{
    const AVStream *stream = m_format->streams[m_stream];
    double position = target;
    double previousKey = std::numeric_limits<double>::infinity();
    while (true) {
        if (!land(position))
            return -1.0;
        // The key frame landed on, by the stamp the demuxer finds it by.
        double key = std::numeric_limits<double>::quiet_NaN();
        while (std::isnan(key) && av_read_frame(m_format.get(), m_packet.get()) >= 0) {
            if (m_packet->stream_index == m_stream) {
                const int64_t stamp = m_packet->dts != AV_NOPTS_VALUE ? m_packet->dts : m_packet->pts;
                key = double(stamp) * av_q2d(stream->time_base) - m_start;
            }
            av_packet_unref(m_packet.get());
        }
        if (std::isnan(key) || key >= previousKey)
            return -1.0; // no key frame before the last one
        auto found = m_firstPictures.find(key);
        if (found == m_firstPictures.end()) {
            land(key);
            found = m_firstPictures.emplace(key, firstFrame()).first;
        }
        if (found->second <= target + m_tolerance)
            return key;
        previousKey = key;
        position = key - 0.001;
    }
}
