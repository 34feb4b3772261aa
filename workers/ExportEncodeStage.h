#pragma once

// The encoding end of an export, threads of its own behind the export
// thread: one converts each composed RGBA picture for the encoder, one
// encodes it, strictly in the order handed over, and one mixes and encodes
// the sound up to the end of each frame handed over, while the export
// thread composes the next pictures. Both queues are bounded: `push` waits while `depth`
// pictures wait to be converted, the converter while `encoderDepth` wait to
// be encoded. Buffers and converted pictures are recycled; planes pushed
// as they are go to the encoder by reference, not copied. Tells an
// `ExportPace` when its threads and the caller of `push` wait. Owns no
// encoder and composes nothing.

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/pictures/VideoFrame.h"
#include "workers/ExportFrameRate.h"
#include "workers/ExportPace.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class Encoder;
class ExportAudioMix;

class ExportEncodeStage
{
public:
    // `width` x `height` RGBA pictures for `encoder` (none for a sound-only
    // file: push empty ones), the sound from `audio` (may be null). Starts
    // the threads. `pace` (may be null) hears the compose stage (the caller
    // of push), the conversion and the encoding wait and work.
    ExportEncodeStage(Encoder &encoder, ExportAudioMix *audio, ExportFrameRate rate, int sampleRate, int width,
                      int height, int depth = 3, int encoderDepth = 3, ExportPace *pace = nullptr);
    // Waits for what was handed over, as finish() does.
    ~ExportEncodeStage();
    ExportEncodeStage(const ExportEncodeStage &) = delete;
    ExportEncodeStage &operator=(const ExportEncodeStage &) = delete;

    // A picture buffer of the frame's size, one given back when there is one.
    std::vector<std::uint8_t> takeBuffer();
    // The order of a picture's rows: GL reads its framebuffers bottom row
    // first, and the converter reads them upwards rather than have the
    // export thread turn them over.
    enum class Rows { TopFirst, BottomFirst };
    // Hands over frame `frame` (its picture empty for sound only); waits for
    // room. False once a conversion, an encode or the sound's mix has
    // failed: stop then.
    bool push(std::vector<std::uint8_t> picture, std::int64_t frame, Rows rows = Rows::TopFirst);
    // Hands over frame `frame` as 4:2:0 planes the encoder takes as they
    // are (Encoder::pictureOf), the same way; they are held until encoded.
    bool push(SharedVideoFrame planes, std::int64_t frame);
    // Hands over frame `frame` as the mix of such planes, each by its
    // share (Encoder::mixPictures), the same way.
    bool push(std::vector<std::pair<SharedVideoFrame, float>> mix, std::int64_t frame);
    // Lets the sound of frames not yet handed over be mixed and encoded
    // ahead of them, up to `lead` frames past the last handed over and never
    // past frame `frames` (the export's length): it then takes moments the
    // pictures leave the processors to, such as the encoder's start. Call
    // before the first push. A run that ends before its last frame keeps
    // at most `lead` frames of sound past its pictures.
    void mixSoundAhead(std::int64_t frames, std::int64_t lead);
    // Encodes everything handed over and ends the threads; false when any
    // picture or the sound failed. The encoder is the caller's again after it.
    bool finish();
    // Ends a run that must end at once (any thread): `push` stops waiting and
    // refuses from now on, the pictures still waiting for their conversion
    // or their encoding are dropped, and the picture threads end after the
    // picture each has in hand.
    void endQuickly();
    // After endQuickly: waits for the sound of the frames handed over only;
    // false when it failed. The encoder's sound is the caller's again, not
    // its pictures: one may still be in encodePicture, which a quick
    // Encoder::finish allows. finish() (or the destructor) waits for it.
    bool finishSound();

    // The frames whose sound is mixed and encoded so far (any thread).
    std::int64_t framesWithSound() const;

    // Nanoseconds spent converting, encoding pictures, mixing and encoding
    // the sound, and by the caller waiting for room in `push`.
    std::int64_t convertNs() const { return convertTime; }
    std::int64_t encodeNs() const { return encodeTime; }
    std::int64_t soundNs() const { return soundTime; }
    std::int64_t waitNs() const { return waitTime; }

private:
    struct Composed
    {
        std::vector<std::uint8_t> pixels;
        SharedVideoFrame planes; // instead of pixels
        std::vector<std::pair<SharedVideoFrame, float>> mix; // instead of either
        std::int64_t frame = 0;
        Rows rows = Rows::TopFirst;
    };
    bool handOver(Composed job); // push's
    struct Converted
    {
        ff::Frame picture; // null for sound only
        std::int64_t frame = 0;
        bool own = true; // one of sparePictures' (else it refers to pushed planes)
    };
    void convertLoop();
    void encodeLoop();
    void soundLoop();
    void fail(const char *what, std::int64_t frame); // with the mutex held
    void note(ExportPace::Stage stage, ExportPace::State state); // to the pace, when there is one

    Encoder &encoder;
    ExportAudioMix *audio;
    ExportFrameRate rate;
    int sampleRate;
    int width;
    int height;
    size_t frameBytes;
    size_t depth;
    size_t encoderDepth;
    ExportPace *pace;

    mutable std::mutex mutex; // guards everything below up to the threads
    std::condition_variable changed;
    std::deque<Composed> composed;
    std::deque<Converted> converted;
    std::vector<std::vector<std::uint8_t>> spareBuffers;
    std::vector<ff::Frame> sparePictures;
    bool closing = false;       // nothing more will be pushed
    bool endingQuickly = false; // the pictures not in hand are dropped
    bool conversionDone = false; // the converter has handed over its last picture
    bool failed = false;
    std::int64_t convertTime = 0;
    std::int64_t encodeTime = 0;
    std::int64_t soundTime = 0;
    std::int64_t handedOver = 0; // frames handed over, the sound mixed up to their end
    std::int64_t soundFrames = 0; // mixSoundAhead's
    std::int64_t soundLead = 0;
    std::int64_t soundDone = 0; // frames whose sound is encoded
    std::int64_t waitTime = 0;
    std::thread converter;
    std::thread encoderThread;
    std::thread soundThread; // none without sound
};
