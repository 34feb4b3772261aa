#pragma once

// The source of pictures for one video clip: a media file, proxy or
// optical-flow render, a still image or a GIF, decoded on its own thread into
// a bounded queue, with fast and precise seeks that slip forwards instead of
// flushing where they can. Opened, closed and reopened many times in its life.
//
// Threads: `open`, `close` and the destructor run on the thread that holds
// the decoder at the time (the GUI thread, or the decoder set's opening and
// closing threads, which hand it over under their mutex); `abortOpen` on any
// thread; every other public function on the GUI thread. The decode thread
// opens the codec (open waits for it) and owns it while it runs, at the
// normal priority as the codec's own threads, and decodes each packet under
// one of the process's decode slots (DecodeSlots). Every read of the medium
// goes through the decoder's interrupt: `close` cancels it first, so no read
// holds a close, and a read that the medium leaves unanswered past the
// interrupt's answer limit ends decoding as the end of the file does.
// Transport, seek, slip and prefetch state are atomics; every change that a
// waiting decode thread must see is made under the queue mutex and followed
// by a notification. Generated text and colour media have no thread: their
// pictures are drawn on the caller's thread. Seeking lives in
// VideoDecoderSeeking.cpp.

#include "engine/DecodeSlots.h"
#include "engine/FfmpegHandles.h"
#include "engine/FfmpegInterrupt.h"
#include "engine/VideoFrame.h"
#include "model/TextProperties.h"

#include <QColor>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

