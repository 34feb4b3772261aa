#include "engine/decoding/ClipFrameSource.h"

#include "engine/ffmpeg/FfmpegScaling.h"
#include "engine/decoding/FrameTiming.h"
#include "engine/pictures/GeneratedPicture.h"
#include "engine/decoding/GifLoop.h"
#include "engine/pictures/HdrToSdr.h"
#include "engine/files/MediaAnswers.h"
#include "engine/pictures/PictureBufferPool.h"
#include "engine/decoding/SeekLead.h"
#include "engine/pictures/StillPicture.h"
#include "engine/pictures/YuvColour.h"
#include "model/GeneratedMediaPath.h"

#include <QImage>
#include <QPainter>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

void copyInto(QByteArray &out, const QByteArray &picture)
{
    if (out.size() < picture.size())
        out.resize(picture.size());
    std::memcpy(out.data(), picture.constData(), size_t(picture.size()));
}

QByteArray imageBytes(const QImage &image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    return QByteArray(reinterpret_cast<const char *>(rgba.constBits()), qsizetype(rgba.sizeInBytes()));
}

} // namespace

ClipFrameSource::ClipFrameSource(std::chrono::milliseconds answerLimit)
    : interrupt(answerLimit)
{
}

ClipFrameSource::~ClipFrameSource()
{
    close();
    setReadCancel(nullptr);
}

void ClipFrameSource::setConversionThreads(int threads)
{
    if (threads == conversionThreads)
        return;
    conversionThreads = threads;
    if (toSdr)
        toSdr->setThreads(threads);
    toRgba.setThreads(threads);
}

void ClipFrameSource::setReadCancel(const ff::Interrupt *cancel)
{
    interrupt.setParent(cancel);
}

void ClipFrameSource::close()
{
    deinterlacer.reset();
    codecContext.reset();
    formatContext.reset();
    videoStreamIndex = -1;
    if (currentFrame)
        av_frame_unref(currentFrame.get());
    if (upcoming)
        av_frame_unref(upcoming.get());
    scaleBuffer.clear();
    cachedPicture.clear();
    stillPicture = QImage();
    stillShown = QSize();
    stillRead = false;
    currentPts = -100.0;
    decodedPts = -1.0;
    previousPts = std::numeric_limits<double>::quiet_NaN();
    cachedWidth = cachedHeight = 0;
    endOfFile = false;
    drained = false;
    lastContentText.clear();
    gifPictures.clear();
    gifLength = 0.0;
    area = QRect();
    opaque = false;
}

