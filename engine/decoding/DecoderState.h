#pragma once

// The seek and rest state of one VideoDecoder as a plain value: what is asked
// (a request waiting for the decode thread, a slip, a target, a prefetch),
// what is awaited, where decoding stands and why it rests. Each transition is
// a function that returns the next state, so that the decoder changes it in
// one assignment under its queue mutex. The states and transitions are
// written down at the top of VideoDecoderSeeking.cpp. Knows no codec, no
// queue and no thread: the caller tells it what the queue holds.

#include "engine/decoding/SeekLead.h"

class DecoderState
{
public:
    enum class Mode {
        Stopped,     // no decode thread takes requests
        Idle,        // nothing asked: paused, decoding rests; playing, it decodes on
        Pending,     // a request waits for the decode thread (`takes` says what it becomes)
        Slipping,    // decoding through [slipStart, slipEnd], drafts handed out
        Reaching,    // decoding on to `target`
        Prefetching, // decoding [prefetchStart, prefetchEnd] while paused
        PlayEnd,     // playing, the clip's last frame is decoded: decoding rests
        EndOfFile,   // the file ended (or its medium stopped answering): decoding rests
        NoMemory,    // a picture found no memory: decoding rests
    };

    // What the decode thread does with a decoded frame.
    struct FrameDecision
    {
        bool output = false;
        bool draft = false;
        bool stop = false; // stop taking frames from the codec for now
        // Hand out the frame decoded before this one first, though it was
        // not handed out when it came: it is the frame shown at the target.
        bool passedToo = false;
    };
    // What the decode thread does with a request it takes.
    struct Take
    {
        double target = 0.0; // where decoding goes: the slip window's start, the target
        double last = -1.0;  // the decoded position before
        bool bypass = false; // decoding on from the decoded position, without a flush
    };
    // How a packet is decoded: pictures nothing refers to may be left out.
    struct PacketDecoding
    {
        bool fast = false;         // for speed: no loop filter either
        bool beforeTarget = false; // on the way to a precise target
    };

    Mode mode = Mode::Stopped;
    Mode takes = Mode::Reaching; // Pending: what the request becomes when taken
    bool playing = false;
    double speed = 1.0;
    double frameStep = 1.0 / 30.0; // the stream's frame interval
    // The request (Pending, Slipping, Reaching, Prefetching); target -1 otherwise.
    double target = -1.0;
    bool precise = true;
    bool fast = false; // drafts, thinned
    double slipStart = -1.0;
    double slipEnd = -1.0;
    double prefetchStart = -1.0;
    double prefetchEnd = -1.0;
    double prefetchProgress = -1.0;
    // A precise request's target until its frame is queued, else -1.
    double awaited = -1.0;
    // After a flush, on codecs that must hand out a frame before the next one
    // (MPEG-4 Visual, MS-MPEG4, WMV): a request stays Pending until it comes.
    bool waitingFirstFrame = false;
    // A picture found no memory since the last request was taken: the next
    // one starts the codec afresh.
    bool memoryLost = false;
    // The decoded position: the last frame decoded (-1 after a hard flush),
    // how far pictures may have been skipped for speed, and whether a picture
    // was decoded for speed since the last key frame.
    double lastDecoded = -1.0;
    double skippedThrough = -1.0;
    bool roughSinceKey = false;
    // The time of the last frame decoded when it was not handed out (the
    // decoder keeps it until the next one comes), else -1.
    double passed = -1.0;
    // The request decodes every picture up to its target: the frame shown
    // there lies before it, where pictures may not be skipped for speed.
    bool thorough = false;
    double lastOutput = -1.0; // the last frame handed out while thinning
    double loopOffset = 0.0;  // a looping GIF's time before this round
    double playEnd = -1.0;
    // Where the last hard flush went: its first timed frame is checked against
    // it (a seek may land after it), -1 once checked; where its demuxer was
    // sent last, and how far a landing by guessing goes back next.
    double landingTarget = -1.0;
    double landingFrom = -1.0;
    double retreatStep = 1.0;

