#pragma once

// The source of pictures for one video clip: a media file, proxy or
// optical-flow render, a still image or a GIF, decoded on its own thread into
// a bounded queue, with fast and precise seeks that slip forwards instead of
// flushing where they can. Opened, closed and reopened many times in its life.
// Pictures leave as 4:2:0 planes where they can (8-bit ones as decoded,
// a hardware decoder's NV12 with its colour samples in pairs, deeper ones
// and P010 rounded to 8 bits, HLG and PQ ones brought to SDR BT.709 by
// HdrToSdr, interlaced ones made progressive by the Deinterlacer), as RGBA
// otherwise (PictureToRgba, as the export converts them), each made by the
// FrameMaker; none is turned.
//
// Threads: `open`, `close` and the destructor run on the thread that holds
// the decoder at the time (an opener thread of the decoder set or its
// closing thread; the set hands a decoder over under its mutex);
// `abortOpen` on any thread; the other public functions on the GUI thread,
// once the decoder has been handed to it. The
// decode thread opens the codec (open waits for it) and owns it while it
// runs, at the normal priority as the codec's own threads, and does its codec
// work under one of the process's decode slots (DecodeSlots), which it never
// holds while it reads or seeks the medium. Every read of the medium goes
// through the decoder's interrupt: `close` cancels it first, so no read holds
// a close, and a read that the medium leaves unanswered past the interrupt's
// answer limit ends decoding as the end of the file does. The seek state
// (requests, slips, the awaited frame, the decoded position, the rests) is
// one value (DecoderState), assigned whole under the queue mutex by both
// threads; its states and transitions are written down at the top of
// VideoDecoderSeeking.cpp, where it lives. Generated text and colour media
// have no thread: their first picture is drawn by `open`, a changed one on
// the caller's thread.

#include "engine/decoding/DecodeSlots.h"
#include "engine/decoding/DecoderState.h"
#include "engine/decoding/Deinterlacer.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/pictures/VideoFrame.h"
#include "model/TextProperties.h"

#include <QColor>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class FrameMaker;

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
    bool isBusy() const;
    void flushQueue();
    void seek(double time, bool precise, double speed);
    // Decodes [time, time + 5 s] into the queue while paused.
    void requestPrefetch(double time);
    // Playing, decoding rests once a frame at or past `sourceTime` is decoded
    // (where the clip it serves ends): later frames would only be thrown
    // away. Seeks, slips and prefetches are not held. Negative: no end.
    void setPlayEnd(double sourceTime);

    // Brings a hardware decoder's picture (`decoded`) into memory as
    // av_hwframe_transfer_data does, a picture without colour tags or times
    // in the device's layout (NV12, P010); a negative AVERROR on failure.
    using Transfer = std::function<int(struct AVFrame *memory, const struct AVFrame *decoded)>;
    // For tests and benchmarks, which have no hardware decoder: every
    // decoded picture is taken as a hardware decoder's and brought to
    // memory by `transfer` (one that fails leaves it as it is), then goes
    // the road a hardware decoder's picture goes. Before `open`.
    void setTransfer(Transfer function) { transfer = std::move(function); }

    bool isOpen() const { return opened.load(); }
    bool isGenerated() const { return isText || isColor; }
    bool hardwareActive() const { return hwActive.load(); }
    int queuedFrameCount();
    double lastDecodedTime() const;

    // Picture size of generated media; 0 stands for 1920 x 1080. Set before
    // `open`, it is the size of the picture `open` draws first.
    int generatedWidth = 0;
    int generatedHeight = 0;

    // A value of the decoder's state, read under its queue mutex whenever it
    // is read as a value (any thread).
    template<typename T>
    class Reading
    {
    public:
        using Read = T (*)(const DecoderState &);
        Reading(const VideoDecoder &decoder, Read read)
            : m_decoder(decoder)
            , m_read(read)
        {
        }
        Reading(const Reading &) = delete;
        Reading &operator=(const Reading &) = delete;
        operator T() const;

    private:
        const VideoDecoder &m_decoder;
        const Read m_read;
    };
    // Decoding [prefetchStart, prefetchEnd] while paused (see requestPrefetch),
    // and the last frame handed out on the way.
    const Reading<bool> prefetchActive{*this, [](const DecoderState &s) { return s.prefetching(); }};
    const Reading<double> prefetchStart{*this, [](const DecoderState &s) { return s.prefetchStart; }};
    const Reading<double> prefetchEnd{*this, [](const DecoderState &s) { return s.prefetchEnd; }};
    const Reading<double> prefetchProgress{*this, [](const DecoderState &s) { return s.prefetchProgress; }};

    static constexpr std::size_t queueCapacity = 60;