bool ClipFrameSource::open(const QString &mediaPath, bool image, bool gif, double)
{
    close();
    // A new medium starts with no stall seen; a cancelled job stays
    // cancelled through the parent.
    interrupt.reset();
    path = mediaPath;
    isImage = image;
    isGif = gif;
    isText = isColor = false;
    shape = PictureShape();

    if (GeneratedMediaPath::isText(path)) {
        textPayload = GeneratedMediaPath::content(path);
        textProperties = TextProperties::fromBase64Payload(textPayload.toLatin1());
        isText = true;
        return true;
    }
    if (GeneratedMediaPath::isColor(path)) {
        colour = QColor(GeneratedMediaPath::content(path));
        isColor = true;
        return true;
    }
    if (isImage)
        return true;

    formatContext = ff::openInput(path, ff::StreamKind::Any, &interrupt);
    if (!formatContext)
        return false;
    // A picture file is a still, whoever opened it as a film.
    if (ff::isPictureFormat(formatContext.get())) {
        formatContext.reset();
        isImage = true;
        return true;
    }
    fileStartTime = ff::startTime(formatContext.get());
    videoStreamIndex = ff::findVideoStream(formatContext.get());
    int audioStreamIndex = -1;
    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
        AVStream *s = formatContext->streams[i];
        const AVMediaType type = s->codecpar->codec_type;
        const bool cover = s->disposition & AV_DISPOSITION_ATTACHED_PIC;
        if (type == AVMEDIA_TYPE_AUDIO && !cover && audioStreamIndex < 0)
            audioStreamIndex = int(i);
        else if (int(i) != videoStreamIndex && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO || cover))
            s->discard = AVDISCARD_ALL;
    }

    if (videoStreamIndex >= 0) {
        AVStream *stream = formatContext->streams[videoStreamIndex];
        shape = PictureShape::ofStream(formatContext.get(), stream);
        frameRate = FrameTiming::rateOf(stream);
        deinterlacer.setStream(stream);
        const AVCodec *codec = ff::findDecoder(stream);
        if (codec) {
            codecContext.reset(avcodec_alloc_context3(codec));
            if (codecContext && avcodec_parameters_to_context(codecContext.get(), stream->codecpar) >= 0) {
                codecContext->pkt_timebase = stream->time_base;
                codecContext->thread_count = decodingThreads;
                if (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS)
                    codecContext->thread_type = FF_THREAD_FRAME;
                // Pictures go into the process's pool, whose blocks are used
                // again from one source to the next and from one run to the
                // next: not zeroed and faulted in anew for each source.
                PictureBufferPool::allocateFor(codecContext.get());
                if (avcodec_open2(codecContext.get(), codec, nullptr) < 0)
                    codecContext.reset();
            } else {
                codecContext.reset();
            }
        }
    }
    currentFrame = ff::makeFrame();
    upcoming = ff::makeFrame();
    received = ff::makeFrame();
    packet = ff::makePacket();
    if (codecContext && isGif)
        decodeGifPictures();
    if (readsEnded())
        return false;
    if (codecContext)
        return true;

    // Audio alone still makes a usable source (it just has no pictures).
    if (audioStreamIndex < 0)
        return false;
    const AVStream *audio = formatContext->streams[audioStreamIndex];
    const AVCodec *audioCodec = avcodec_find_decoder(audio->codecpar->codec_id);
    ff::CodecContext probe(audioCodec ? avcodec_alloc_context3(audioCodec) : nullptr);
    return probe && avcodec_parameters_to_context(probe.get(), audio->codecpar) >= 0
           && avcodec_open2(probe.get(), audioCodec, nullptr) >= 0;
}

bool ClipFrameSource::getFrame(double t, QByteArray &out, int W, int H, int &stride, int divisor)
{
    if (W <= 0 || H <= 0 || divisor < 1)
        return false;
    // A medium that did not answer, or whose job was cancelled, is not read again.
    if (!isColor && !isText && readsEnded())
        return false;
    const QSize size(W, H);
    if (isColor || isText)
        area = QRect(0, 0, W, H);
    if (isColor) {
        if (cachedPicture.isEmpty() || cachedWidth != W || cachedHeight != H) {
            cachedPicture = imageBytes(GeneratedPicture::colorPicture(colour, size));
            cachedWidth = W;
            cachedHeight = H;
        }
        copyInto(out, cachedPicture);
    } else if (isText) {
        const QString content = GeneratedPicture::textContent(textPayload, textProperties, t, size);
        if (content != lastContentText || cachedPicture.isEmpty() || cachedWidth != W || cachedHeight != H) {
            cachedPicture = imageBytes(GeneratedPicture::textPicture(textProperties, t, size));
            lastContentText = content;
            cachedWidth = W;
            cachedHeight = H;
        }
        copyInto(out, cachedPicture);
    } else if (isImage) {
        if (cachedPicture.isEmpty() || cachedWidth != W || cachedHeight != H) {
            if (!stillRead)
                readStill(std::max(W, H));
            if (stillPicture.isNull())
                return false;
            // Fitted as the whole picture would be, however reduced it was read.
            const QSize fitted = stillShown.scaled(size, Qt::KeepAspectRatio);
            const QImage scaled = stillPicture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QImage canvas(size, QImage::Format_RGBA8888);
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage((W - scaled.width()) / 2, (H - scaled.height()) / 2, scaled);
            painter.end();
            cachedPicture = imageBytes(canvas);
            cachedWidth = W;
            cachedHeight = H;
            cachedArea = QRect((W - scaled.width()) / 2, (H - scaled.height()) / 2, scaled.width(), scaled.height());
        }
        copyInto(out, cachedPicture);
        area = cachedArea;
    } else if (!fileFrame(t, out, W, H, divisor)) {
        return false;
    }
    stride = W * 4;
    return true;
}

bool ClipFrameSource::prepare(double t)
{
    // Stills and generated media have nothing to ready before their first picture.
    if (!decodesFrames() || readsEnded() || !decodeAt(t) || readsEnded())
        return false;
    currentPts = decodedPts;
    return true;
}