    double margin() const { return 0.55 * frameStep; }
    // A request waits, a slip is under way or a precise frame is awaited.
    bool busy() const { return mode == Mode::Pending || mode == Mode::Slipping || awaited >= 0; }
    bool prefetching() const
    {
        return mode == Mode::Prefetching || (mode == Mode::Pending && takes == Mode::Prefetching);
    }
    // The decode thread has nothing to decode.
    bool resting() const;
    // A request the decode thread may take now.
    bool requestReady() const { return mode == Mode::Pending && !waitingFirstFrame; }
    // A caller waits for a picture now (decode slots go to it first).
    bool urgent() const { return awaited >= 0 || (target >= 0 && !prefetching()); }

    // Transitions. Each returns the next state.
    // An open decoder, paused, decoding its first frames.
    static DecoderState opened(double frameStep);
    // The GUI thread's seek. `queuedAtTarget`: a precise frame within the
    // margin of `time` is queued; `gif`: the medium is a GIF.
    DecoderState seek(double time, bool precise, double newSpeed, bool queuedAtTarget, bool gif) const;
    // Whether `seek` lets decoding go on to the request (a slip) instead of
    // handing it to the decode thread.
    bool slipsTo(double time, bool precise, bool queuedAtTarget, bool gif) const;
    DecoderState prefetch(double time) const;
    DecoderState played(bool play) const;
    DecoderState withPlayEnd(double end) const;

    // The decode thread takes the request (requestReady()); `flushWaits`: the
    // codec must hand out a frame after a flush.
    DecoderState taken(bool flushWaits, bool gif, Take &take) const;
    // After a hard flush to `target` (and a GIF's round offset), its
    // demuxer sent to `position` (at or before the target).
    DecoderState flushedTo(double target, double offset, double position) const;
    // The first timed frame after a hard flush came (`landing`: it, and the
    // key frame read first; its first frame infinite when the file ended
    // first): true (and `from`) when decoding goes back further, as it
    // landed after the target (SeekLead::retreat).
    DecoderState landed(const SeekLead::Landing &landing, bool canRetreat, bool &retreat, double &from) const;
    DecoderState frameDecided(double time, FrameDecision &decision) const;
    // A frame came out of the codec whose time is not known yet (after a
    // seek by guessing, until a run of stamps agrees): it is not judged, but
    // the codec has handed out a frame since the flush.
    DecoderState frameUntimed() const;
    // A frame judged to be handed out is queued, or lost (no memory, no
    // converter): either ends the wait for the awaited frame it stands for.
    DecoderState frameQueued(double pts, bool draft) const;
    DecoderState frameLost(double pts, bool draft) const;
    DecoderState packetDecoded(double packetTime, bool timed, bool key, bool capable, bool counted,
                               PacketDecoding &decoding) const;
    // A still or a GIF's picture at `time` was queued for the request.
    DecoderState stillShown(double time) const;
    // `passedToo`: the frame kept from before is the film's last, shown at
    // the target: it is handed out.
    DecoderState endOfFile(bool &passedToo) const;
    DecoderState outOfMemory() const;
    // A GIF starts its next round from its first frame.
    DecoderState loopedGif(double duration) const;
    // A flush without a request (a GIF's loop, a retreat): nothing decoded.
    DecoderState forgotPosition() const;
    DecoderState ended() const;

private:
    bool pastPlayEnd() const;
    // Idle, or resting at the play end.
    DecoderState settled() const;
    // The awaited precise frame may be among the pictures skipped for speed:
    // a request to go back to it. False (and unchanged) when not so.
    bool seekBack(DecoderState &next) const;
    // Whether the frame kept from before, followed by one at `nextTime`
    // (+infinity: none, the film ended), is the frame shown at a precise
    // target that decoding reaches; `next` then hands it out, or, when
    // pictures skipped for speed may have hidden a later one from it, asks
    // for the target again, decoded in full.
    bool passedShows(double nextTime, DecoderState &next, bool &passedToo) const;
};
