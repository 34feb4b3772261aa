/*
 * Carries an export's pictures through two threads, one bringing them into the encoder's format
 * and one encoding them, while an optional third mixes and encodes the sound. Pictures pass
 * through two bounded queues, so a slow step holds back the one before it. One mutex guards the
 * queues, flags and time totals, and one condition variable wakes whoever waits; conversion,
 * encoding and mixing run outside the lock. A normal finish lets everything handed over run
 * through, a quick ending drops the queued pictures, and a failure in one thread makes the others
 * stop at their next check.
 */
#include "workers/ExportEncodeStage.h"

#include "workers/Encoder.h"
#include "workers/ExportAudioMix.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nanosecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

} // namespace

// Both depths are raised to at least 1: a queue of depth 0 would never have room, and whoever
// fills it would wait until the stage closes or fails.
ExportEncodeStage::ExportEncodeStage(Encoder &target, ExportAudioMix *mix, ExportFrameRate frameRate, int samples,
                                     int w, int h, int queued, int encoderQueued, ExportPace *stagePace)
    : encoder(target)
    , audio(mix)
    , rate(frameRate)
    , sampleRate(samples)
    , width(w)
    , height(h)
    , frameBytes(size_t(w) * size_t(h) * 4)
    , depth(size_t(std::max(1, queued)))
    , encoderDepth(size_t(std::max(1, encoderQueued)))
    , pace(stagePace)
{
    // Each thread's end closes its last stretch of work for the pace.
    converter = std::thread([this] {
        convertLoop();
        note(ExportPace::Convert, ExportPace::WaitingInput);
    });
    encoderThread = std::thread([this] {
        encodeLoop();
        note(ExportPace::Encode, ExportPace::WaitingInput);
    });
    if (audio)
        soundThread = std::thread([this] { soundLoop(); });
}

ExportEncodeStage::~ExportEncodeStage()
{
    // A std::thread destroyed while still joinable terminates the program, so the threads are
    // joined here. After an earlier finish this does no harm, as each join checks joinable first.
    finish();
}

std::vector<std::uint8_t> ExportEncodeStage::takeBuffer()
{
    std::vector<std::uint8_t> buffer;
    {
        std::lock_guard lock(mutex);
        if (!spareBuffers.empty()) {
            buffer = std::move(spareBuffers.back());
            spareBuffers.pop_back();
        }
    }
    // A reused buffer still holds an older picture, and only bytes added by the resize are zeroed,
    // so the caller has to write the whole picture.
    buffer.resize(frameBytes);
    return buffer;
}

bool ExportEncodeStage::push(std::vector<std::uint8_t> picture, std::int64_t frame, Rows rows)
{
    // Each push fills one of pixels, planes and mix, and convertLoop picks its path by which one
    // is set. An empty one passes through without a picture: encodeLoop encodes nothing for it,
    // yet the frame still counts for the sound.
    return handOver(Composed{std::move(picture), nullptr, {}, frame, rows});
}

bool ExportEncodeStage::push(SharedVideoFrame planes, std::int64_t frame)
{
    return handOver(Composed{{}, std::move(planes), {}, frame, Rows::TopFirst});
}

bool ExportEncodeStage::push(std::vector<std::pair<SharedVideoFrame, float>> mix, std::int64_t frame)
{
    return handOver(Composed{{}, nullptr, std::move(mix), frame, Rows::TopFirst});
}

bool ExportEncodeStage::handOver(Composed job)
{
    // Started before the lock is taken, so waitTime includes waiting for the mutex as well as for
    // room.
    const auto start = Clock::now();
    std::unique_lock lock(mutex);
    const auto room = [this] { return composed.size() < depth || failed || closing; };
    if (!room()) {
        note(ExportPace::Compose, ExportPace::WaitingRoom);
        changed.wait(lock, room);
        note(ExportPace::Compose, ExportPace::Working);
    }
    waitTime += nanosecondsSince(start);
    if (failed || closing)
        return false;
    // One past the highest frame so far: after frame 9 it is 10. soundLoop uses it as the limit of
    // the sound that is due.
    handedOver = std::max(handedOver, job.frame + 1);
    composed.push_back(std::move(job));
    changed.notify_all();
    return true;
}