VideoFramePtr ClipFrameSource::planesFrame(double t, int W, int H, YuvMatrix matrix, int divisor)
{
    if (!decodesFrames() || isGif || readsEnded() || !decodeAt(t) || readsEnded() || divisor < 1)
        return nullptr;
    const AVFrame *decoded = currentFrame.get();
    const YuvColour::Colour colour = YuvColour::ofFrame(decoded, codecContext.get());
    if (decoded->format != AV_PIX_FMT_YUV420P || !shape.plain() || colour != YuvColour::Colour{YuvRange::Limited, matrix})
        return nullptr;
    if (divisor > 1)
        return shrunkPlanes(W, H, divisor);
    if (decoded->width != W || decoded->height != H)
        return nullptr;
    ff::Frame held = ff::makeFrame();
    if (!held || av_frame_ref(held.get(), decoded) < 0)
        return nullptr;
    auto frame = std::make_shared<VideoFrame>();
    frame->viewPlanes(held->data, held->linesize, H);
    frame->width = W;
    frame->height = H;
    frame->pts = decodedPts;
    frame->valid = true;
    frame->opaque = true;
    frame->yuvRange = colour.range;
    frame->yuvMatrix = colour.matrix;
    frame->pixelOwner = std::shared_ptr<const AVFrame>(held.release(), ff::FrameFreer());
    currentPts = decodedPts;
    area = QRect(0, 0, W, H);
    opaque = true;
    return frame;
}

VideoFramePtr ClipFrameSource::shrunkPlanes(int W, int H, int divisor)
{
    const AVFrame *decoded = currentFrame.get();
    const QSize output(W, H);
    const int w = W / divisor, h = H / divisor;
    if (letterboxArea(QSize(decoded->width, decoded->height), output) != QRect(QPoint(0, 0), output) || w < 2
        || h < 2 || w % 2 || h % 2)
        return nullptr;
    if (!planesScaler || planesScalerFrom != QSize(decoded->width, decoded->height) || planesScalerTo != QSize(w, h)) {
        // Set up once per size: one that cannot be made is not tried again
        // for every picture. A colour sample for every pixel, as getFrame's
        // smaller pictures have.
        planesScaler = ff::makeScaler(decoded->width, decoded->height, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUV444P,
                                      SWS_BILINEAR | SWS_FULL_CHR_H_INT, conversionThreads);
        planesScalerFrom = QSize(decoded->width, decoded->height);
        planesScalerTo = QSize(w, h);
    }
    if (!planesScaler)
        return nullptr;
    const qsizetype plane = qsizetype(w) * h;
    unsigned char *data = nullptr;
    std::shared_ptr<const void> block = PictureBufferPool::take(size_t(plane * 3), data);
    if (!block)
        return nullptr;
    ff::Picture source, target;
    for (int i = 0; i < 3; ++i) {
        source.data[i] = decoded->data[i];
        source.linesize[i] = decoded->linesize[i];
        target.data[i] = data + i * plane;
        target.linesize[i] = w;
    }
    source.width = decoded->width;
    source.height = decoded->height;
    source.format = AV_PIX_FMT_YUV420P;
    target.width = w;
    target.height = h;
    target.format = AV_PIX_FMT_YUV444P;
    if (!ff::scalePicture(planesScaler.get(), source, target))
        return nullptr;
    auto frame = std::make_shared<VideoFrame>();
    frame->fullChroma = true;
    frame->viewPlanes(target.data, target.linesize, h);
    frame->width = w;
    frame->height = h;
    frame->pts = decodedPts;
    frame->valid = true;
    frame->opaque = true;
    frame->yuvRange = YuvRange::Limited;
    frame->yuvMatrix = YuvColour::ofFrame(decoded, codecContext.get()).matrix;
    frame->pixelOwner = std::move(block);
    currentPts = decodedPts;
    area = QRect(0, 0, w, h);
    opaque = true;
    return frame;
}

void ClipFrameSource::readStill(int side)
{
    stillRead = true;
    const StillPicture still = StillPicture::read(path, interrupt, side);
    stillPicture = still.upright();
    stillShown = still.shownSize();
    if (stillPicture.isNull() && interrupt.stalled())
        MediaAnswers::instance().noteSilent(path);
    else if (!interrupt.stopped())
        MediaAnswers::instance().noteAnswered(path);
}

