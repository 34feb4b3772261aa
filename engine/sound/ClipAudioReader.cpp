#include "engine/sound/ClipAudioReader.h"


extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>

std::int64_t secondsToSamples(double seconds)
{
    return std::int64_t(seconds * 48000.0 + 0.5);
}

ClipAudioReader::ClipAudioReader(std::chrono::milliseconds answerLimit)
    : interrupt(answerLimit)
{
}

ClipAudioReader::~ClipAudioReader()
{
    close();
    setReadCancel(nullptr);
}

void ClipAudioReader::setReadCancel(const ff::Interrupt *cancel)
{
    interrupt.setParent(cancel);
}

void ClipAudioReader::close()
{
    resampler.reset();
    codecContext.reset();
    formatContext.reset();
    audioStreamIndex = -1;
    bufferStartSample = -1;
    lastRepositionTarget = -1;
    dropBefore = -1;
    resyncPending = false;
    inputToSkip = 0;
    atFileStart = false;
    drained = false;
    samples.clear();
}

bool ClipAudioReader::open(const QString &path)
{
    close();
    // A new medium starts with no stall seen; a cancelled job stays
    // cancelled through the parent.
    interrupt.reset();
    filePath = path;
    formatContext = ff::openInput(path, ff::StreamKind::Any, &interrupt);
    if (!formatContext)
        return false;
    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
        const AVStream *s = formatContext->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            audioStreamIndex = int(i);
            break;
        }
    }
    const AVStream *stream = audioStreamIndex >= 0 ? formatContext->streams[audioStreamIndex] : nullptr;
    const AVCodec *codec = stream ? avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
    if (codec)
        codecContext.reset(avcodec_alloc_context3(codec));
    if (codecContext)
        codecContext->pkt_timebase = stream->time_base;
    if (!codecContext || avcodec_parameters_to_context(codecContext.get(), stream->codecpar) < 0
        || avcodec_open2(codecContext.get(), codec, nullptr) < 0) {
        close();
        return false;
    }

    resampler = ff::makeFloatResampler(codecContext.get(), channels, sampleRate);
    resamplerRate = codecContext->sample_rate;
    if (!resampler) {
        close();
        return false;
    }
    fileStart = ff::startStamp(formatContext.get());
    // A fifth of a second, plus what the codec asks for after a seek.
    preRollSamples = sampleRate / 5;
    if (stream->codecpar->seek_preroll > 0 && codecContext->sample_rate > 0)
        preRollSamples += av_rescale(stream->codecpar->seek_preroll, sampleRate, codecContext->sample_rate);
    frame = ff::makeFrame();
    packet = ff::makePacket();
    atFileStart = true;
    return true;
}

bool ClipAudioReader::decodeMore()
{
    if (!codecContext || drained || readsEnded())
        return false;
    for (int packets = 0; packets < 150; ++packets) {
        atFileStart = false;
        if (av_read_frame(formatContext.get(), packet.get()) < 0) {
            if (readsEnded())
                return false; // not the end: what was not read stays silent
            // The end: what the decoder and the resampler still hold comes out.
            drained = true;
            avcodec_send_packet(codecContext.get(), nullptr);
            const bool appended = takeFrames();
            return convert(nullptr, 0, resamplerRate) || appended;
        }
        bool appended = false;
        if (packet->stream_index == audioStreamIndex && avcodec_send_packet(codecContext.get(), packet.get()) >= 0)
            appended = takeFrames();
        av_packet_unref(packet.get());
        if (appended)
            return true;
    }
    return false;
}

