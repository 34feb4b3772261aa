/*
 * Writes an export file with FFmpeg from finished pictures and blocks of stereo 16-bit sound. open
 * chooses the codecs by the path's suffix, adds the streams and writes the header. Pictures are
 * then filled by convertPicture or mixPictures, or wrapped by pictureOf, and go to encodePicture,
 * while sound goes to encodeAudio; both end in sendFrame, which moves finished packets into the
 * container under writeMutex. finish flushes the codecs, writes the trailer and closes the file,
 * and works only once. The first failure recorded is the one that failure reports.
 */
#include "workers/Encoder.h"

#include "engine/ffmpeg/FfmpegScaling.h"
#include "engine/pictures/YuvColour.h"
#include "workers/PlainLayers.h"
#include "workers/RgbaToYuv420.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <iostream>

namespace {

constexpr int bufferAlignment = 32;

bool hasSuffix(const QString &suffix, std::initializer_list<const char *> wanted)
{
    for (const char *w : wanted)
        if (suffix.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// GIF and MPEG fall back to whichever encoder the library has for that format. The H.264 names do
// not: null sends openVideoCodec on to its next candidate.
const AVCodec *findVideoEncoder(const char *name)
{
    if (const AVCodec *codec = avcodec_find_encoder_by_name(name))
        return codec;
    const std::string n = name;
    if (n == "gif")
        return avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (n == "mpeg1video")
        return avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (n == "mpeg2video")
        return avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    return nullptr;
}

// Pictures in the matrix players guess for untagged streams (BT.601 in its
// SMPTE 170M form), limited range, so files whose format carries no tags
// still show right.
void tagColours(AVCodecContext *context)
{
    const YuvMatrix matrix = YuvColour::untaggedMatrix(context->height);
    // Primaries and transfer follow the matrix, so the tags never mix the BT.709 and SMPTE 170M
    // sets.
    const bool hd = matrix == YuvMatrix::Bt709;
    context->color_range = AVCOL_RANGE_MPEG;
    context->colorspace = AVColorSpace(YuvColour::colourSpaceTag(matrix));
    context->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    context->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
}

} // namespace

// Only the suffix counts, in either case, so "clip.MP4" is an MP4. A suffix that matches nothing,
// such as mkv, leaves all flags false, which leads to H.264 with AAC.
Encoder::Kind Encoder::Kind::of(const std::string &path)
{
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix();
    Kind kind;
    kind.gif = hasSuffix(suffix, {"gif"});
    kind.mp3 = hasSuffix(suffix, {"mp3"});
    kind.mpeg = hasSuffix(suffix, {"mpg", "mpeg"});
    kind.avi = hasSuffix(suffix, {"avi"});
    kind.fastStart = hasSuffix(suffix, {"mp4", "mov"});
    return kind;
}

Encoder::Encoder() = default;

Encoder::~Encoder()
{
    std::cout << "[Encoder] Destructor called." << std::endl;
}

// The order matters. The container comes first, because its flags decide how the codecs are set
// up; the streams must exist before the header is written; and the file is opened only after the
// codecs, so a missing encoder does not touch a file already at the path.
bool Encoder::open(const std::string &path, int w, int h, ExportFrameRate rate, int samples, int bits)
{
    width = w;
    height = h;
    fps = rate;
    sampleRate = samples;
    bitrate = bits;
    const Kind kind = Kind::of(path);

    AVFormatContext *raw = nullptr;
    // A name of no known format (a device such as /dev/null) gets the kind's own: MP4.
    if ((avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str()) < 0 || !raw)
        && (avformat_alloc_output_context2(&raw, nullptr, "mp4", path.c_str()) < 0 || !raw)) {
        failWith(Fault::Format, 0);
        return false;
    }
    formatContext.reset(raw);
    // MP3 files get no video stream and GIF files no sound, so videoCodec or audioCodec may stay
    // null and later methods test for that.
    if (!kind.mp3 && !openVideoCodec(kind)) {
        failWith(Fault::VideoEncoder, 0);
        return false;
    }
    if (!kind.gif && !addAudioStream(kind)) {
        failWith(Fault::AudioEncoder, 0);
        return false;
    }
    videoPacket = ff::makePacket();
    audioPacket = ff::makePacket();
    if (!videoPacket || !audioPacket)
        return false;

    if (!kind.gif) {
        // The parameters are copied after opening, since opening fills in codec data, such as
        // AAC's configuration, that the header needs.
        if (avcodec_open2(audioCodec.get(), audioCodec->codec, nullptr) < 0
            || avcodec_parameters_from_context(audioStream->codecpar, audioCodec.get()) < 0) {
            failWith(Fault::AudioEncoder, 0);
            return false;
        }
        // PCM reports 0, meaning any length will do, and gets blocks of 1152. Each encodeAudio
        // call covers this many samples per channel.
        frameSize = audioCodec->frame_size > 0 ? audioCodec->frame_size : 1152;
        // One frame is reused for every block of sound.
        audioFrame = ff::makeFrame();
        if (!audioFrame)
            return false;
        audioFrame->format = audioCodec->sample_fmt;
        audioFrame->nb_samples = frameSize;
        audioFrame->sample_rate = sampleRate;
        if (av_channel_layout_copy(&audioFrame->ch_layout, &audioCodec->ch_layout) < 0
            || av_frame_get_buffer(audioFrame.get(), 0) < 0)
            return false;
        // Input is interleaved 16-bit stereo. The rate is equal on both sides, so only the sample
        // format is converted and frameSize samples in give frameSize out.
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext *swr = nullptr;
        if (swr_alloc_set_opts2(&swr, &audioCodec->ch_layout, audioCodec->sample_fmt, sampleRate, &stereo,
                                AV_SAMPLE_FMT_S16, sampleRate, 0, nullptr) < 0)
            return false;
        resampler.reset(swr);
        if (swr_init(resampler.get()) < 0)
            return false;
    }

    // Formats with this flag do their own output and have no file for us to open.
    if (!(formatContext->oformat->flags & AVFMT_NOFILE)) {
        if (const int opened = avio_open(&formatContext->pb, path.c_str(), AVIO_FLAG_WRITE); opened < 0) {
            failWith(Fault::File, opened);
            return false;
        }
    }
    AVDictionary *options = nullptr;
    if (kind.fastStart)
        av_dict_set(&options, "movflags", "faststart", 0);
    // The header call takes the options it knows and leaves the rest in the dictionary, which is
    // still ours to free.
    const int header = avformat_write_header(formatContext.get(), &options);
    av_dict_free(&options);
    // An error held by the I/O context is preferred, as it lies nearer the cause than the muxer's
    // return value.
    if (header < 0)
        failWith(Fault::File, formatContext->pb && formatContext->pb->error < 0 ? formatContext->pb->error : header);
    return header >= 0;
}

bool Encoder::openVideoCodec(const Kind &kind)
{
    static const char *const gifCandidates[] = {"gif"};
    static const char *const mpegCandidates[] = {"mpeg1video", "mpeg2video"};
    // Tried in this order: hardware encoders first, then software ones.
    static const char *const h264Candidates[] = {"h264_nvenc", "h264_amf", "h264_qsv", "libx264", "libopenh264"};
    const char *const *first = h264Candidates;
    const char *const *last = std::end(h264Candidates);
    if (kind.gif) {
        first = gifCandidates;
        last = std::end(gifCandidates);
    } else if (kind.mpeg) {
        first = mpegCandidates;
        last = std::end(mpegCandidates);
    }
    const bool h264 = !kind.gif && !kind.mpeg;

    for (const char *const *name = first; name != last; ++name) {
        const AVCodec *codec = findVideoEncoder(*name);
        if (!codec)
            continue;
        // Each candidate gets a fresh context; one that fails to open is freed as the loop goes
        // on.
        ff::CodecContext context(avcodec_alloc_context3(codec));
        if (!context)
            continue;
        // MPEG codes whole macroblocks and stores the size asked, as the picture's.
        context->width = width;
        context->height = height;
        // One tick is one frame, so picture times are plain frame numbers. At 30000/1001 frames
        // per second, picture 30 lies at 1.001 s.
        context->time_base = AVRational{fps.den, fps.num};
        context->framerate = AVRational{fps.num, fps.den};
        context->pix_fmt = kind.gif ? AV_PIX_FMT_RGB8 : AV_PIX_FMT_YUV420P;
        if (!kind.gif)
            tagColours(context.get());
        context->bit_rate = bitrate;
        // As many threads as the machine has, as the ffmpeg program does.
        context->thread_count = 0;
        if (h264) {
            // The buffer holds two seconds at the maximum rate: 8,000,000 bits per second gives
            // 16,000,000 bits.
            context->rc_max_rate = bitrate;
            context->rc_buffer_size = 2 * bitrate;
        }
        // A container without presentation times shows pictures in the order
        // they are stored: none may come out of order.
        if (kind.avi)
            context->max_b_frames = 0;
        // Such containers keep the codec's headers once for the whole stream instead of in the
        // packets. The flag has to be set before the codec is opened.
        if (formatContext->oformat->flags & AVFMT_GLOBALHEADER)
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Opening is the real test: a hardware encoder can be built into the library and still
        // fail on a machine without the device or its driver.
        if (avcodec_open2(context.get(), codec, nullptr) < 0) {
            std::cout << "[Encoder] Failed to open " << codec->name << " (Driver mismatch?), trying next fallback..."
                      << std::endl;
            continue;
        }
        std::cout << "[Encoder] Successfully opened video codec: " << codec->name << std::endl;
        videoStream = avformat_new_stream(formatContext.get(), nullptr);
        if (!videoStream)
            return false;
        // Only a wish: the muxer may choose another time base when it writes the header, which is
        // why sendFrame rescales every packet.
        videoStream->time_base = context->time_base;
        videoStream->avg_frame_rate = context->framerate;
        if (avcodec_parameters_from_context(videoStream->codecpar, context.get()) < 0)
            return false;
        videoCodecUsed = codec->name;
        // Kept only once everything has succeeded, so a non-null videoCodec is an open one.
        videoCodec = std::move(context);
        return true;
    }
    std::cout << "[Encoder] FATAL: Exhausted all video encoders!" << std::endl;
    return false;
}

// Sets the codec up but does not open it; open does that later, once the video side is ready.
bool Encoder::addAudioStream(const Kind &kind)
{
    // AVI has no place for an encoder's delay (AAC's priming would sound
    // ahead of the pictures): its sound is PCM, which has none.
    const AVCodecID id = kind.mp3 ? AV_CODEC_ID_MP3
                         : kind.mpeg ? AV_CODEC_ID_MP2
                         : kind.avi  ? AV_CODEC_ID_PCM_S16LE
                                     : AV_CODEC_ID_AAC;
    const AVCodec *codec = avcodec_find_encoder(id);
    if (!codec)
        return false;
    audioStream = avformat_new_stream(formatContext.get(), nullptr);
    audioCodec.reset(avcodec_alloc_context3(codec));
    if (!audioStream || !audioCodec)
        return false;
    // The encoder's first listed sample format is taken, and the resampler is later built to match
    // it.
    audioCodec->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    audioCodec->bit_rate = kind.mp3 ? 320000 : 192000;
    audioCodec->sample_rate = sampleRate;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (av_channel_layout_copy(&audioCodec->ch_layout, &stereo) < 0)
        return false;
    // One tick is one sample, so the times of sound blocks count samples: with blocks of 1024 they
    // run 0, 1024, 2048.
    audioCodec->time_base = AVRational{1, sampleRate};
    audioStream->time_base = audioCodec->time_base;
    if (formatContext->oformat->flags & AVFMT_GLOBALHEADER)
        audioCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return true;
}

// Gives a picture with its own buffer in the codec's format and size, ready for convertPicture or
// mixPictures; null for a file without video.
ff::Frame Encoder::newPicture() const
{
    if (!videoCodec)
        return nullptr;
    ff::Frame picture = ff::makeFrame();
    if (!picture)
        return nullptr;
    picture->format = videoCodec->pix_fmt;
    picture->width = videoCodec->width;
    picture->height = videoCodec->height;
    if (av_frame_get_buffer(picture.get(), bufferAlignment) < 0)
        return nullptr;
    return picture;
}

bool Encoder::convertPicture(const std::uint8_t *pixels, int stride, AVFrame *picture)
{
    // The codec may still hold a reference to this buffer from an earlier picture. Making it
    // writable copies it in that case, so a picture in use is not overwritten.
    if (!pixels || !picture || av_frame_make_writable(picture) < 0)
        return false;
    const YuvMatrix matrix = YuvColour::untaggedMatrix(videoCodec->height);
    // The direct converter handles the usual case of equal size and 4:2:0 output. When it
    // declines, the picture goes through the scaler below.
    if (picture->format == AV_PIX_FMT_YUV420P && picture->width == width && picture->height == height) {
        RgbaToYuv420::Planes planes;
        for (int i = 0; i < 3; ++i) {
            planes.data[i] = picture->data[i];
            planes.linesize[i] = picture->linesize[i];
        }
        if (RgbaToYuv420::convert(pixels, stride, width, height, planes, matrix))
            return true;
    }
    // Made on first use and kept, since open fixes both sizes and formats. Calls that reach this
    // point share the scaler and must not overlap.
    if (!scaler) {
        ff::Sws made = ff::makeScaler(width, height, AV_PIX_FMT_RGBA, videoCodec->width, videoCodec->height,
                                      videoCodec->pix_fmt, SWS_BILINEAR);
        if (!made)
            return false;
        // Full-range RGB in, limited-range YUV of the tagged matrix out.
        const int *table = sws_getCoefficients(YuvColour::swsColourspace(matrix));
        // Brightness 0 with contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point,
        // leaves the picture unadjusted.
        if (videoCodec->pix_fmt == AV_PIX_FMT_YUV420P
            && sws_setColorspaceDetails(made.get(), table, 1, table, 0, 0, 1 << 16, 1 << 16) < 0)
            return false;
        scaler = std::move(made);
    }
    ff::Picture source;
    // The cast only satisfies the struct's type; the scaler reads from its source.
    source.data[0] = const_cast<std::uint8_t *>(pixels);
    source.linesize[0] = stride;
    source.width = width;
    source.height = height;
    source.format = AV_PIX_FMT_RGBA;
    ff::Picture target;
    for (int i = 0; i < 4; ++i) {
        target.data[i] = picture->data[i];
        target.linesize[i] = picture->linesize[i];
    }
    target.width = picture->width;
    target.height = picture->height;
    target.format = picture->format;
    return ff::scalePicture(scaler.get(), source, target);
}

// Tells whether decoded planes can go to the encoder as they are. Size, chroma layout, range and
// matrix must all equal what the codec was set up with, because nothing after this converts them
// and a mismatch would show as wrong colours.
bool Encoder::takesPlanes(const VideoFrame &planes) const
{
    if (!videoCodec || !planes.isYuv || planes.fullChroma || videoCodec->pix_fmt != AV_PIX_FMT_YUV420P
        || planes.width != videoCodec->width || planes.height != videoCodec->height
        || planes.yuvRange != YuvRange::Limited || planes.yuvMatrix != YuvColour::untaggedMatrix(videoCodec->height))
        return false;
    const QByteArray *source[3] = {&planes.yPlane, &planes.uPlane, &planes.vPlane};
    const int stride[3] = {planes.yStride, planes.uStride, planes.vStride};
    for (int i = 0; i < 3; ++i) {
        // Chroma planes have half the width and half the rows: 960x540 for a 1920x1080 picture.
        // The product below is widened first, so a large stride cannot overflow int.
        const int width = i ? planes.width / 2 : planes.width, rows = i ? planes.height / 2 : planes.height;
        if (source[i]->size() < qsizetype(stride[i]) * rows || stride[i] < width)
            return false;
    }
    return true;
}

// Wraps the planes instead of copying them. The pointers lead into the shared frame, so the frame
// itself is handed to frameHolding with them, to live as long as they are used.
ff::Frame Encoder::pictureOf(const SharedVideoFrame &planes) const
{
    if (!planes || !takesPlanes(*planes))
        return nullptr;
    ff::Picture picture;
    const QByteArray *source[3] = {&planes->yPlane, &planes->uPlane, &planes->vPlane};
    const int stride[3] = {planes->yStride, planes->uStride, planes->vStride};
    // FFmpeg's frame has no const planes; the frame is read-only to every
    // holder, and so is the buffer that refers to it, so nothing writes them.
    for (int i = 0; i < 3; ++i) {
        picture.data[i] = reinterpret_cast<std::uint8_t *>(const_cast<char *>(source[i]->constData()));
        picture.linesize[i] = stride[i];
    }
    picture.width = planes->width;
    picture.height = planes->height;
    picture.format = AV_PIX_FMT_YUV420P;
    return ff::frameHolding(picture, planes);
}

// Takes exactly two parts, each of which must pass takesPlanes; that also proves videoCodec is set
// before it is used here. Making the picture writable comes last, so a refused call leaves it
// untouched.
bool Encoder::mixPictures(const std::vector<std::pair<SharedVideoFrame, float>> &parts, AVFrame *picture) const
{
    if (parts.size() != 2 || !parts[0].first || !parts[1].first || !takesPlanes(*parts[0].first)
        || !takesPlanes(*parts[1].first) || !picture || picture->format != AV_PIX_FMT_YUV420P
        || picture->width != videoCodec->width || picture->height != videoCodec->height
        || av_frame_make_writable(picture) < 0)
        return false;
    PlainLayers::mixPlanes(parts, picture->data, picture->linesize);
    return true;
}

bool Encoder::encodePicture(AVFrame *picture, std::int64_t pts)
{
    // A null frame would tell the codec that the stream has ended, so it is refused here; only
    // finish may send one.
    if (!picture || !videoCodec)
        return false;
    picture->pts = pts;
    return sendFrame(videoCodec.get(), videoStream, picture);
}

// Expects frameSize samples for each of two channels, interleaved: 2048 values for a block of
// 1024.
bool Encoder::encodeAudio(const std::int16_t *samples, std::int64_t pts)
{
    if (!samples || !audioFrame || av_frame_make_writable(audioFrame.get()) < 0)
        return false;
    // Silence first, so that whatever the conversion does not fill is not left over from the
    // previous block. Planar formats have one plane per channel, all of the length in linesize[0];
    // packed ones have only the first.
    for (int channel = 0; channel < audioCodec->ch_layout.nb_channels && channel < AV_NUM_DATA_POINTERS; ++channel)
        if (audioFrame->data[channel])
            std::fill_n(audioFrame->data[channel], audioFrame->linesize[0], std::uint8_t(0));
    const std::uint8_t *input[1] = {reinterpret_cast<const std::uint8_t *>(samples)};
    if (swr_convert(resampler.get(), audioFrame->data, frameSize, input, frameSize) < 0)
        return false;
    audioFrame->pts = pts;
    return sendFrame(audioCodec.get(), audioStream, audioFrame.get());
}

// Gives the codec one frame, or null to flush it, and then takes every packet it has ready. One
// frame may yield no packet or several, as codecs hold pictures back.
bool Encoder::sendFrame(AVCodecContext *codec, AVStream *stream, const AVFrame *frame)
{
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    // Each stream has its packet: pictures and sound may be encoded at once.
    AVPacket *packet = codec == videoCodec.get() ? videoPacket.get() : audioPacket.get();
    for (;;) {
        const int received = avcodec_receive_packet(codec, packet);
        // EAGAIN means the codec wants more input and EOF that a flush is complete; both are the
        // normal way out of the loop.
        if (received < 0)
            return received == AVERROR(EAGAIN) || received == AVERROR_EOF;
        // Without a length the container would end the last picture where it starts.
        if (packet->duration <= 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO)
            packet->duration = 1;
        // From codec ticks to stream ticks: with 1/30 and 1/15360, time 2 becomes 1024.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The lock covers only the writing, so pictures and sound can be encoded in parallel while
        // their packets enter the container one at a time.
        std::lock_guard lock(writeMutex);
        if (writeFailed || fileClosed) {
            // The muxer takes over the packet's data when it writes; a packet that is not written
            // has to be released here. After the file is closed the loop goes on emptying the
            // codec without writing.
            av_packet_unref(packet);
            if (writeFailed)
                return false; // the file is lost already: no use encoding on
        } else if (const int written = av_interleaved_write_frame(formatContext.get(), packet); written < 0) {
            failWith(Fault::File, formatContext->pb && formatContext->pb->error < 0 ? formatContext->pb->error : written);
            writeFailed = true;
            return false;
        }
    }
}

// Later failures often follow from the first, so only that one is kept. It takes no lock itself,
// because sendFrame and finish already hold writeMutex when they call it.
void Encoder::failWith(Fault fault, int error)
{
    if (firstFailure.fault == Fault::None)
        firstFailure = Failure{fault, error};
}

Encoder::Failure Encoder::failure() const
{
    // Locked because an encoding thread may be recording a failure at the same moment.
    std::lock_guard lock(writeMutex);
    return firstFailure;
}

bool Encoder::finish(Ending ending)
{
    // A second call, or one before open has made a container, returns false and does nothing.
    if (!formatContext || finished)
        return false;
    finished = true;
    std::cout << "[Encoder] Flushing encoders..." << std::endl;
    bool ok = true;
    // A quick ending drops what the video codec holds back, with the codec.
    if (videoCodec && ending == Ending::Whole)
        ok = sendFrame(videoCodec.get(), videoStream, nullptr) && ok;
    // audioFrame is made only after the sound codec has opened, so it tells an open codec from one
    // merely set up. Sound is flushed in both endings, even when the video flush failed.
    if (audioCodec && audioFrame)
        ok = sendFrame(audioCodec.get(), audioStream, nullptr) && ok;
    // A picture still being encoded (a quick ending) writes nothing from here on.
    std::lock_guard lock(writeMutex);
    fileClosed = true;
    ok = ok && !writeFailed;
    // The MP4 muxer reads its flags again as it writes the trailer.
    if (ending == Ending::Quick && formatContext->priv_data
        && av_opt_set(formatContext->priv_data, "movflags", "-faststart", 0) == 0)
        std::cout << "[Encoder] Index left at the end" << std::endl;
    std::cout << "[Encoder] Writing trailer..." << std::endl;
    if (const int trailer = av_write_trailer(formatContext.get()); trailer < 0) {
        failWith(Fault::File, trailer);
        ok = false;
    }
    // The I/O context remembers a failed write, so an error that no call above returned still
    // shows here.
    if (formatContext->pb && formatContext->pb->error < 0) {
        failWith(Fault::File, formatContext->pb->error);
        ok = false;
    }
    // Closing writes out what is still buffered, so it can fail even after a good trailer.
    if (const int closed = ff::closeOutputFile(formatContext.get()); closed < 0) {
        failWith(Fault::File, closed);
        ok = false;
    }
    return ok;
}