// Seeks to the key frame at or before t; a time at or before the start, or a
// failed seek, goes back to the file's first packet.
QSize ClipFrameSource::letterboxed(QSize picture, QSize output)
{
    const double a = double(picture.width()) / picture.height();
    const double A = double(output.width()) / output.height();
    int dw = output.width(), dh = output.height();
    if (std::abs(a - A) > 0.01) {
        if (a > A)
            dh = int(output.width() / a);
        else
            dw = int(output.height() * a);
    }
    return {dw & ~1, dh & ~1};
}

QRect ClipFrameSource::letterboxArea(QSize picture, QSize output)
{
    const QSize fitted = letterboxed(picture, output);
    return QRect((output.width() - fitted.width()) / 2, (output.height() - fitted.height()) / 2, fitted.width(),
                 fitted.height());
}

QSize ClipFrameSource::shownSize() const
{
    return codecContext ? shape.shownSize(QSize(codecContext->width, codecContext->height)) : QSize();
}

void ClipFrameSource::seekTo(double t)
{
    if (readsEnded())
        return;
    const AVStream *stream = formatContext->streams[videoStreamIndex];
    const std::int64_t micros = std::int64_t((t + fileStartTime) * 1000000.0);
    const std::int64_t stamp = av_rescale_q(micros, AVRational{1, 1000000}, stream->time_base);
    const bool toStart =
        t <= 0 || av_seek_frame(formatContext.get(), videoStreamIndex, stamp, AVSEEK_FLAG_BACKWARD) < 0;
    if (toStart)
        ff::rewind(formatContext, path, ff::StreamKind::Any, &interrupt, videoStreamIndex);
    // Nothing precedes the first frame of the file; elsewhere the frame
    // before the first one decoded is not known.
    previousPts = toStart ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    landing = SeekLead::Landing();
    landingPacketAwaited = true;
    avcodec_flush_buffers(codecContext.get());
    deinterlacer.reset();
    av_frame_unref(currentFrame.get());
    av_frame_unref(upcoming.get());
    decodedPts = -1.0;
    currentPts = -100.0;
    endOfFile = false;
    drained = false;
}

// Takes the next frame the decoder has ready into `upcoming` (made
// progressive when interlaced); frames without a time are skipped.
bool ClipFrameSource::takeFrame()
{
    const AVStream *stream = formatContext->streams[videoStreamIndex];
    while (deinterlacer.receive(codecContext.get(), upcoming.get()) >= 0) {
        const std::int64_t stamp = upcoming->best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE) {
            av_frame_unref(upcoming.get());
            continue;
        }
        upcomingPts = double(stamp) * av_q2d(stream->time_base) - fileStartTime;
        landing.firstFrame = std::min(landing.firstFrame, upcomingPts);
        return true;
    }
    return false;
}

// At the end of the file the decoder is drained, so frames held back by
// frame threading arrive too.
bool ClipFrameSource::decodeNext()
{
    if (upcoming->data[0])
        return true;
    if (isImage || drained)
        return false;
    if (readsEnded()) {
        drained = true;
        return false;
    }
    for (int i = 0; i < 50; ++i) {
        if (takeFrame())
            return true;
        if (endOfFile) {
            drained = true;
            return false;
        }
        if (av_read_frame(formatContext.get(), packet.get()) < 0) {
            endOfFile = true;
            ff::sendPacket(codecContext, nullptr, formatContext.get());
            continue;
        }
        if (packet->stream_index == videoStreamIndex) {
            if (landingPacketAwaited)
                noteLandingPacket();
            ff::sendPacket(codecContext, packet.get(), formatContext.get());
        }
        av_packet_unref(packet.get());
    }
    return false;
}

void ClipFrameSource::noteLandingPacket()
{
    landingPacketAwaited = false;
    if (!(packet->flags & AV_PKT_FLAG_KEY) || packet->pts == AV_NOPTS_VALUE)
        return;
    const double timeBase = av_q2d(formatContext->streams[videoStreamIndex]->time_base);
    landing.keyShown = double(packet->pts) * timeBase - fileStartTime;
    landing.keyDecoded =
        packet->dts != AV_NOPTS_VALUE ? double(packet->dts) * timeBase - fileStartTime : landing.keyShown;
}

