#include "workers/ProxyEncoder.h"

#include "engine/pictures/HdrToSdr.h"
#include "engine/pictures/PictureShape.h"
#include "engine/pictures/YuvColour.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::int64_t maxBitRate = 5000000;
constexpr const char *quality = "23"; // x264's constant rate factor
constexpr int bufferAlignment = 32;

// The display matrix that PictureShape::ofStream reads back as `shape`: its turn
// and mirror only, no translation, as FFmpeg writes its own.
std::array<std::int32_t, 9> displayMatrix(const PictureShape &shape)
{
    constexpr std::int32_t one = 1 << 16;
    return {shape.xx * one, shape.yx * one, 0, shape.xy * one, shape.yy * one, 0, 0, 0, 1 << 30};
}

bool setDisplayMatrix(AVStream *stream, const std::array<std::int32_t, 9> &matrix)
{
    // The stream's side data moved into its parameters in FFmpeg 6.1.
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 31, 102)
    AVPacketSideData *data = av_packet_side_data_new(&stream->codecpar->coded_side_data,
                                                     &stream->codecpar->nb_coded_side_data,
                                                     AV_PKT_DATA_DISPLAYMATRIX, sizeof(matrix), 0);
    std::uint8_t *bytes = data ? data->data : nullptr;
#else
    std::uint8_t *bytes = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(matrix));
#endif
    if (!bytes)
        return false;
    std::memcpy(bytes, matrix.data(), sizeof(matrix));
    return true;
}

} // namespace

ProxyEncoder::ProxyEncoder() = default;
ProxyEncoder::~ProxyEncoder() = default;

bool ProxyEncoder::open(const QString &path, int width, int height, AVFormatContext *sourceFormat, AVStream *source,
                        const AVCodecContext *decoder, const AVFrame &first)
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
    // The source's pixel shape, as the preview reads it (PictureShape::ofStream):
    // the proxy keeps its picture's proportions, up to even sides.
    const PictureShape shape = PictureShape::ofStream(sourceFormat, source);
    encoder->sample_aspect_ratio = av_d2q(shape.pixelAspect, 65535);
    // Limited range in the matrix the source's pictures are read in, tagged
    // so: a source that names none is read by the guess for its own size,
    // which a smaller proxy's would not repeat.
    encoder->color_range = AVCOL_RANGE_MPEG;
    matrix = YuvColour::ofFrame(&first, decoder).matrix;
    encoder->color_primaries = decoder->color_primaries;
    encoder->color_trc = decoder->color_trc;
    this->decoder = decoder;
    if (decoder->color_trc == AVCOL_TRC_ARIB_STD_B67 || decoder->color_trc == AVCOL_TRC_SMPTE2084) {
        toSdr = std::make_unique<HdrToSdr>();
        matrix = YuvMatrix::Bt709;
        encoder->color_primaries = AVCOL_PRI_BT709;
        encoder->color_trc = AVCOL_TRC_BT709;
    }
    encoder->colorspace = AVColorSpace(YuvColour::colourSpaceTag(matrix));
    // Constant quality, so that a small picture takes what it needs, not a
    // fixed rate; a second's buffer holds the rate to its ceiling.
    encoder->bit_rate = 0;
    encoder->rc_max_rate = maxBitRate;
    encoder->rc_buffer_size = int(maxBitRate);
    encoder->gop_size = 1;
    encoder->keyint_min = 1;
    encoder->thread_count = 0;
    av_opt_set(encoder->priv_data, "preset", "superfast", 0);
    av_opt_set(encoder->priv_data, "tune", "fastdecode", 0);
    av_opt_set(encoder->priv_data, "crf", quality, 0);
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    stream->time_base = encoder->time_base;
    stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0
        || avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
        return false;
    if (!shape.upright() && !setDisplayMatrix(stream, displayMatrix(shape)))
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
        // The picture's range as every road reads it, limited range out,
        // as tagged; the samples keep their matrix.
        const YuvColour::Colour colour = YuvColour::ofFrame(frame, decoder);
        const int *coefficients = sws_getCoefficients(YuvColour::swsColourspace(matrix));
        sws_setColorspaceDetails(scaler.get(), coefficients, colour.range == YuvRange::Full ? 1 : 0, coefficients, 0,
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
    ff::Frame sdr;
    if (const HdrToSdr::Source source = HdrToSdr::sourceOf(frame, decoder); toSdr && source.hdr()) {
        sdr = toSdr->toFrame(*frame, source);
        frame = sdr.get();
    }
    if (failed || !frame || !scale(frame)) {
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
        bytes += packet->size;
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