void ExportEncodeStage::mixSoundAhead(std::int64_t frames, std::int64_t lead)
{
    std::lock_guard lock(mutex);
    soundFrames = frames;
    soundLead = std::max<std::int64_t>(0, lead);
    changed.notify_all();
}

std::int64_t ExportEncodeStage::framesWithSound() const
{
    std::lock_guard lock(mutex);
    return soundDone;
}

bool ExportEncodeStage::finish()
{
    {
        std::lock_guard lock(mutex);
        // Closing refuses new pictures but drops none: convertLoop first empties its queue and
        // sets conversionDone, then encodeLoop empties the other and ends.
        closing = true;
        changed.notify_all();
    }
    if (converter.joinable())
        converter.join();
    if (encoderThread.joinable())
        encoderThread.join();
    return finishSound();
}

void ExportEncodeStage::endQuickly()
{
    // Joins no thread, so it returns without waiting for a picture that is being converted or
    // encoded. The sound still runs up to the last frame handed over.
    std::lock_guard lock(mutex);
    closing = true;
    endingQuickly = true;
    composed.clear();
    converted.clear();
    changed.notify_all();
}

// Waits for the sound alone, leaving the picture threads to themselves. Closing or a failure must
// come first, as soundLoop does not end otherwise and the join would block.
bool ExportEncodeStage::finishSound()
{
    if (soundThread.joinable())
        soundThread.join();
    std::lock_guard lock(mutex);
    return !failed;
}

// Call with the mutex held: it changes the queues and the flag that the waiting threads test.
void ExportEncodeStage::fail(const char *what, std::int64_t frame)
{
    std::cerr << "[Exporter] Failed to " << what << " frame " << frame << std::endl;
    failed = true;
    composed.clear();
    converted.clear();
    changed.notify_all();
}

void ExportEncodeStage::note(ExportPace::Stage stage, ExportPace::State state)
{
    if (pace)
        pace->enter(stage, state);
}

void ExportEncodeStage::convertLoop()
{
    for (;;) {
        Composed job;
        ff::Frame picture;
        {
            std::unique_lock lock(mutex);
            const auto input = [this] { return !composed.empty() || closing || failed; };
            if (!input()) {
                note(ExportPace::Convert, ExportPace::WaitingInput);
                changed.wait(lock, input);
                note(ExportPace::Convert, ExportPace::Working);
            }
            if (failed || composed.empty()) {
                conversionDone = true; // closing, and everything handed over is converted
                changed.notify_all();
                return;
            }
            job = std::move(composed.front());
            composed.pop_front();
            changed.notify_all(); // room for the next picture
            if ((!job.pixels.empty() || !job.mix.empty()) && !sparePictures.empty()) {
                picture = std::move(sparePictures.back());
                sparePictures.pop_back();
            }
        }
        const auto start = Clock::now();
        bool ok = true;
        bool own = true; // a picture of the stage's, used again once encoded
        if (job.planes) {
            // Encoded as they are: the decoder's buffer goes back once the encoder has read it.
            picture = encoder.pictureOf(job.planes);
            ok = picture != nullptr;
            // This picture refers to the decoder's planes. Kept as a spare, it would later be
            // written into by a conversion, so it is not reused.
            own = false;
        } else if (!job.mix.empty()) {
            if (!picture)
                picture = encoder.newPicture();
            ok = picture && encoder.mixPictures(job.mix, picture.get());
            job.mix.clear(); // and theirs
        } else if (!job.pixels.empty()) {
            if (!picture)
                picture = encoder.newPicture();
            const std::ptrdiff_t stride = std::ptrdiff_t(width) * 4;
            const bool upwards = job.rows == Rows::BottomFirst;
            // Rows stored bottom first are read from the last one with a negative stride. At 1920
            // x 1080 the stride is 7680 bytes, and reading starts at byte 7680 * 1079 = 8286720.
            const std::uint8_t *top = job.pixels.data() + (upwards ? stride * (height - 1) : 0);
            ok = picture && encoder.convertPicture(top, int(upwards ? -stride : stride), picture.get());
        }
        const std::int64_t spent = nanosecondsSince(start);
        std::unique_lock lock(mutex);
        convertTime += spent;
        if (!ok) {
            fail("convert", job.frame);
            conversionDone = true;
            return;
        }
        if (!job.pixels.empty())
            spareBuffers.push_back(std::move(job.pixels));
        // Closing does not end this wait: on a normal finish the picture in hand must still be
        // queued, and encodeLoop goes on making room.
        const auto room = [this] { return converted.size() < encoderDepth || failed || endingQuickly; };
        if (!room()) {
            note(ExportPace::Convert, ExportPace::WaitingRoom);
            changed.wait(lock, room);
            note(ExportPace::Convert, ExportPace::Working);
        }
        if (failed || endingQuickly) {
            conversionDone = true;
            changed.notify_all();
            return;
        }
        converted.push_back(Converted{std::move(picture), job.frame, own});
        changed.notify_all();
    }
}