// Converts every frame the decoder has ready; true when samples were kept.
bool ClipAudioReader::takeFrames()
{
    bool appended = false;
    while (avcodec_receive_frame(codecContext.get(), frame.get()) >= 0) {
        if (frame->sample_rate <= 0)
            frame->sample_rate = codecContext->sample_rate;
        const int inRate = frame->sample_rate;
        if (!ff::takesFrame(resampler.get(), frame.get()) && !follow()) {
            av_frame_unref(frame.get());
            continue;
        }
        if (resyncPending) {
            resync(inRate);
            resyncPending = false;
        }
        const int skip = int(std::min<std::int64_t>(inputToSkip, frame->nb_samples));
        inputToSkip -= skip;
        if (skip == 0) {
            appended = convert(const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples, inRate)
                       || appended;
        } else if (skip < frame->nb_samples) {
            const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
            const int planes = planar ? frame->ch_layout.nb_channels : 1;
            const int stride = av_get_bytes_per_sample(AVSampleFormat(frame->format))
                               * (planar ? 1 : frame->ch_layout.nb_channels);
            std::vector<const uint8_t *> from(size_t(std::max(planes, 1)));
            for (int i = 0; i < planes; ++i)
                from[size_t(i)] = frame->extended_data[i] + std::ptrdiff_t(skip) * stride;
            appended = convert(from.data(), frame->nb_samples - skip, inRate) || appended;
        }
        av_frame_unref(frame.get());
    }
    return appended;
}

// The stream changed its rate, channel layout or sample format (recordings
// joined, a broadcast's programme changing): what the resampler still holds
// of the sound before comes out first, then a resampler for the frame just
// decoded takes what follows, so the sound goes on at its own speed with
// nothing left out or heard twice. False when none can be made for it.
bool ClipAudioReader::follow()
{
    convert(nullptr, 0, resamplerRate);
    ff::Swr next = ff::makeFloatResampler(frame.get(), channels, sampleRate);
    if (!next)
        return false;
    resampler = std::move(next);
    resamplerRate = frame->sample_rate;
    return true;
}

// Anchors the buffer at the time of the first frame decoded after a
// reposition. Output sample k lies at input sample k x inRate / 48000 from the
// file's start, so when the rates differ the input is first skipped to a
// sample where both grids meet: the resampler then works in the same phase as
// in a read from the start, and its output matches that read once settled.
void ClipAudioReader::resync(int inRate)
{
    if (frame->best_effort_timestamp == AV_NOPTS_VALUE || inRate <= 0)
        return;
    const AVStream *stream = formatContext->streams[audioStreamIndex];
    const std::int64_t input = av_rescale_q(frame->best_effort_timestamp, stream->time_base, AVRational{1, inRate})
                               - av_rescale(fileStart, inRate, AV_TIME_BASE);
    // Sound stamped before the file's start (an encoder's priming) is left
    // out: the buffer starts at the file's start, on every rate's grid.
    if (input < 0) {
        bufferStartSample = 0;
        inputToSkip = -input;
        return;
    }
    const std::int64_t common = std::gcd(inRate, sampleRate);
    const std::int64_t inputStep = inRate / common;
    const std::int64_t skip = (inputStep - input % inputStep) % inputStep;
    // Positions count from the file's start, like every other reader's times.
    const std::int64_t p = (input + skip) / inputStep * (sampleRate / common);
    if (std::llabs(p - bufferStartSample) >= 300LL * sampleRate)
        return;
    bufferStartSample = p;
    inputToSkip = skip;
}

// Resamples `count` input frames (none: drains the resampler) onto the end of
// the buffer, then drops what lies before `dropBefore`; true when samples
// remain appended.
bool ClipAudioReader::convert(const uint8_t **input, int count, int inRate)
{
    const int capacity =
        int(av_rescale_rnd(swr_get_delay(resampler.get(), inRate) + count, sampleRate, inRate, AV_ROUND_UP));
    if (capacity <= 0)
        return false;
    // Converted straight into the buffer's room.
    uint8_t *dst = reinterpret_cast<uint8_t *>(samples.room(capacity));
    const int n = swr_convert(resampler.get(), &dst, capacity, input, count);
    samples.commit(std::max(n, 0));
    if (n <= 0)
        return false;
    const std::int64_t before = bufferStartSample + buffered() - n; // position of the first new frame
    if (dropBefore > bufferStartSample) {
        const std::int64_t drop = std::min(buffered(), dropBefore - bufferStartSample);
        samples.dropFront(drop);
        bufferStartSample += drop;
    }
    return bufferStartSample + buffered() > std::max(before, bufferStartSample);
}