void ClipFrameSource::advance()
{
    if (currentFrame->data[0])
        previousPts = decodedPts;
    av_frame_unref(currentFrame.get());
    av_frame_move_ref(currentFrame.get(), upcoming.get());
    currentIsSdr = false;
    decodedPts = upcomingPts;
}

void ClipFrameSource::decodeUntil(double t)
{
    for (int calls = 0; calls < 200 && !drained; ++calls) {
        if (!decodeNext())
            continue;
        if (currentFrame->data[0] && FrameTiming::after(decodedPts, upcomingPts, t, frameRate))
            return;
        advance();
    }
}

bool ClipFrameSource::fileFrame(double t, QByteArray &out, int W, int H, int divisor)
{
    // A read that gave up ends the decoding as the end of the file would: the
    // picture found by then is not the one wanted.
    if (!codecContext || !decodeAt(t) || readsEnded() || !scaleCurrent(out, W, H, divisor))
        return false;
    currentPts = decodedPts;
    return true;
}

void ClipFrameSource::decodeGifPictures()
{
    const AVStream *stream = formatContext->streams[videoStreamIndex];
    gifRate = GifLoop::pictureRate(av_q2d(stream->avg_frame_rate));
    gifLength = formatContext->duration != AV_NOPTS_VALUE ? double(formatContext->duration) / AV_TIME_BASE : 0.0;
    const auto take = [this] {
        while (avcodec_receive_frame(codecContext.get(), received.get()) >= 0) {
            ff::Frame picture = ff::makeFrame();
            av_frame_move_ref(picture.get(), received.get());
            gifPictures.push_back(std::move(picture));
        }
    };
    while (av_read_frame(formatContext.get(), packet.get()) >= 0) {
        if (packet->stream_index == videoStreamIndex
            && ff::sendPacket(codecContext, packet.get(), formatContext.get()) >= 0)
            take();
        av_packet_unref(packet.get());
    }
    ff::sendPacket(codecContext, nullptr, formatContext.get());
    take();
}

bool ClipFrameSource::decodeAt(double t)
{
    if (isGif) {
        if (gifPictures.empty())
            return false;
        const std::size_t index = GifLoop::pictureAt(t, gifLength, gifRate, gifPictures.size());
        av_frame_unref(currentFrame.get());
        if (av_frame_ref(currentFrame.get(), gifPictures[index].get()) < 0)
            return false;
        decodedPts = t;
        return true;
    }
    // The held frame serves every time from the start of its turn (the
    // film's first frame every time before it too); decoding on reaches the
    // frame of a time ahead, unless it lies so far ahead that a seek is
    // quicker. After the film's last frame, that one serves.
    const bool first = previousPts == -std::numeric_limits<double>::infinity();
    const bool begun = currentPts > -10 && (first || !FrameTiming::after(previousPts, decodedPts, t, frameRate));
    const bool near = t < decodedPts + 5
                      || (upcoming->data[0] && FrameTiming::after(decodedPts, upcomingPts, t, frameRate))
                      || (drained && !upcoming->data[0]);
    if (!(begun && near)) {
        // The seek begins as far before the time as this file's first
        // pictures after a key frame came late (SeekLead).
        double position = std::max(0.0, t - SeekLead::of(path));
        seekTo(position);
        decodeUntil(t);
        // A seek may still land after the wanted time (a key frame whose
        // pictures come later than this file's others did, a seek by
        // guessing in MPEG-PS and MPEG-TS), or after the last key frame so
        // that nothing decodes: it goes back further until a first frame is
        // found and is not late, at the latest to the start of the file. The
        // first frame after a seek is late when its turn begins after the
        // time: the frame before it is the one shown.
        const auto late = [&] {
            return !currentFrame->data[0]
                   || (std::isnan(previousPts) && FrameTiming::after(previousPts, decodedPts, t, frameRate));
        };
        double guessStep = SeekLead::firstGuessStep;
        for (int tries = 0; position > 0 && late(); ++tries) {
            SeekLead::note(path, landing, 1.0 / frameRate);
            position = tries < retreatsBeforeTheStart
                           ? SeekLead::retreat(t, position, landing, 1.0 / frameRate, guessStep)
                           : 0.0;
            seekTo(position);
            decodeUntil(t);
        }
        SeekLead::note(path, landing, 1.0 / frameRate);
    } else {
        decodeUntil(t);
    }
    return currentFrame->data[0] != nullptr && currentInSdr();
}

