// Pictures of VideoDecoder: each decoded frame brought to memory (a
// hardware decoder's transferred from its device), made into a VideoFrame
// by the FrameMaker and queued, and what the decoder does when a picture
// finds no memory or cannot be made. Decode thread only.

#include "engine/decoding/VideoDecoder.h"

#include "engine/decoding/FrameMaker.h"
#include "engine/system/LogLine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

namespace {

const std::string tag = "Decoder";

} // namespace

void VideoDecoder::checkPictureMemory()
{
    // Codecs report a picture without memory as a damaged packet, or not at
    // all: the pool tells this decoder whatever the codec returned.
    if (pictureRefused.exchange(false))
        pictureMemoryFailed();
}

void VideoDecoder::pictureMemoryFailed()
{
    if (!memoryFailureLogged)
        logLine(tag, "No memory for a picture: decoding rests until the next seek");
    memoryFailureLogged = true;
    signal([&] { state = state.outOfMemory(); });
}

void VideoDecoder::frameLost(double t, bool draft)
{
    signal([&] { state = state.frameLost(t, draft); });
}

void VideoDecoder::scaleAndQueueFrame(AVFrame *decoded, double t, bool draft, double nextPts)
{
    auto out = std::make_shared<VideoFrame>();
    out->pts = t;
    out->nextPts = nextPts;
    out->valid = true;
    out->isDraft = draft;
    out->shape = streamShape;

    const AVFrame *frame = decoded;
    ff::Frame system;
    if ((hwActive && decoded->format == hwPixelFormat) || transfer) {
        system = ff::makeFrame();
        const int moved = !system ? AVERROR(ENOMEM)
                          : transfer ? transfer(system.get(), decoded)
                                     : av_hwframe_transfer_data(system.get(), decoded, 0);
        if (moved >= 0)
            frame = system.get();
    }
    if (!maker)
        maker = std::make_unique<FrameMaker>();
    switch (maker->make(*decoded, *frame, codecContext.get(), *out)) {
    case FrameMaker::Result::Made:
        break;
    case FrameMaker::Result::NoMemory:
        pictureMemoryFailed();
        frameLost(t, draft);
        return;
    case FrameMaker::Result::Failed:
        frameLost(t, draft);
        return;
    }

    std::unique_lock lock(queueMutex);
    if (frameQueue.size() >= queueCapacity) {
        decodeSlot.reset(); // waiting for room is no decoding
        wakeCondition.wait(lock, [&] {
            return stopRequested || state.mode == DecoderState::Mode::Pending
                   || frameQueue.size() <= queueCapacity / 4;
        });
    }
    // A request came meanwhile: the frame belongs to the decoding it ended.
    if (stopRequested || state.mode == DecoderState::Mode::Pending)
        return;
    state = state.frameQueued(out->pts, out->isDraft);
    frameQueue.push_back(std::move(out));
    memoryFailureLogged = false;
    lock.unlock();
    wakeCondition.notify_all();
}
