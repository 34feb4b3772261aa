#include "workers/ProxyEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace {

constexpr std::int64_t bitRate = 5000000;
constexpr int bufferAlignment = 32;

} // namespace

ProxyEncoder::ProxyEncoder() = default;
ProxyEncoder::~ProxyEncoder() = default;

bool ProxyEncoder::open(const QString &path, int width, int height, const AVStream *source,
                        const AVCodecContext *decoder)
{
    failed = true;
    AVFormatContext *raw = nullptr;
    const QByteArray file = path.toUtf8();
    if (avformat_alloc_output_context2(&raw, nullptr, "mov", file.constData()) < 0 || !raw)
        return false;
    output.reset(raw);
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return false;
    stream = avformat_new_stream(output.get(), nullptr);
    encoder.reset(avcodec_alloc_context3(codec));
    if (!stream || !encoder)
        return false;

    // The source's own time base, so every frame keeps its exact time.
    const AVRational rate = source->avg_frame_rate.num > 0 && source->avg_frame_rate.den > 0
                                ? source->avg_frame_rate
                                : AVRational{30, 1};
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = source->time_base;
    encoder->framerate = rate;
    frameDuration = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), encoder->time_base));
    encoder->sample_aspect_ratio = decoder->sample_aspect_ratio;
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->colorspace = decoder->colorspace;
    encoder->color_primaries = decoder->color_primaries;
    encoder->color_trc = decoder->color_trc;
    encoder->bit_rate = bitRate;
    encoder->gop_size = 1;
    encoder->keyint_min = 1;
    encoder->thread_count = 0;
    av_opt_set(encoder->priv_data, "preset", "superfast", 0);
    av_opt_set(encoder->priv_data, "tune", "fastdecode", 0);
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    stream->time_base = encoder->time_base;
    stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0
        || avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
        return false;
    if (!(output->oformat->flags & AVFMT_NOFILE) && avio_open(&output->pb, file.constData(), AVIO_FLAG_WRITE) < 0)
        return false;
    if (avformat_write_header(output.get(), nullptr) < 0)
        return false;

    picture = ff::makeFrame();
    packet = ff::makePacket();
    if (!picture || !packet)
        return false;
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture.get(), bufferAlignment) < 0)
        return false;
    failed = false;
    return true;
}

bool ProxyEncoder::scale(const AVFrame *frame)
{
    if (!scaler || frame->width != scalerWidth || frame->height != scalerHeight || frame->format != scalerFormat) {
        scaler.reset(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), picture->width,
                                    picture->height, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr,
                                    nullptr));
        if (!scaler)
            return false;
        // Same matrix as the source, limited range out, like the encoder's tags.
        const int *coefficients = sws_getCoefficients(frame->colorspace);
        sws_setColorspaceDetails(scaler.get(), coefficients, frame->color_range == AVCOL_RANGE_JPEG, coefficients, 0,
                                 0, 1 << 16, 1 << 16);
        scalerWidth = frame->width;
        scalerHeight = frame->height;
        scalerFormat = frame->format;
    }
    if (av_frame_make_writable(picture.get()) < 0)
        return false;
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, picture->data, picture->linesize);
    return true;
}

bool ProxyEncoder::write(const AVFrame *frame, std::int64_t pts)
{
    if (failed || !scale(frame)) {
        failed = true;
        return false;
    }
    picture->pts = pts;
    if (avcodec_send_frame(encoder.get(), picture.get()) < 0 || !writePackets()) {
        failed = true;
        return false;
    }
    ++frames;
    return true;
}

bool ProxyEncoder::writePackets()
{
    for (;;) {
        const int received = avcodec_receive_packet(encoder.get(), packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return false;
        // The last frame's length comes from here: without it the container
        // would end the track where that frame starts.
        if (packet->duration <= 0)
            packet->duration = frameDuration;
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = 0;
        if (av_interleaved_write_frame(output.get(), packet.get()) < 0)
            return false;
    }
}

bool ProxyEncoder::finish()
{
    if (failed)
        return false;
    failed = avcodec_send_frame(encoder.get(), nullptr) < 0 || !writePackets()
             || av_write_trailer(output.get()) < 0;
    failed = ff::closeOutputFile(output.get()) < 0 || failed;
    return !failed;
}