class VideoDecoder
{
public:
    // `answerLimit`: how long a read of the medium may wait for it to answer.
    explicit VideoDecoder(std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // False when the medium does not open, does not answer in time, or the
    // open was aborted.
    bool open(const QString &path, bool isImage, bool isGif, double duration, const QString &proxyPath = QString());
    // Ends every read of the medium at once, then joins the decode thread.
    void close();
    // Ends the open under way on another thread, which then returns false,
    // and makes every later open fail: for a decoder no longer wanted. Safe
    // from any thread; the decoder must still be closed (or destroyed) by
    // the thread that holds it.
    void abortOpen();

    // Takes the oldest queued frame (generated kinds: draws one).
    bool getFrame(VideoFramePtr &out);
    bool peekPts(double &out);
    double getCurrentPts() const { return currentPts.load(); }
    void play();
    void pause();
    // A seek or slip is under way, or a precise seek's frame is not queued
    // yet (it stops waiting when the file ends first).
    bool isBusy() const { return seekRequested.load() || slipActive.load() || awaitedTime.load() >= 0; }
    void flushQueue();
    void seek(double time, bool precise, double speed);
    // Decodes [time, time + 5 s] into the queue while paused.
    void requestPrefetch(double time);
    // Playing, decoding rests once a frame at or past `sourceTime` is decoded
    // (where the clip it serves ends): later frames would only be thrown
    // away. Seeks, slips and prefetches are not held. Negative: no end.
    void setPlayEnd(double sourceTime);

    bool isOpen() const { return state.load() != 0; }
    bool isGenerated() const { return isText || isColor; }
    bool hardwareActive() const { return hwActive; }
    int queuedFrameCount();
    double lastDecodedTime() const { return lastDecodedPts.load(); }

    // Picture size of generated media; 0 stands for 1920 x 1080.
    int generatedWidth = 0;
    int generatedHeight = 0;

    std::atomic<bool> prefetchActive{false};
    std::atomic<double> prefetchStart{-1.0};
    std::atomic<double> prefetchEnd{-1.0};
    std::atomic<double> prefetchProgress{-1.0};

    static constexpr std::size_t queueCapacity = 60;

private:
    bool initCodec(bool useHardware);
    VideoFramePtr generateFrame();
    void destroyCodec();

    // Opens the codec, tells `started` whether it opened, then decodes.
    void threadMain(std::promise<bool> started);
    void predecodeGif(struct AVFrame *frame, struct AVPacket *packet);
    void pictureLoopStep();
    bool fileLoopStep(struct AVFrame *frame, struct AVPacket *packet);
    void decoderSideSeek();
    void seekDemuxer(double position);
    bool retreatBefore(double target);
    bool sendPacket(struct AVPacket *packet);
    void handleDecodedFrame(struct AVFrame *frame, struct AVPacket *packet, bool &stopReceiving);
    void scaleAndQueueFrame(struct AVFrame *frame, double t);
    double frameTime(const struct AVFrame *frame, const struct AVPacket *packet) const;
    double streamFps() const { return streamRate; }
    // The output rule takes the first frame from target - margin on.
    double outputMargin() const { return 0.55 / streamRate; }
    // A precise frame (not a draft) within the output margin of `time` is
    // queued. The caller holds the queue mutex.
    bool queuedPrecise(double time) const;
    void applyFastDecoding(const struct AVPacket *packet);
    // Orders the decode threads waiting for a slot: lowest first.
    double urgency();
    bool seekPending() const { return seekRequested.load() && !waitingFirstFrame.load(); }
    // Playing with nothing asked, and the play end is decoded.
    bool pastPlayEnd() const;
    // Under the queue mutex: a frame at `pts` was queued.
    void frameQueued(double pts);
    // No frame of the awaited precise seek will come, unless a new seek is pending.
    void stopAwaiting();
    // The awaited precise frame may be among the pictures skipped for speed:
    // asks for a decoder-side seek back to it. False when none was asked.
    bool seekBackForSkipped();
    // A picture could not be given memory: says so once, and decoding rests
    // until the next decoder-side seek.
    void pictureMemoryFailed();
    // After a decoding error: whether the picture pool ran out meanwhile.
    void checkPictureMemory();
    // Runs `change` under the queue mutex, then wakes every waiter.
    template<typename F>
    void signal(F &&change);

    bool isText = false;
    QString textPayload;
    TextProperties textProperties;
    bool isColor = false;
    QColor colour;
    QString lastContentText;
    std::shared_ptr<const QByteArray> cachedPixels;
    std::uint64_t cachedKey = 0;

    std::atomic<int> state{0}; // 0 idle, 1 playing, 2 paused
    // Ends the reads of the medium (declared before the context, which it outlives).
    ff::Interrupt interrupt;
    std::atomic<bool> openAborted{false};
    bool stallLogged = false;
    ff::FormatContext formatContext;
    ff::CodecContext codecContext;
    ff::Sws scaler;
    ff::BufferRef hwDeviceContext;
    int hwPixelFormat = -1;
    bool hwActive = false;
    bool hwAllowed = true;
    int videoStreamIndex = -1;
    double fileStartTime = 0.0;
    double streamRate = 30.0; // average frame rate of the video stream
    std::thread decodeThread;
    DecodeSlots::Hold decodeSlot; // held while a packet is read and decoded
    std::atomic<bool> stopRequested{false};
    std::mutex queueMutex;
    std::condition_variable wakeCondition;
    std::deque<VideoFramePtr> frameQueue;
    std::atomic<bool> seekRequested{false};
    std::atomic<double> seekTarget{0.0};
    std::atomic<bool> seekPrecise{true};
    std::atomic<bool> seekFast{false};
    std::atomic<double> speed{1.0};
    std::atomic<bool> waitingFirstFrame{false};
    bool waitAfterFlush = false;
    bool fastDecodeCapable = false;
    std::atomic<double> slipStart{-1.0};
    std::atomic<double> slipEnd{-1.0};
    std::atomic<bool> slipActive{false};
    // The target of a precise seek until a frame at it is queued, else -1;
    // written under the queue mutex, except to drop it for a fast seek.
    std::atomic<double> awaitedTime{-1.0};
    // Presentation time of the last packet decoded while non-reference
    // pictures were skipped (fast decoding, or on the way to a precise
    // target): pictures up to it may never come out. -1 after a flush.
    std::atomic<double> skippedThrough{-1.0};
    // Decoding rests after a picture found no memory (see pictureMemoryFailed).
    std::atomic<bool> outOfPictureMemory{false};
    bool memoryFailureLogged = false;
    std::size_t poolFailuresSeen = 0;
    double lastOutputTime = -1.0;
    double containerDuration = 0.0;
    std::atomic<double> currentPts{0.0};
    std::atomic<double> lastDecodedPts{-1.0};
    std::atomic<double> playEnd{-1.0};
    double previousPts = 0.0;
    bool isImage = false;
    bool isGif = false;
    bool gifFormat = false;
    bool atEndOfFile = false;
    double overshootTarget = -1.0; // target of the last hard flush, until a frame confirms it
    double overshootStep = 1.0;
    double duration = 0.0;
    double loopOffset = 0.0;
    double generatedTime = 0.0;
    VideoFramePtr stillFrame;
    std::vector<VideoFramePtr> gifFrames;
    double gifFps = 30.0;
};

template<typename F>
void VideoDecoder::signal(F &&change)
{
    {
        std::lock_guard lock(queueMutex);
        change();
    }
    wakeCondition.notify_all();
}