void ExportEncodeStage::encodeLoop()
{
    std::int64_t expected = 0; // the frame encoded next
    for (;;) {
        Converted job;
        {
            std::unique_lock lock(mutex);
            const auto input = [this] { return !converted.empty() || conversionDone || failed || endingQuickly; };
            if (!input()) {
                if (pace)
                    pace->encoderStarves(expected);
                changed.wait(lock, input);
                note(ExportPace::Encode, ExportPace::Working);
            }
            if (failed || endingQuickly || converted.empty())
                return; // everything converted is encoded, or what was not is dropped
            job = std::move(converted.front());
            converted.pop_front();
            changed.notify_all(); // room for the next converted picture
            expected = job.frame + 1;
        }
        const auto start = Clock::now();
        // Runs without the lock, so pictures can be handed over and converted meanwhile. A job
        // without a picture counts as encoded.
        const bool ok = !job.picture || encoder.encodePicture(job.picture.get(), job.frame);
        const std::int64_t spent = nanosecondsSince(start);
        std::lock_guard lock(mutex);
        encodeTime += spent;
        if (!ok) {
            fail("encode", job.frame);
            return;
        }
        if (job.picture && job.own)
            sparePictures.push_back(std::move(job.picture));
    }
}

void ExportEncodeStage::soundLoop()
{
    std::int64_t next = 0; // the frame whose sound is mixed next
    for (;;) {
        std::int64_t until = 0;
        {
            std::unique_lock lock(mutex);
            // While frames come, the sound may go ahead of them; once they
            // stop, it ends with the last handed over, or where it got to.
            const auto due = [&] {
                // With 10 frames handed over, a lead of 30 and 25 sound frames in all, the sound
                // may run to min(25, 40) = 25. On closing the limit falls back to 10, and a mix
                // already past it just ends.
                return closing ? handedOver : std::max(handedOver, std::min(soundFrames, handedOver + soundLead));
            };
            changed.wait(lock, [&] { return due() > next || closing || failed; });
            if (failed || due() <= next)
                return; // closing, and the sound of every frame handed over is encoded
            until = due();
        }
        const auto start = Clock::now();
        bool ok = true;
        // An exception leaving a thread's function would terminate the program, so it becomes a
        // failure of the stage.
        try {
            // Frame by frame, as the frames came, so the sound is the same however they are grouped.
            for (; next < until; ++next) {
                // The end of frame next is the start of the one after it, so neighbouring slices
                // meet with no sample left out or mixed twice.
                if (!audio->mixUntil(rate.samplesBefore(next + 1, sampleRate), encoder)) {
                    ok = false; // a medium did not answer
                    break;
                }
            }
        } catch (const std::exception &e) {
            std::cerr << "[Exporter] " << e.what() << std::endl;
            ok = false;
        }
        const std::int64_t spent = nanosecondsSince(start);
        std::lock_guard lock(mutex);
        soundTime += spent;
        // Updated once per group of frames. After a failure next is still the frame that failed,
        // so only the frames before it count as having sound.
        soundDone = next;
        if (!ok) {
            fail("mix the sound of", next);
            return;
        }
    }
}
