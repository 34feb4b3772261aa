/*
 * Decodes a media file's audio into mono samples at one fixed rate and measures them frame by
 * frame, giving band levels, a spectrum and beat markers. Requests enter a queue; for each job
 * work() runs analyzeFile, and deliver() emits the result with the request's media id and
 * generation. Decoded blocks rarely match the frame length, so samples wait in a queue between the
 * resampler and the spectrum. A file that cannot be opened or decoded gives an empty result.
 */
#include "workers/AudioAnalyzer.h"

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"
#include "workers/AudioFeatures.h"
#include "workers/FrameSpectrum.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <cstdint>

namespace {

constexpr int analysisRate = FrameSpectrum::sampleRate;

// Mono samples waiting for analysis; analysed frames leave from the front.
class SampleQueue
{
public:
    // Hands out room for count samples at the end; commit must follow with the number really
    // written, or the unused zeros would count as audio. Dropped samples are erased only once they
    // fill more than half the buffer: with 600 of 1000 dropped, 400 are moved. Pointers from
    // front() do not survive this call.
    float *appendSpace(int count)
    {
        if (head > 0 && head * 2 > samples.size()) {
            samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(head));
            head = 0;
        }
        used = samples.size();
        samples.resize(used + size_t(count));
        return samples.data() + used;
    }
    // A negative count, as swr_convert returns on error, is taken as zero and gives back all the
    // reserved room.
    void commit(int count) { samples.resize(used + size_t(std::max(count, 0))); }

    size_t available() const { return samples.size() - head; }
    const float *front() const { return samples.data() + head; }
    void drop(size_t count) { head += count; }

private:
    std::vector<float> samples;
    size_t head = 0;
    size_t used = 0;
};

} // namespace

AudioAnalyzer::AudioAnalyzer(QObject *parent, std::chrono::milliseconds answerLimit)
    : QueueWorker(parent, answerLimit)
{
    startWorker();
}

AudioAnalyzer::~AudioAnalyzer()
{
    // Done here and not left to the base class, because work() and deliver() belong to this class
    // and must not be called once its part is destroyed.
    stopWorker();
}

void AudioAnalyzer::requestAnalysis(int mediaId, const QString &path, int generation)
{
    enqueue({mediaId, path, generation});
}

AnalysisResult AudioAnalyzer::analyzeFile(const QString &path, ff::Interrupt *interrupt)
{
    AnalysisResult result;
    ff::Interrupt own;
    ff::Interrupt &reads = interrupt ? *interrupt : own;
    const ff::FormatContext format = ff::openInput(path, ff::StreamKind::Audio, &reads);
    if (!format)
        return result;
    const int index = ff::findAudioStream(format.get());
    const ff::CodecContext codec = index >= 0 ? ff::openDecoder(format->streams[index]) : nullptr;
    if (!codec)
        return result;
    const ff::Swr resampler = ff::makeFloatResampler(codec.get(), 1, analysisRate);
    if (!resampler)
        return result;
    FrameSpectrum spectrum;
    if (!spectrum.isValid())
        return result;

    SampleQueue queue;
    auto convert = [&](const AVFrame *frame) {
        const int inRate = frame->sample_rate > 0 ? frame->sample_rate : codec->sample_rate;
        // Room for the samples still held in the resampler plus the new ones, rounded up. If the
        // input rate were twice analysisRate, 1025 pending samples would need 513 places.
        const int capacity = int(av_rescale_rnd(swr_get_delay(resampler.get(), inRate) + frame->nb_samples,
                                                analysisRate, inRate, AV_ROUND_UP));
        if (capacity <= 0)
            return;
        uint8_t *destination = reinterpret_cast<uint8_t *>(queue.appendSpace(capacity));
        queue.commit(swr_convert(resampler.get(), &destination, capacity,
                                 const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples));
        // One block may complete several frames or none. What is left over stays queued for the
        // next block.
        while (queue.available() >= size_t(FrameSpectrum::frameSize)) {
            const FrameSpectrum::Levels levels = spectrum.analyse(queue.front());
            result.eLow.push_back(levels.low);
            result.eMid.push_back(levels.mid);
            result.eHigh.push_back(levels.high);
            result.spectrum.emplace_back(levels.spectrum.begin(), levels.spectrum.end());
            queue.drop(FrameSpectrum::hop);
        }
    };

    const ff::Packet packet = ff::makePacket();
    const ff::Frame frame = ff::makeFrame();
    while (!jobCancelled() && av_read_frame(format.get(), packet.get()) >= 0) {
        // Packets of other streams, and those the decoder refuses, are passed over without ending
        // the analysis.
        if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0) {
            while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
                convert(frame.get());
                av_frame_unref(frame.get());
            }
        }
        av_packet_unref(packet.get());
        letOthersFirst();
    }
    // A stalled read ends the loop just as the end of the file does. Without this check the part
    // read so far would pass for the whole file.
    if (reads.stalled())
        return AnalysisResult();
    AudioFeatures::completeAnalysis(result);
    return result;
}

AnalysisResult AudioAnalyzer::work(const MediaRequest &request)
{
    return analyzeFile(request.path, &jobInterrupt());
}

void AudioAnalyzer::deliver(const MediaRequest &request, AnalysisResult result)
{
    emit analysisReady(request.mediaId, result.beatMarkers, result.eLow, result.eMid, result.eHigh,
                       result.spectrum, request.generation);
}
