/*
 * Decodes the first audio stream of a file into interleaved float samples and hands out ranges by
 * sample position. open sets up demuxer, decoder and resampler; readSamples then serves from one
 * growing buffer, calling reposition when the range lies too far away and decodeMore until it is
 * covered. The buffer's live part begins at head, and its first frame stands at position
 * bufferStartSample, which every step must keep true. There is no lock here, so calls on one
 * reader must not overlap.
 */
#include "engine/ClipAudioReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <chrono>
#include <cstdlib>

std::int64_t secondsToSamples(double seconds)
{
    // Half a sample is added because the cast cuts off: a product a hair below 1600, as 1/30 s may
    // give, still becomes 1600. This rounds to the nearest sample for times from zero up.
    return std::int64_t(seconds * 48000.0 + 0.5);
}

ClipAudioReader::ClipAudioReader() = default;

ClipAudioReader::~ClipAudioReader()
{
    close();
}

// Returns to the unopened state, in which readSamples gives silence. A bufferStartSample of -1
// means no position yet and makes the first read after opening seek.
void ClipAudioReader::close()
{
    resampler.reset();
    codecContext.reset();
    formatContext.reset();
    audioStreamIndex = -1;
    bufferStartSample = -1;
    lastRepositionTarget = -1;
    resyncPending = false;
    samples.clear();
    head = 0;
}

bool ClipAudioReader::open(const QString &path)
{
    close();
    formatContext = ff::openInput(path);
    if (!formatContext)
        return false;
    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
        const AVStream *s = formatContext->streams[i];
        // The first match is final: if it has no usable decoder, open fails and later audio
        // streams are not tried.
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

    AVChannelLayout inLayout;
    if (codecContext->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, codecContext->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &codecContext->ch_layout);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels);
    SwrContext *swr = nullptr;
    const int made = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, sampleRate, &inLayout,
                                         codecContext->sample_fmt, codecContext->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    // Ownership is taken before the checks, so close frees the resampler when its setup fails.
    resampler.reset(swr);
    if (made < 0 || swr_init(swr) < 0) {
        close();
        return false;
    }
    // The container's start time is in microseconds: 1.4 s is 1400000 and becomes 67200 samples.
    // decodeMore subtracts it and reposition adds it back, so callers always count from 0.
    startSamples = formatContext->start_time != AV_NOPTS_VALUE
                       ? av_rescale(formatContext->start_time, sampleRate, AV_TIME_BASE)
                       : 0;
    frame = ff::makeFrame();
    packet = ff::makePacket();
    return true;
}

// Reads packets until one yields samples, and appends those to the buffer. Returns false at the
// end of the file, on a read error, or after 150 packets without sound; packets of other streams
// count towards that number.
bool ClipAudioReader::decodeMore()
{
    if (!codecContext)
        return false;
    const AVStream *stream = formatContext->streams[audioStreamIndex];
    for (int packets = 0; packets < 150; ++packets) {
        if (av_read_frame(formatContext.get(), packet.get()) < 0)
            return false;
        bool appended = false;
        if (packet->stream_index == audioStreamIndex && avcodec_send_packet(codecContext.get(), packet.get()) >= 0) {
            // One packet can yield several frames, and the decoder may refuse the next packet
            // until all of them are taken.
            while (avcodec_receive_frame(codecContext.get(), frame.get()) >= 0) {
                if (resyncPending) {
                    if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                        // Positions count from the file's start, like every other reader's
                        // times; exact rational arithmetic keeps sample-exact files exact.
                        const std::int64_t p = av_rescale_q(frame->best_effort_timestamp, stream->time_base,
                                                            AVRational{1, sampleRate})
                                               - startSamples;
                        // Replaces the assumed position with the frame's own: after a seek to
                        // 96000 that lands at 95232, the buffer starts at 95232. A negative time,
                        // or one 300 s or more away, is not believed and the seek target stands.
                        if (p >= 0 && std::llabs(p - bufferStartSample) < 300LL * sampleRate)
                            bufferStartSample = p;
                    }
                    // Only the first frame after a seek sets the position; later ones follow by
                    // sample count, even if that first frame had no timestamp.
                    resyncPending = false;
                }
                const int inRate = frame->sample_rate > 0 ? frame->sample_rate : codecContext->sample_rate;
                // An upper bound for the output, rounded up and including what the resampler still
                // holds: 1024 samples at 44100 Hz with no delay need room for 1115.
                const int capacity = int(av_rescale_rnd(swr_get_delay(resampler.get(), inRate) + frame->nb_samples,
                                                        sampleRate, inRate, AV_ROUND_UP));
                if (capacity > 0) {
                    // Converted straight into the buffer's zero-filled tail.
                    const size_t end = samples.size();
                    samples.resize(end + size_t(capacity) * channels, 0.0f);
                    uint8_t *dst = reinterpret_cast<uint8_t *>(samples.data() + end);
                    const int n = swr_convert(resampler.get(), &dst, capacity,
                                              const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
                    // Cut back to what was really converted, nothing on an error. Leftover zeros
                    // would push all later samples off their positions.
                    samples.resize(end + size_t(std::max(n, 0)) * channels);
                    appended = appended || n > 0;
                }
                av_frame_unref(frame.get());
            }
        }
        av_packet_unref(packet.get());
        if (appended)
            return true;
    }
    return false;
}

