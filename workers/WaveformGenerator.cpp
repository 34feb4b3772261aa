/*
 * Decodes a file's audio stream and reduces it to peak bytes. A job enters through
 * requestWaveform, is run by work on the worker thread and leaves through deliver as a signal. In
 * between, computePeaks reads packet by packet and hands decoded frames to addFrame, which picks
 * the sample type and feeds one PeakWindow. That window lives for the whole file, because frame
 * borders needn't fall on window borders.
 */
#include "workers/WaveformGenerator.h"

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

// The running peak of the current window, carried from frame to frame.
class PeakWindow
{
public:
    explicit PeakWindow(int samplesPerPeak) : samplesPerPeak(samplesPerPeak) {}

    void add(float magnitude)
    {
        peak = std::max(peak, magnitude);
        // A peak is stored only when its window is full, so samples left over at the end of the
        // file give no byte.
        if (++count == samplesPerPeak) {
            // Capping at 1.0 comes before the narrowing, since float samples may exceed full scale
            // and would wrap in a byte. A peak of 0.5 gives 127.5, stored as 127.
            peaks.push_back(std::uint8_t(int(std::min(1.0, double(peak)) * 255.0)));
            peak = 0.0f;
            count = 0;
        }
    }

    std::vector<std::uint8_t> peaks;

private:
    const int samplesPerPeak;
    float peak = 0.0f;
    int count = 0;
};

template<typename Sample>
float magnitude(Sample s)
{
    // Integer samples are widened to int first, so -32768 has a positive counterpart and maps to
    // exactly 1.0.
    if constexpr (std::is_same_v<Sample, float>)
        return std::abs(s);
    else
        return float(std::abs(int(s))) / 32768.0f;
}

// Planar: the larger of the first two channels. Packed: the first channel.
template<typename Sample>
void addFrame(const AVFrame *frame, bool planar, PeakWindow &window)
{
    const int channels = std::max(1, frame->ch_layout.nb_channels);
    const auto *first = reinterpret_cast<const Sample *>(frame->extended_data[0]);
    if (planar) {
        // Mono sound falls back to the first plane, so the maximum below compares a sample with
        // itself.
        const auto *second = channels >= 2 && frame->extended_data[1]
                                 ? reinterpret_cast<const Sample *>(frame->extended_data[1])
                                 : first;
        for (int m = 0; m < frame->nb_samples; ++m)
            window.add(std::max(magnitude(first[m]), magnitude(second[m])));
    } else {
        // Packed samples interleave their channels, so the step is the channel count: in stereo,
        // indices 0, 2, 4 and so on.
        for (int m = 0; m < frame->nb_samples; ++m)
            window.add(magnitude(first[size_t(m) * size_t(channels)]));
    }
}

void addFrame(const AVFrame *frame, PeakWindow &window)
{
    switch (frame->format) {
    case AV_SAMPLE_FMT_FLT: addFrame<float>(frame, false, window); break;
    case AV_SAMPLE_FMT_FLTP: addFrame<float>(frame, true, window); break;
    case AV_SAMPLE_FMT_S16: addFrame<std::int16_t>(frame, false, window); break;
    case AV_SAMPLE_FMT_S16P: addFrame<std::int16_t>(frame, true, window); break;
    default: break; // other formats add nothing, not even to the window count
    }
}

} // namespace

WaveformGenerator::WaveformGenerator(QObject *parent, std::chrono::milliseconds answerLimit)
    : QueueWorker(parent, answerLimit)
{
    // Set before the thread starts, so the worker thread can't run with the old value.
    countsInView = true;
    startWorker();
}

WaveformGenerator::~WaveformGenerator()
{
    stopWorker();
}

void WaveformGenerator::requestWaveform(int mediaId, const QString &path, int generation)
{
    enqueue({mediaId, path, generation});
}

std::vector<std::uint8_t> WaveformGenerator::computePeaks(const QString &path, ff::Interrupt *interrupt)
{
    ff::Interrupt own;
    ff::Interrupt &reads = interrupt ? *interrupt : own;
    const ff::FormatContext format = ff::openInput(path, ff::StreamKind::Any, &reads);
    if (!format)
        return {};
    const int index = ff::findAudioStream(format.get());
    const ff::CodecContext codec = index >= 0 ? ff::openDecoder(format->streams[index]) : nullptr;
    if (!codec)
        return {};

    // At 44100 Hz a window holds 441 samples. The lower bound of 1 matters for rates under 100 or
    // unset, as a window of 0 would never match the count.
    PeakWindow window(std::max(1, codec->sample_rate / 100));
    const ff::Packet packet = ff::makePacket();
    const ff::Frame frame = ff::makeFrame();
    while (!jobCancelled() && av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0) {
            // One packet may yield several frames or none, so the decoder is drained until it has
            // no more to give.
            while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
                addFrame(frame.get(), window);
                av_frame_unref(frame.get());
            }
        }
        // Packets of other streams are released too, since av_read_frame hands over a new
        // reference each time.
        av_packet_unref(packet.get());
        letOthersFirst();
    }
    // A stall drops the peaks gathered so far, whereas a cancelled job falls through and returns
    // them.
    if (reads.stalled())
        return {};
    return std::move(window.peaks);
}

std::vector<std::uint8_t> WaveformGenerator::work(const MediaRequest &request)
{
    return computePeaks(request.path, &jobInterrupt());
}

void WaveformGenerator::deliver(const MediaRequest &request, std::vector<std::uint8_t> data)
{
    if (!data.empty())
        emit waveformReady(request.mediaId, data, request.generation);
}