void ClipAudioReader::reposition(std::int64_t target)
{
    // The decoder settles only after some packets (overlapping transforms,
    // bit reservoirs), so decoding starts a little before the target and what
    // comes before it is dropped. Near the start it starts at the file's first
    // packet, as a sequential read does: MP4 stamps AAC's priming packet
    // before time 0, and a seek to 0 would pass it by.
    const AVStream *stream = formatContext->streams[audioStreamIndex];
    const std::int64_t from = target - preRollSamples;
    // A medium that no longer answers is not asked to seek (a pipe would be
    // read forwards): the buffer is only emptied.
    if (from <= 0) {
        if (!atFileStart && !readsEnded())
            atFileStart = ff::rewind(formatContext, filePath, ff::StreamKind::Any, &interrupt, audioStreamIndex);
        bufferStartSample = 0;
    } else {
        const std::int64_t stamp = av_rescale_q(from, AVRational{1, sampleRate}, stream->time_base)
                                   + av_rescale_q(fileStart, AV_TIME_BASE_Q, stream->time_base);
        if (!readsEnded() && av_seek_frame(formatContext.get(), audioStreamIndex, stamp, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(formatContext.get(), audioStreamIndex, stamp, AVSEEK_FLAG_ANY);
        atFileStart = false;
        bufferStartSample = from;
    }
    avcodec_flush_buffers(codecContext.get());
    swr_init(resampler.get()); // drop what the resampler still holds from before
    samples.clear();
    dropBefore = target;
    lastRepositionTarget = target;
    resyncPending = true;
    inputToSkip = 0;
    drained = false;
}

std::vector<float> ClipAudioReader::readSamples(std::int64_t a, int b)
{
    const size_t wanted = size_t(std::max(b, 0)) * channels;
    if (!codecContext || b <= 0)
        return std::vector<float>(wanted, 0.0f);

    const std::int64_t c = bufferStartSample;
    // A backward read whose last reposition already began at or before it
    // would only land in the same place again: a file that seeks imprecisely
    // would replay the same block for ever.
    const bool backward = c != -1 && a < c && !(lastRepositionTarget != -1 && lastRepositionTarget <= a);
    if (c == -1 || backward || a + b > c + buffered() + 2LL * sampleRate) {
        std::int64_t target = a;
        if (c == -1)
            target = a > sampleRate ? std::max<std::int64_t>(0, a - sampleRate / 2) : a;
        else if (a < c)
            target = std::max<std::int64_t>(0, a - 120000);
        reposition(target);
    }

    const auto began = std::chrono::steady_clock::now();
    while (bufferStartSample + buffered() < a + b) {
        if (!decodeMore())
            break;
        if (decodeBudget.count() >= 0 && std::chrono::steady_clock::now() - began >= decodeBudget)
            break;
    }

    if (buffered() > keptFrames) {
        const std::int64_t drop = std::min(buffered() - keptFrames, a - bufferStartSample);
        if (drop > 0) {
            samples.dropFront(drop);
            bufferStartSample += drop;
            lastRepositionTarget = -1; // a read before the buffer needs a seek again
        }
    }

    // The buffer may start after the wanted position (a re-anchored seek that
    // landed late): its samples go where they belong, with silence before.
    const std::int64_t start = bufferStartSample;
    const std::int64_t skip = std::max<std::int64_t>(0, a - start);
    const std::int64_t lead = std::max<std::int64_t>(0, start - a);
    const std::int64_t count = std::min(buffered() - skip, std::int64_t(b) - lead);
    std::vector<float> result;
    result.reserve(wanted);
    result.resize(size_t(std::min<std::int64_t>(lead, b)) * channels, 0.0f);
    if (count > 0)
        samples.appendTo(result, skip, count);
    result.resize(wanted, 0.0f);
    return result;
}