void ClipAudioReader::reposition(std::int64_t target)
{
    const AVStream *stream = formatContext->streams[audioStreamIndex];
    const std::int64_t stamp = av_rescale_q(target + startSamples, AVRational{1, sampleRate}, stream->time_base);
    // Prefers a seek point at or before the target, and otherwise accepts any. If both fail,
    // decoding goes on from where it was, and the next timestamp can still correct the position.
    if (av_seek_frame(formatContext.get(), audioStreamIndex, stamp, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(formatContext.get(), audioStreamIndex, stamp, AVSEEK_FLAG_ANY);
    // Without the flush, frames from the old position would come out first and be taken for the
    // new one.
    avcodec_flush_buffers(codecContext.get());
    swr_init(resampler.get()); // drop what the resampler still holds from before
    samples.clear();
    head = 0;
    // Provisional: decodeMore corrects it from the first decoded timestamp.
    bufferStartSample = target;
    lastRepositionTarget = target;
    resyncPending = true;
}

// Returns b frames starting at position a. The result has that length whatever happens, with zeros
// wherever the file gave nothing.
std::vector<float> ClipAudioReader::readSamples(std::int64_t a, int b)
{
    std::vector<float> result(size_t(std::max(b, 0)) * channels, 0.0f);
    if (!codecContext || b <= 0)
        return result;

    const std::int64_t c = bufferStartSample;
    // A backward read whose last reposition already began at or before it
    // would only land in the same place again: a file that seeks imprecisely
    // would replay the same block for ever.
    const bool backward = c != -1 && a < c && !(lastRepositionTarget != -1 && lastRepositionTarget <= a);
    // A short step forward is decoded through rather than sought: with the buffer ending at
    // 480000, a range ending by 576000 needs no seek.
    if (c == -1 || backward || a + b > c + buffered() + 2LL * sampleRate) {
        // A forward jump seeks to a itself. A first read beyond one second starts half a second
        // early, so a seek landing slightly late still covers a. A backward read starts 120000
        // frames (2.5 s) early, so further backward steps find their samples in the buffer.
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
        if (std::chrono::steady_clock::now() - began >= std::chrono::milliseconds(51))
            break;
    }

    const std::int64_t maxFrames = 5LL * sampleRate;
    if (buffered() > maxFrames) {
        // Keeps about 5 s but never drops anything from a onwards. With the buffer starting at 0,
        // 304096 frames held and a = 300000, 64096 go and 235904 remain before a.
        const std::int64_t drop = std::min(buffered() - maxFrames, a - bufferStartSample);
        if (drop > 0) {
            dropFront(drop);
            bufferStartSample += drop;
            lastRepositionTarget = -1; // a read before the buffer needs a seek again
        }
    }

    // The buffer may start after the wanted position (a re-anchored seek that
    // landed late): its samples go where they belong, with silence before.
    const std::int64_t start = bufferStartSample;
    // At most one of skip and lead is above zero. With the buffer starting at 1000 and a = 600,
    // lead is 400: the first 400 frames stay silent and at most b - 400 are copied.
    const std::int64_t skip = std::max<std::int64_t>(0, a - start);
    const std::int64_t lead = std::max<std::int64_t>(0, start - a);
    const std::int64_t count = std::min(buffered() - skip, std::int64_t(b) - lead);
    // Not positive when the buffer misses the range altogether; the result is then all silence.
    if (count > 0)
        std::copy(samples.begin() + std::ptrdiff_t(head + skip * channels),
                  samples.begin() + std::ptrdiff_t(head + (skip + count) * channels), result.begin() + lead * channels);
    return result;
}

// Moves head instead of the samples, and shifts them only once more than half of the vector is
// dead, so long playback does not copy the whole buffer at each trim. The caller must advance
// bufferStartSample by the same number of frames.
void ClipAudioReader::dropFront(std::int64_t frames)
{
    head += size_t(frames) * channels;
    if (head * 2 > samples.size()) {
        samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(head));
        head = 0;
    }
}