private:
    bool initCodec(bool useHardware);
    VideoFramePtr generateFrame();
    // Draws the generated picture for `generatedTime` unless the one drawn
    // last shows the same; its size.
    QSize drawGenerated();
    void destroyCodec();

    // Opens the codec, tells `started` whether it opened, then decodes.
    void threadMain(std::promise<bool> started);
    void predecodeGif(struct AVFrame *frame, struct AVPacket *packet);
    void pictureLoopStep();
    bool fileLoopStep(struct AVFrame *frame, struct AVPacket *packet);
    // A request waits for the decode thread's decoder-side seek.
    bool isPending() const;
    // Waits for a decode slot; false when the thread stops or a request
    // comes first.
    bool takeSlot();
    // Decodes `packet` under a decode slot, which it gives back before any
    // read of the medium.
    bool decodePacket(struct AVFrame *frame, struct AVPacket *packet);
    // The end of the file: the frames the codec still holds are handed out.
    // False when a request (or a reached target) came before the last of
    // them: those are not decoded now.
    bool drainCodec(struct AVFrame *frame);
    void decoderSideSeek();
    // Keeps `packet`, read and not decoded when a request came, for the
    // decoding that goes on (decode thread).
    void holdUnsent(struct AVPacket *packet);
    // Sends the demuxer to the key frame at or before `position`.
    void seekDemuxer(double position);
    // The first packet of the picture's stream read after the demuxer was
    // sent somewhere: where it landed. True (and `retreatFrom`) when it is a
    // key frame shown after the target, from which decoding goes back before
    // decoding it (decode thread).
    bool landedLateOn(const struct AVPacket *packet);
    // A hard flush landed after `target`: goes back to `from` (no decode
    // slot is held: it reads the medium).
    void retreatTo(double from);
    bool sendPacket(struct AVPacket *packet);
    void handleDecodedFrame(struct AVFrame *frame, bool &stopReceiving);
    // Makes and queues the frame shown at `t` (a looping GIF's round
    // included) until the next frame's time `nextPts` (see VideoFrame).
    void scaleAndQueueFrame(struct AVFrame *frame, double t, bool draft, double nextPts);
    // The kept frame goes out, if it was to be handed out or `handOut`
    // says so, as shown until `nextPts`; it is kept no more.
    void releaseKept(double nextPts, bool handOut = false);
    // The end of the file is reached: the request met by decoding on ends,
    // and the kept frame goes out as the film's last. `nextUnknown`: its
    // medium stopped answering, or the codec still holds frames, so what
    // comes after the kept frame is not known.
    void endOfFileReached(bool nextUnknown);
    // A frame judged to be handed out could not be made: it is lost.
    void frameLost(double t, bool draft);
    // The presentation time of a decoded frame. False while it is not known:
    // in a stream whose frames do not all carry a stamp, after a seek in a
    // container that seeks by guessing (MPEG-PS, MPEG-TS), until a run of
    // frames whose stamps agree.
    bool frameTime(const struct AVFrame *frame, double &t);
    double streamFps() const { return streamRate; }
    // A precise frame (not a draft) within the output margin of `time` is
    // queued. The caller holds the queue mutex.
    bool queuedPrecise(double time) const;
    // Drops the queued drafts and the frames before `time`, which a precise
    // request for `time` no longer wants. The caller holds the queue mutex.
    void dropFramesBefore(double time);
    void applyFastDecoding(const struct AVPacket *packet);
    // Orders the decode threads waiting for a slot: lowest first.
    double urgency();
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

    std::atomic<bool> opened{false};
    // Ends the reads of the medium (declared before the context, which it outlives).
    ff::Interrupt interrupt;
    std::atomic<bool> openAborted{false};
    bool stallLogged = false;
    ff::FormatContext formatContext;
    QString readPath; // the file formatContext reads: the medium's, or its proxy
    ff::CodecContext codecContext;
    // Between the codec and the judging of each frame; reset with every
    // flush of the codec (decode thread).
    Deinterlacer deinterlacer;
    std::unique_ptr<FrameMaker> maker; // made for the first picture
    Transfer transfer;
    ff::BufferRef hwDeviceContext;
    int hwPixelFormat = -1;
    // Written by the decode thread, read by any.
    std::atomic<bool> hwActive{false};
    // Codecs that must hand out a frame after a flush before the next flush.
    std::atomic<bool> waitAfterFlush{false};
    bool hwAllowed = true;
    int videoStreamIndex = -1;
    double fileStartTime = 0.0;
    double streamRate = 30.0; // average frame rate of the video stream
    PictureShape streamShape;  // how the stream's pictures are shown
    std::thread decodeThread;
    DecodeSlots::Hold decodeSlot; // held while a packet is decoded, never while the medium is read
    std::atomic<bool> stopRequested{false};
    mutable std::mutex queueMutex;
    std::condition_variable wakeCondition;
    std::deque<VideoFramePtr> frameQueue;

    // The seek state machine (see VideoDecoderSeeking.cpp): one value, read
    // and assigned under the queue mutex only, by both threads.
    DecoderState state;
    bool fastDecodeCapable = false;
    bool memoryFailureLogged = false;
    std::atomic<bool> pictureRefused{false}; // set by the pool when a picture of this codec found no memory
    double containerDuration = 0.0;
    std::atomic<double> currentPts{0.0}; // the last frame taken, on the GUI thread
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
    // The demuxer has reached the end of the file (decode thread), until a
    // hard flush or a retreat.
    bool atEndOfFile = false;
    // The last frame decoded, kept by the decode thread until the next one
    // comes (whose time is how long it is shown) or decoding rests; with its
    // time, and whether it was judged a draft and to be handed out.
    struct Kept
    {
        ff::Frame frame = ff::makeFrame();
        double time = 0.0;
        bool draft = false;
        bool output = false;
        bool held() const;
        void drop();
    };
    Kept kept;
    // A packet read from the medium and not decoded yet when a request came
    // (decode thread): decoding on from where it was decodes it first, since
    // the pictures after it may refer to it; a flush drops it.
    ff::Packet unsent;
    // A hard flush landed after its target: where to go back to, once the
    // decode slot is given back (decode thread), else -1.
    double retreatFrom = -1.0;
    // Where the demuxer landed when it was sent somewhere last: the key
    // frame read first since (its first frame is set as it comes); whether
    // that packet is still to come (decode thread).
    SeekLead::Landing landing;
    bool landingPacketAwaited = false;
    double duration = 0.0;
    double generatedTime = 0.0;
    bool generatedDraft = false; // generated media: the last seek was fast
    VideoFramePtr stillFrame;
    std::vector<VideoFramePtr> gifFrames;
    double gifFps = 30.0;
};

template<typename T>
VideoDecoder::Reading<T>::operator T() const
{
    std::lock_guard lock(m_decoder.queueMutex);
    return m_read(m_decoder.state);
}

template<typename F>
void VideoDecoder::signal(F &&change)
{
    {
        std::lock_guard lock(queueMutex);
        change();
    }
    wakeCondition.notify_all();
}