bool ClipFrameSource::currentInSdr()
{
    if (currentIsSdr)
        return true;
    const HdrToSdr::Source source = HdrToSdr::sourceOf(currentFrame.get(), codecContext.get());
    if (source.hdr()) {
        if (!toSdr)
            toSdr = std::make_unique<HdrToSdr>(conversionThreads);
        ff::Frame sdr = toSdr->toFrame(*currentFrame, source);
        if (!sdr)
            return false;
        av_frame_unref(currentFrame.get());
        av_frame_move_ref(currentFrame.get(), sdr.get());
    }
    currentIsSdr = true;
    return true;
}

bool ClipFrameSource::scaleCurrent(QByteArray &out, int W, int H, int divisor)
{
    const int fw = currentFrame->width, fh = currentFrame->height;
    // The picture as shown (turned, its pixels' shape applied) is fitted
    // into the output, and its place there made `divisor` times smaller;
    // the scaler makes it in the stored picture's orientation, at its shown
    // proportions, and a turned picture is then turned upright.
    const QRect placed = letterboxArea(shape.shownSize(QSize(fw, fh)), QSize(W, H) * divisor);
    const QSize fitted = placed.size() / divisor;
    const int dw = fitted.width(), dh = fitted.height();
    if (dw < 2 || dh < 2)
        return false;
    const bool turned = !shape.upright();
    const QSize scaled = shape.storedSizeFor(fitted);
    const int sw = scaled.width(), sh = scaled.height();
    // The output's picture has a colour sample for every other pixel across,
    // which shrunk by two or more is one for each of its pixels: the
    // smaller picture is made with one for each.
    const bool shrunk = divisor > 1;
    // The same range and matrix as the preview's conversion of the planes.
    const YuvColour::Colour colour = YuvColour::ofFrame(currentFrame.get(), codecContext.get());

    const qsizetype bytes = qsizetype(W) * H * 4;
    if (out.size() < bytes)
        out.resize(bytes);
    if (!turned && dw == W && dh == H) {
        // The whole output: converted in place.
        if (!toRgba.convert(*currentFrame, colour, reinterpret_cast<uint8_t *>(out.data()), sw * 4, sw, sh,
                            shrunk))
            return false;
    } else {
        if (scaleBuffer.size() < qsizetype(sw) * sh * 4)
            scaleBuffer.resize(qsizetype(sw) * sh * 4);
        if (!toRgba.convert(*currentFrame, colour, reinterpret_cast<uint8_t *>(scaleBuffer.data()), sw * 4, sw, sh,
                            shrunk))
            return false;
        const char *rows = scaleBuffer.constData();
        qsizetype rowBytes = qsizetype(dw) * 4;
        QImage upright;
        if (turned) {
            upright = shape.upright(QImage(reinterpret_cast<const uchar *>(scaleBuffer.constData()), sw, sh,
                                           qsizetype(sw) * 4, QImage::Format_RGBA8888));
            if (upright.size() != fitted)
                return false;
            rows = reinterpret_cast<const char *>(upright.constBits());
            rowBytes = upright.bytesPerLine();
        }
        if (dw != W || dh != H)
            std::memset(out.data(), 0, size_t(bytes));
        const int top = placed.y() / divisor, left = placed.x() / divisor;
        for (int j = 0; j < dh; ++j) {
            const int row = top + j;
            if (row < 0 || row >= H)
                continue;
            std::memcpy(out.data() + qsizetype(row) * W * 4 + qsizetype(left) * 4, rows + qsizetype(j) * rowBytes,
                        size_t(dw) * 4);
        }
    }
    area = QRect(placed.x() / divisor, placed.y() / divisor, dw, dh);
    // The scaler gives full alpha to every pixel of a picture without any.
    const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(AVPixelFormat(currentFrame->format));
    opaque = !isGif && dw == W && dh == H && format && !(format->flags & AV_PIX_FMT_FLAG_ALPHA);
    return true;
}
