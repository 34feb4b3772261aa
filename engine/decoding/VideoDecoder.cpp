#include "engine/decoding/VideoDecoder.h"

#include "engine/decoding/DecodeSlots.h"
#include "engine/decoding/FrameMaker.h"
#include "engine/decoding/FrameTiming.h"
#include "engine/pictures/GeneratedPicture.h"
#include "engine/decoding/GifLoop.h"
#include "engine/decoding/HardwareDecoding.h"
#include "engine/system/LargeAllocations.h"
#include "engine/system/LogLine.h"
#include "engine/pictures/PictureBufferPool.h"
#include "engine/decoding/SeekLead.h"
#include "engine/pictures/StillPicture.h"
#include "engine/pictures/YuvColour.h"
#include "model/GeneratedMediaPath.h"

#include <QImage>
#include <QThread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

using namespace std::chrono_literals;

namespace {

const std::string tag = "Decoder";

// Format negotiation while hardware decoding: the device's format when
// offered, else the first software format on the list (a fixed 4:2:0 choice
// would be refused for 4:4:4, 4:2:2 and 10-bit streams).
AVPixelFormat getFormat(AVCodecContext *context, const AVPixelFormat *formats)
{
    const int wanted = *static_cast<const int *>(context->opaque);
    for (const AVPixelFormat *p = formats; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == wanted)
            return *p;
    for (const AVPixelFormat *p = formats; *p != AV_PIX_FMT_NONE; ++p) {
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(*p);
        if (desc && !(desc->flags & AV_PIX_FMT_FLAG_HWACCEL))
            return *p;
    }
    return AV_PIX_FMT_NONE;
}

double frameRate(const AVStream *stream)
{
    return GifLoop::pictureRate(av_q2d(stream->avg_frame_rate));
}

// An RGBA picture of the frame at an even size, for GIF frames.
VideoFramePtr rgbaFrame(const AVFrame *frame, int width, int height)
{
    ff::Sws converter(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                     AV_PIX_FMT_RGBA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    if (!converter)
        return nullptr;
    auto pixels = std::make_shared<QByteArray>(qsizetype(width) * height * 4, Qt::Uninitialized);
    uint8_t *dst[4] = {reinterpret_cast<uint8_t *>(pixels->data()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {width * 4, 0, 0, 0};
    sws_scale(converter.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);

    auto out = std::make_shared<VideoFrame>();
    out->sharedRgba = pixels;
    out->width = width;
    out->height = height;
    out->rgbaStride = width * 4;
    out->valid = true;
    return out;
}

// The frame every picture of a still shares: its picture as stored at an
// even size, in RGBA, with its shape, its pixels those of the picture (which
// the frame keeps), and a key of its own, so that a compositor that drew it
// once draws it again without another upload. Null without a picture.
VideoFramePtr stillFrameOf(QImage picture, const PictureShape &shape)
{
    static std::atomic<std::uint64_t> reads{0};
    picture.convertTo(QImage::Format_RGBA8888); // in place where the depth allows
    const int width = picture.width() & ~1;
    const int height = picture.height() & ~1;
    if (width < 2 || height < 2)
        return nullptr;
    if (picture.size() != QSize(width, height))
        picture = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (picture.isNull())
        return nullptr;
    auto owner = std::make_shared<const QImage>(std::move(picture));
    auto frame = std::make_shared<VideoFrame>();
    frame->sharedRgba = std::make_shared<const QByteArray>(
        QByteArray::fromRawData(reinterpret_cast<const char *>(owner->constBits()), qsizetype(owner->sizeInBytes())));
    frame->pixelOwner = std::move(owner);
    frame->width = width;
    frame->height = height;
    frame->rgbaStride = width * 4;
    frame->shape = shape;
    frame->cacheKey = fnv1a64(QByteArrayLiteral("still picture ") + QByteArray::number(++reads));
    frame->valid = true;
    return frame;
}

} // namespace

VideoDecoder::VideoDecoder(std::chrono::milliseconds answerLimit)
    : interrupt(answerLimit)
{
    // Codec buffers of every decoder come and go with each clip.
    LargeAllocations::mapEachOnItsOwn();
}

VideoDecoder::~VideoDecoder()
{
    close();
}

void VideoDecoder::abortOpen()
{
    // In this order: an open that has not reset the interrupt yet sees the
    // flag, one that has sees the cancel.
    openAborted = true;
    interrupt.cancel();
}

bool VideoDecoder::open(const QString &path, bool image, bool gif, double mediaDuration, const QString &proxyPath)
{
    close();
    interrupt.reset();
    if (openAborted)
        return false;
    stallLogged = false;
    timeCount = TimeCount::Off;
    isImage = image;
    isGif = gif;
    duration = mediaDuration;
    streamRate = 30.0;
    streamShape = PictureShape();
    isText = false;
    isColor = false;
    stillFrame.reset();
    gifFrames.clear();
    generatedTime = 0.0;
    generatedDraft = false;
    atEndOfFile = false;
    retreatFrom = -1.0;
    landingPacketAwaited = false;
    cachedPixels.reset();
    cachedKey = 0;
    lastContentText.clear();

    if (GeneratedMediaPath::isText(path) || GeneratedMediaPath::isColor(path)) {
        // The content travels in the path; the "?uid=" suffix never reaches the readers.
        const QString content = GeneratedMediaPath::content(path);
        if (GeneratedMediaPath::isText(path)) {
            textPayload = content;
            textProperties = TextProperties::fromBase64Payload(content.toLatin1());
            isText = true;
        } else {
            colour = QColor(content);
            isColor = true;
        }
        isImage = false;
        // The first picture is drawn by the thread that opens: one that opens
        // off the GUI thread spares it the drawing (a text's outline, a
        // font's first load) when the first frame is taken.
        drawGenerated();
        stopRequested = false;
        opened = true;
        return true;
    }

    if (isImage) {
        StillPicture still = StillPicture::read(path, interrupt);
        if (still.isNull())
            return false;
        stillFrame = stillFrameOf(std::move(still.stored), still.shape);
        if (!stillFrame)
            return false;
    } else {
        readPath = proxyPath.isEmpty() ? path : proxyPath;
        formatContext = ff::openInput(readPath, ff::StreamKind::Any, &interrupt);
        if (!formatContext)
            return false;
        videoStreamIndex = ff::findVideoStream(formatContext.get());
        if (videoStreamIndex < 0)
            return false;
        for (unsigned i = 0; i < formatContext->nb_streams; ++i)
            if (int(i) != videoStreamIndex && formatContext->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                formatContext->streams[i]->discard = AVDISCARD_ALL;
        containerDuration = formatContext->duration != AV_NOPTS_VALUE
                                ? double(formatContext->duration) / AV_TIME_BASE
                                : 0.0;
        fileStartTime = ff::startTime(formatContext.get());
        streamRate = GifLoop::pictureRate(FrameTiming::rateOf(formatContext->streams[videoStreamIndex]));
        streamShape = PictureShape::ofStream(formatContext.get(), formatContext->streams[videoStreamIndex]);
        deinterlacer.setStream(formatContext->streams[videoStreamIndex]);
        gifFormat = std::strcmp(formatContext->iformat->name, "gif") == 0;
        timeCount = formatContext->iformat->flags & AVFMT_TS_DISCONT ? TimeCount::FromNextStamp : TimeCount::Off;
        if (isGif && duration <= 0.001)
            duration = containerDuration;
    }
    stampsCounted = false;
    labelSeen = false;
    labelRun = 0;
    previousPts = 0.0;

    stopRequested = false;
    opened = true;
    signal([&] { state = DecoderState::opened(1.0 / streamRate); });
    std::promise<bool> started;
    std::future<bool> ready = started.get_future();
    decodeThread = std::thread(&VideoDecoder::threadMain, this, std::move(started));
    if (ready.get())
        return true;
    decodeThread.join();
    opened = false;
    return false;
}

bool VideoDecoder::initCodec(bool useHardware)
{
    if (!formatContext || videoStreamIndex < 0)
        return false;
    const AVStream *stream = formatContext->streams[videoStreamIndex];
    const AVCodec *codec = ff::findDecoder(stream);
    if (!codec)
        return false;
    codecContext.reset(avcodec_alloc_context3(codec));
    if (!codecContext || avcodec_parameters_to_context(codecContext.get(), stream->codecpar) < 0) {
        codecContext.reset();
        return false;
    }
    codecContext->pkt_timebase = stream->time_base;
    hwActive = false;

    const HardwareDecoding::Choice hw = HardwareDecoding::choice();
    if (useHardware && (codec->id == AV_CODEC_ID_H264 || codec->id == AV_CODEC_ID_HEVC) && hw.enabled()
        && !HardwareDecoding::deviceUnavailable()) {
        const AVHWDeviceType type = av_hwdevice_find_type_by_name(hw.type.toUtf8().constData());
        const AVCodecHWConfig *config = nullptr;
        for (int i = 0; type != AV_HWDEVICE_TYPE_NONE && (config = avcodec_get_hw_config(codec, i)); ++i)
            if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) && config->device_type == type)
                break;
        if (config) {
            hwPixelFormat = config->pix_fmt;
            AVBufferRef *device = nullptr;
            const QByteArray name = hw.device.toUtf8();
            if (av_hwdevice_ctx_create(&device, type, name.isEmpty() ? nullptr : name.constData(), nullptr, 0) < 0) {
                // No such device on this machine: software from now on, for every decoder.
                HardwareDecoding::markDeviceUnavailable();
            } else {
                hwDeviceContext.reset(device);
                codecContext->hw_device_ctx = av_buffer_ref(device);
                if (codecContext->hw_device_ctx) {
                    codecContext->opaque = &hwPixelFormat;
                    codecContext->get_format = getFormat;
                    codecContext->extra_hw_frames = 64;
                    hwActive = true;
                }
            }
        }
    }

    if (hwActive) {
        codecContext->thread_count = 0;
        if (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS)
            codecContext->thread_type = FF_THREAD_FRAME;
    } else {
        // The cores this process may run on, which may be fewer than the machine has,
        // and as many of them as the film's pictures need.
        codecContext->thread_count = DecodeSlots::codecThreadsFor(
            QThread::idealThreadCount(), double(codecContext->width) * codecContext->height * streamRate);
        PictureBufferPool::allocateFor(codecContext.get());
        codecContext->opaque = &pictureRefused;
        if (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS)
            codecContext->thread_type = FF_THREAD_FRAME;
        else if (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS)
            codecContext->thread_type = FF_THREAD_SLICE;
    }

    if (avcodec_open2(codecContext.get(), codec, nullptr) < 0) {
        codecContext.reset();
        return false;
    }
    const AVCodecID id = codec->id;
    waitAfterFlush = id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_MSMPEG4V3 || id == AV_CODEC_ID_WMV2
                     || id == AV_CODEC_ID_WMV3;
    fastDecodeCapable = id == AV_CODEC_ID_MPEG2VIDEO || id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_VP9
                        || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_AV1;
    return true;
}

void VideoDecoder::destroyCodec()
{
    maker.reset();
    deinterlacer.reset();
    codecContext.reset();
    hwDeviceContext.reset();
    waitAfterFlush = false;
    hwActive = false;
}

void VideoDecoder::close()
{
    // A read that waits for the medium ends first, so the join below returns.
    interrupt.cancel();
    signal([&] { stopRequested = true; });
    if (decodeThread.joinable())
        decodeThread.join();
    kept.drop();
    unsent.reset();
    destroyCodec();
    formatContext.reset();
    flushQueue();
    videoStreamIndex = -1;
    containerDuration = 0.0;
    opened = false;
    pictureRefused = false;
    signal([&] { state = DecoderState(); });
    memoryFailureLogged = false;
}

// Caller side ----------------------------------------------------------------

QSize VideoDecoder::drawGenerated()
{
    const QSize size = GeneratedPicture::pictureSize(generatedWidth, generatedHeight);
    const QString content = isColor ? GeneratedPicture::colorContent(colour, size)
                                    : GeneratedPicture::textContent(textPayload, textProperties, generatedTime, size);
    const qsizetype bytes = qsizetype(size.width()) * size.height() * 4;
    if (content != lastContentText || !cachedPixels || cachedPixels->size() != bytes) {
        const QImage picture = isColor ? GeneratedPicture::colorPicture(colour, size)
                                       : GeneratedPicture::textPicture(textProperties, generatedTime, size);
        cachedPixels = std::make_shared<const QByteArray>(reinterpret_cast<const char *>(picture.constBits()),
                                                          qsizetype(picture.sizeInBytes()));
        cachedKey = fnv1a64(content.toUtf8());
        lastContentText = content;
    }
    return size;
}

VideoFramePtr VideoDecoder::generateFrame()
{
    if (!isGenerated())
        return nullptr;
    const QSize size = drawGenerated();
    auto frame = std::make_shared<VideoFrame>();
    frame->sharedRgba = cachedPixels;
    frame->width = size.width();
    frame->height = size.height();
    frame->rgbaStride = size.width() * 4;
    frame->pts = generatedTime;
    frame->valid = true;
    frame->isDraft = generatedDraft;
    frame->cacheKey = cachedKey;
    return frame;
}

bool VideoDecoder::getFrame(VideoFramePtr &out)
{
    if (isGenerated()) {
        VideoFramePtr frame = generateFrame();
        if (frame) {
            out = frame;
            currentPts = frame->pts;
        }
        generatedTime += 1.0 / 30.0;
        return bool(frame);
    }
    {
        std::lock_guard lock(queueMutex);
        if (frameQueue.empty())
            return false;
        out = frameQueue.front();
        frameQueue.pop_front();
        currentPts = out->pts;
    }
    wakeCondition.notify_all();
    return true;
}

bool VideoDecoder::peekPts(double &out)
{
    if (isGenerated()) {
        out = generatedTime;
        return true;
    }
    std::lock_guard lock(queueMutex);
    if (frameQueue.empty())
        return false;
    out = frameQueue.front()->pts;
    return true;
}

int VideoDecoder::queuedFrameCount()
{
    std::lock_guard lock(queueMutex);
    return int(frameQueue.size());
}

void VideoDecoder::play()
{
    signal([&] { state = state.played(true); });
}

void VideoDecoder::pause()
{
    signal([&] { state = state.played(false); });
}

void VideoDecoder::setPlayEnd(double sourceTime)
{
    {
        std::lock_guard lock(queueMutex);
        if (state.playEnd == sourceTime)
            return;
        state = state.withPlayEnd(sourceTime);
    }
    wakeCondition.notify_all();
}

void VideoDecoder::flushQueue()
{
    std::lock_guard lock(queueMutex);
    frameQueue.clear();
}

double VideoDecoder::urgency()
{
    // A target the caller waits for is needed now; otherwise, the seconds of
    // pictures queued ahead.
    std::lock_guard lock(queueMutex);
    if (state.urgent())
        return -1.0;
    const double ahead = double(frameQueue.size()) / streamRate;
    return state.playing ? ahead : ahead + 10.0;
}

// Decode thread --------------------------------------------------------------

void VideoDecoder::threadMain(std::promise<bool> started)
{
    // At the caller's priority: the GUI thread waits for this thread's
    // pictures (a seek's, the start of playback), so other programs must not
    // starve it. It leaves the GUI thread its core by decoding under a decode
    // slot instead (see decodePacket).
    const bool ready = !formatContext || initCodec(hwAllowed);
    if (!ready)
        signal([&] { state = state.ended(); });
    started.set_value(ready);
    if (!ready)
        return;

    ff::Frame frame = ff::makeFrame();
    ff::Packet packet = ff::makePacket();
    if (isGif && formatContext && codecContext) {
        predecodeGif(frame.get(), packet.get());
        // None of its pictures decodes (a screen larger than the decoder
        // takes): there is nothing to show, and reading it round and round
        // would only keep the decoder busy. A medium that did not answer is
        // tried again on a seek, as a film's is.
        if (gifFrames.empty() && !stopRequested && !interrupt.stalled()) {
            logLine(tag, "No picture of the GIF decodes: there is nothing to show");
            signal([&] { state = state.ended(); });
            return;
        }
    }

    bool running = true;
    while (running && !stopRequested) {
        if ((isImage && stillFrame) || (isGif && !gifFrames.empty()))
            pictureLoopStep();
        else
            running = fileLoopStep(frame.get(), packet.get());
    }
    // No request can be carried out any more: the decoder is not left busy.
    signal([&] { state = state.ended(); });
}

void VideoDecoder::predecodeGif(AVFrame *frame, AVPacket *packet)
{
    gifFps = frameRate(formatContext->streams[videoStreamIndex]);
    while (!stopRequested && av_read_frame(formatContext.get(), packet) >= 0) {
        if (packet->stream_index == videoStreamIndex && takeSlot()) {
            if (sendPacket(packet)) {
                while (avcodec_receive_frame(codecContext.get(), frame) >= 0) {
                    if (VideoFramePtr f = rgbaFrame(frame, codecContext->width & ~1, codecContext->height & ~1)) {
                        f->shape = streamShape;
                        gifFrames.push_back(f);
                    }
                    av_frame_unref(frame);
                }
            }
            decodeSlot.reset(); // before the next read
        }
        av_packet_unref(packet);
        if (!codecContext)
            break; // no software decoder after a hardware failure
    }
}

void VideoDecoder::pictureLoopStep()
{
    using Mode = DecoderState::Mode;
    std::unique_lock lock(queueMutex);
    if (state.mode == Mode::Pending) {
        if (state.precise)
            frameQueue.clear();
        generatedTime = state.target;
        DecoderState::Take take;
        state = state.taken(false, true, take);
    }
    const auto asked = [&] {
        return state.mode == Mode::Reaching || state.mode == Mode::Slipping || state.mode == Mode::Prefetching;
    };
    wakeCondition.wait(lock, [&] {
        return stopRequested || state.mode == Mode::Pending
               || (state.playing && frameQueue.size() < queueCapacity) || (!state.playing && asked() && frameQueue.empty());
    });
    if (stopRequested || state.mode == Mode::Pending)
        return;

    VideoFramePtr source = stillFrame;
    if (!isImage) {
        source = gifFrames[GifLoop::pictureAt(generatedTime, containerDuration, gifFps, gifFrames.size())];
    }
    auto copy = std::make_shared<VideoFrame>(*source); // shares the pixels
    copy->pts = generatedTime;
    frameQueue.push_back(copy);
    state = state.stillShown(copy->pts);
    lock.unlock();
    wakeCondition.notify_all();

    generatedTime += isImage ? 1.0 / 30.0 : 1.0 / gifFps;
    if (!isImage) {
        // Half a frame interval between GIF frames; frame delays reach
        // minutes, so a stop or a seek ends the wait at once.
        lock.lock();
        wakeCondition.wait_for(lock, std::chrono::milliseconds(int(1000.0 / gifFps) / 2),
                               [&] { return stopRequested || state.mode == Mode::Pending; });
    }
}

bool VideoDecoder::fileLoopStep(AVFrame *frame, AVPacket *packet)
{
    {
        std::unique_lock lock(queueMutex);
        if (stopRequested)
            return false;
        if (!state.requestReady()) {
            // At the end of the file, a request met by decoding on ends there,
            // and one that waits for the codec's first frame waits no more.
            if (atEndOfFile && !state.resting()) {
                lock.unlock();
                endOfFileReached(interrupt.stalled());
                return true;
            }
            if (state.resting() && kept.held()) {
                // The frame kept from the decoding that rests now goes out,
                // the time of the next one unknown.
                lock.unlock();
                releaseKept(std::numeric_limits<double>::quiet_NaN());
                return true;
            }
            if (state.resting()) {
                // Paused with nothing asked, at the play end, at the end of the
                // file, without picture memory: decoding on would only throw
                // frames away. Every change of the state wakes it.
                wakeCondition.wait(lock, [&] { return stopRequested || !state.resting(); });
                return !stopRequested;
            }
            if (frameQueue.size() >= queueCapacity) {
                wakeCondition.wait_for(lock, 20ms, [&] {
                    return stopRequested || state.requestReady() || frameQueue.size() <= queueCapacity / 4;
                });
            }
        }
    }
    if (stopRequested)
        return false;
    if (!codecContext)
        return true;
    if (isPending()) {
        decoderSideSeek();
        return true;
    }
    // The end of the file was met on the way to a request taken without a
    // flush: the next step ends the request there.
    if (atEndOfFile)
        return true;

    int read = 0;
    if (unsent) {
        av_packet_move_ref(packet, unsent.get());
        unsent.reset();
    } else {
        read = av_read_frame(formatContext.get(), packet);
        if (isPending()) {
            if (read >= 0)
                holdUnsent(packet);
            return true;
        }
    }
    if (read == AVERROR(EAGAIN))
        return true;
    if (read < 0) {
        // A medium that stopped answering ends decoding as its end would:
        // reading it again (to loop a GIF, or to go back for an early
        // target) would only wait as long again. A seek tries it anew.
        const bool stalled = interrupt.stalled();
        if (stalled && !stallLogged)
            logLine(tag, "The medium does not answer: decoding rests as at the end of the file");
        stallLogged = stallLogged || stalled;
        if (isGif && !stalled) {
            releaseKept(std::numeric_limits<double>::quiet_NaN());
            av_seek_frame(formatContext.get(), videoStreamIndex, 0, AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers(codecContext.get());
            deinterlacer.reset();
            signal([&] { state = state.loopedGif(duration); });
            return true;
        }
        // A seek that landed so late that nothing decodes before the end.
        bool retreat = false;
        double from = 0.0;
        signal([&] {
            if (state.landingTarget >= 0)
                state = state.landed(landing, !stalled && !gifFormat, retreat, from);
        });
        if (retreat) {
            logLine(tag, "Landed after the target: going back to " + logNumber(from));
            retreatTo(from);
            return true;
        }
        // End of the file (or an unreadable rest, which would otherwise be
        // read again forever): hand out the frames the codec still holds.
        const bool drained = drainCodec(frame);
        if (!drained) {
            // The codec takes no more packets, and the frames it still holds
            // do not come now: a request must not go on decoding from here.
            signal([&] { state = state.forgotPosition(); });
        }
        atEndOfFile = true;
        endOfFileReached(stalled || !drained);
        return true;
    }
    if (packet->stream_index != videoStreamIndex) {
        av_packet_unref(packet);
        return true;
    }
    if (landingPacketAwaited && landedLateOn(packet)) {
        // Nothing of it is decoded: decoding goes back before it at once.
        av_packet_unref(packet);
        retreatTo(std::exchange(retreatFrom, -1.0));
        return true;
    }
    const bool running = decodePacket(frame, packet);
    av_packet_unref(packet);
    // A hard flush that landed after its target goes back further: a read of
    // the medium, made with the decode slot given back.
    if (retreatFrom >= 0)
        retreatTo(std::exchange(retreatFrom, -1.0));
    return running;
}

bool VideoDecoder::takeSlot()
{
    // The decoders whose pictures are needed soonest go first.
    while (!decodeSlot.acquire(DecodeSlots::shared(), urgency(), 20ms)) {
        if (stopRequested || isPending())
            return false;
    }
    return true;
}

bool VideoDecoder::decodePacket(AVFrame *frame, AVPacket *packet)
{
    // The packet is decoded under a decode slot; the read before it held
    // none, and the slot is given back before the next read (or a seek), so
    // a medium that does not answer holds up no other decoder.
    if (!takeSlot()) {
        if (!stopRequested)
            holdUnsent(packet);
        return !stopRequested;
    }
    const struct Release
    {
        DecodeSlots::Hold &hold;
        ~Release() { hold.reset(); }
    } release{decodeSlot};
    applyFastDecoding(packet);
    bool stopReceiving = false;
    auto receive = [&](bool untilEmpty) {
        while ((untilEmpty || !stopReceiving) && (untilEmpty || !isPending())) {
            const int received = deinterlacer.receive(codecContext.get(), frame);
            if (received < 0) {
                checkPictureMemory();
                break;
            }
            handleDecodedFrame(frame, stopReceiving);
            av_frame_unref(frame);
        }
    };
    int sent = ff::sendPacket(codecContext, packet, formatContext.get());
    if (sent == AVERROR(EAGAIN)) {
        // Frames left from an earlier packet: take them, then the packet fits.
        receive(true);
        sent = ff::sendPacket(codecContext, packet, formatContext.get());
    }
    if (sent == AVERROR(EINVAL) && hwActive) {
        hwAllowed = false;
        kept.drop();
        destroyCodec();
        if (!initCodec(false))
            return false;
    } else if (sent < 0) {
        checkPictureMemory();
    } else {
        checkPictureMemory();
        receive(false);
    }
    return true;
}

void VideoDecoder::holdUnsent(AVPacket *packet)
{
    unsent = ff::makePacket();
    if (unsent)
        av_packet_move_ref(unsent.get(), packet);
    else
        av_packet_unref(packet);
}

bool VideoDecoder::drainCodec(AVFrame *frame)
{
    if (!takeSlot())
        return false;
    ff::sendPacket(codecContext, nullptr, formatContext.get());
    bool stopReceiving = false;
    int received = 0;
    while (!stopReceiving && !isPending() && (received = deinterlacer.receive(codecContext.get(), frame)) >= 0) {
        handleDecodedFrame(frame, stopReceiving);
        av_frame_unref(frame);
    }
    decodeSlot.reset();
    return received < 0;
}

bool VideoDecoder::sendPacket(AVPacket *packet)
{
    const int sent = ff::sendPacket(codecContext, packet, formatContext.get());
    if (sent == AVERROR(EINVAL) && hwActive) {
        hwAllowed = false;
        destroyCodec();
        initCodec(false);
        return false;
    }
    return sent >= 0;
}

void VideoDecoder::handleDecodedFrame(AVFrame *frame, bool &stopReceiving)
{
    double t = 0.0;
    if (!frameTime(frame, t)) {
        signal([&] { state = state.frameUntimed(); });
        return;
    }
    DecoderState::FrameDecision decision;
    bool landed = false;
    bool retreat = false;
    double from = 0.0;
    double offset = 0.0;
    {
        std::lock_guard lock(queueMutex);
        offset = state.loopOffset;
        landed = state.landingTarget >= 0;
        if (landed) {
            landing.firstFrame = t;
            state = state.landed(landing, !isGif && !gifFormat, retreat, from);
        }
        if (!retreat)
            state = state.frameDecided(t, decision);
    }
    wakeCondition.notify_all();
    // How late this file's first picture comes after a key frame, for the
    // seeks after this one. Counted times (frameTime) say nothing of that.
    if (landed && !stampsCounted)
        SeekLead::note(readPath, landing, 1.0 / streamRate);
    if (retreat)
        logLine(tag, "Landed after the target: going back to " + logNumber(from));
    if (retreat) {
        retreatFrom = from;
        stopReceiving = true;
        return;
    }
    if (decision.stop)
        stopReceiving = true;
    // The frame before this one is shown until this one's time: it goes out
    // now, and this one is kept in its place.
    releaseKept(t + offset, decision.passedToo);
    av_frame_move_ref(kept.frame.get(), frame);
    kept.time = t + offset;
    kept.draft = decision.draft;
    kept.output = decision.output;
}

bool VideoDecoder::Kept::held() const
{
    return frame && frame->buf[0];
}

void VideoDecoder::Kept::drop()
{
    if (frame)
        av_frame_unref(frame.get());
}

void VideoDecoder::releaseKept(double nextPts, bool handOut)
{
    if (!kept.held())
        return;
    if (kept.output || handOut) {
        logLine(tag, "Outputting frame PTS: " + logNumber(kept.time) + (kept.draft ? " (draft)" : ""));
        scaleAndQueueFrame(kept.frame.get(), kept.time, kept.draft, nextPts);
    }
    kept.drop();
}

void VideoDecoder::endOfFileReached(bool nextUnknown)
{
    // The frame kept goes out before the state says the end is reached: the
    // end ends the wait for the awaited frame, and a caller that sees no wait
    // takes what is queued.
    bool passedToo = false;
    {
        std::lock_guard lock(queueMutex);
        state.endOfFile(passedToo); // what the end hands out; the state changes below
    }
    releaseKept(nextUnknown ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity(),
                passedToo && !nextUnknown);
    signal([&] { state = state.endOfFile(passedToo); });
}
