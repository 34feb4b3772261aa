#pragma once

// The source of pictures for one video clip: a media file, proxy or
// optical-flow render, a still image or a GIF, decoded on its own thread into
// a bounded queue, with fast and precise seeks that slip forwards instead of
// flushing where they can. Opened, closed and reopened many times in its life.
// Pictures leave as 4:2:0 planes where they can (8-bit ones as decoded,
// deeper ones rounded to 8 bits), as RGBA otherwise; none is turned.
//
// Threads: `open`, `close` and the destructor run on the thread that holds
// the decoder at the time (an opener thread of the decoder set, its closing
// thread, or the GUI thread for generated media; the set hands a decoder
// over under its mutex); `abortOpen` on any thread; the other public
// functions on the GUI thread, once the decoder has been handed to it. The
// decode thread opens the codec (open waits for it) and owns it while it
// runs, at the normal priority as the codec's own threads, and decodes each
// packet under one of the process's decode slots (DecodeSlots). Every read
// of the medium goes through the decoder's interrupt: `close` cancels it
// first, so no read holds a close, and a read that the medium leaves
// unanswered past the interrupt's answer limit ends decoding as the end of
// the file does. The seek state (requests, slips, the awaited frame, the
// decoded position) is one state machine, written under the queue mutex by
// both threads; its states and transitions are written down at the top of
// VideoDecoderSeeking.cpp, where it lives. Generated text and colour media
// have no thread: their pictures are drawn on the caller's thread.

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
    bool hardwareActive() const { return hwActive.load(); }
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
    void handleDecodedFrame(struct AVFrame *frame, bool &stopReceiving);
    void scaleAndQueueFrame(struct AVFrame *frame, double t, bool draft);
    // The presentation time of a decoded frame. False while it is not known:
    // in a stream whose frames do not all carry a stamp, after a seek in a
    // container that seeks by guessing (MPEG-PS, MPEG-TS), until a run of
    // frames whose stamps agree.
    bool frameTime(const struct AVFrame *frame, double &t);
    double streamFps() const { return streamRate; }
    // The output rule takes the first frame from target - margin on.
    double outputMargin() const { return 0.55 / streamRate; }
    // A precise frame (not a draft) within the output margin of `time` is
    // queued. The caller holds the queue mutex.
    bool queuedPrecise(double time) const;
    // Drops the queued drafts and the frames before `time`, which a precise
    // request for `time` no longer wants. The caller holds the queue mutex.
    void dropFramesBefore(double time);
    void applyFastDecoding(const struct AVPacket *packet);
    // Orders the decode threads waiting for a slot: lowest first.
    double urgency();
    bool seekPending() const { return seekRequested.load() && !waitingFirstFrame.load(); }
    // What the decode thread does with a decoded frame at `t` (the seek
    // state machine's per-frame transition, made under the queue mutex).
    struct FrameDecision
    {
        bool output = false;
        bool draft = false;
        bool stop = false; // stop taking frames from the codec for now
    };
    FrameDecision decideFrame(double t);
    // Under the queue mutex: after a hard flush, nothing is decoded yet.
    void forgetDecodedPosition();
    // Playing with nothing asked, and the play end is decoded.
    bool pastPlayEnd() const;
    // Under the queue mutex: a frame at `pts` was queued.
    void frameQueued(double pts, bool draft);
    // Under the queue mutex: no frame of the awaited precise seek will come,
    // unless a new seek is pending.
    void stopAwaiting();
    // Under the queue mutex: the awaited precise frame may be among the
    // pictures skipped for speed: asks for a decoder-side seek back to it.
    // False when none was asked.
    bool seekBackForSkipped();
    // Under the queue mutex: records a request the decode thread takes with
    // a decoder-side seek (a fast one with its slip window).
    void requestDecoderSideSeek(double time, bool precise, bool backward);
    // The decode thread is leaving: no request can be carried out any more.
    void decodingEnded();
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
    // Written by the decode thread, read by any.
    std::atomic<bool> hwActive{false};
    bool hwAllowed = true;
    int videoStreamIndex = -1;
    double fileStartTime = 0.0;
    double streamRate = 30.0; // average frame rate of the video stream
    PictureShape streamShape;  // how the stream's pictures are shown
    std::thread decodeThread;
    DecodeSlots::Hold decodeSlot; // held while a packet is decoded (not while it is read)
    std::atomic<bool> stopRequested{false};
    std::mutex queueMutex;
    std::condition_variable wakeCondition;
    std::deque<VideoFramePtr> frameQueue;

    // The seek state machine (see VideoDecoderSeeking.cpp). Written under
    // the queue mutex only; atomics so that `isBusy` and the decode thread's
    // quick checks may read them without it.
    std::atomic<bool> seekRequested{false};
    std::atomic<double> seekTarget{0.0};
    std::atomic<bool> seekPrecise{true};
    std::atomic<bool> seekFast{false};
    std::atomic<double> speed{1.0};
    // Codecs that must hand out a frame after a flush before the next flush:
    // a request made meanwhile stays pending until then.
    std::atomic<bool> waitingFirstFrame{false};
    std::atomic<bool> waitAfterFlush{false};
    // No decode thread takes requests (before open, after its end).
    std::atomic<bool> decodingStopped{true};
    std::atomic<double> slipStart{-1.0};
    std::atomic<double> slipEnd{-1.0};
    std::atomic<bool> slipActive{false};
    // The target of a precise seek until a frame at it is queued, else -1.
    std::atomic<double> awaitedTime{-1.0};
    // Presentation time of the last packet decoded while non-reference
    // pictures were skipped (fast decoding, or on the way to a precise
    // target): pictures up to it may never come out. -1 after a flush.
    std::atomic<double> skippedThrough{-1.0};
    std::atomic<bool> roughSinceKey{false};
    // The time of the last frame decoded, -1 after a hard flush.
    std::atomic<double> lastDecodedPts{-1.0};
    bool fastDecodeCapable = false;
    // Decoding rests after a picture found no memory (see pictureMemoryFailed).
    std::atomic<bool> outOfPictureMemory{false};
    bool memoryFailureLogged = false;
    std::atomic<bool> pictureRefused{false}; // set by the pool when a picture of this codec found no memory
    double lastOutputTime = -1.0;
    double containerDuration = 0.0;
    std::atomic<double> currentPts{0.0};
    std::atomic<double> playEnd{-1.0};
    double previousPts = 0.0; // the last decoded frame's time
    // Frame times in containers whose stamps may be off by a few frames
    // (MPEG-PS, MPEG-TS): counted on from frame to frame (see frameTime).
    enum class TimeCount { Off, FromNextStamp, AfterARun, Counting };
    static constexpr int stampRun = 10;
    TimeCount timeCount = TimeCount::Off;
    double lastLabel = 0.0;
    bool labelSeen = false;
    int labelRun = 0;
    // Frames come without stamps of their own (MPEG-PS): no picture is
    // skipped for speed, as the times of the frames after it would be wrong.
    bool stampsCounted = false;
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
