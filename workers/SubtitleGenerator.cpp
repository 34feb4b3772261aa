/*
 * Turns a range of a media file into timed text in two stages, driven by run(). extractAudio reads
 * packets, decodes them and resamples the frames through SampleSink; transcribe feeds the samples
 * to the recogniser and has wordsFromTokens group its tokens. Both stages are static and use no
 * members: a stop reaches them through the `cancelled` callback, and they answer it with no
 * samples or with false. Segment times count from the start of the extracted audio, not of the
 * file.
 */
#include "workers/SubtitleGenerator.h"

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <whisper.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// Lets the smart pointer free the model on each way out of transcribe.
struct WhisperFreer
{
    void operator()(whisper_context *context) const { whisper_free(context); }
};
using WhisperContext = std::unique_ptr<whisper_context, WhisperFreer>;

// The recogniser talks a lot; only its errors reach standard error.
void whisperLog(ggml_log_level level, const char *text, void *)
{
    if (level == GGML_LOG_LEVEL_ERROR)
        std::fprintf(stderr, "[Whisper] %s", text);
}

// The encoder-begin callback: go on unless the job was asked to stop.
bool subtitleEncoderBeginCallback(whisper_context *, whisper_state *, void *userData)
{
    // Points at the `cancelled` argument of transcribe, which outlives the whisper_full call that
    // runs this callback.
    const auto *cancelled = static_cast<const std::function<bool()> *>(userData);
    return !(*cancelled)();
}

// Gathers resampled audio from `first` seconds on, up to `limit` samples.
class SampleSink
{
public:
    SampleSink(SwrContext *resampler, int inputRate, double first, std::size_t limit)
        : resampler(resampler), inputRate(inputRate), first(first), limit(limit)
    {
    }

    // Converts a decoded frame that starts at `time` seconds; the part before
    // `first` is dropped.
    void add(const AVFrame *frame, double time)
    {
        // A frame that ends by `first` never enters the resampler. 1024 samples at 48000 Hz last
        // about 21 ms, so with `first` at 10 s a frame at 9.97 s is dropped whole.
        if (time + double(frame->nb_samples) / inputRate <= first)
            return;
        // Counted in output samples, since the cut is made after conversion: a frame at 9.984375 s
        // with `first` at 10 s loses 0.015625 * 16000 = 250 samples.
        const std::size_t skip = time < first ? std::size_t((first - time) * SubtitleGenerator::sampleRate) : 0;
        convert(const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples, skip);
    }

    // Takes what the resampler still holds.
    void drain() { convert(nullptr, 0, 0); }

    // With a limit of 0 the sink is full from the start, so no packet is read and the result is
    // empty.
    bool full() const { return samples.size() >= limit; }

    std::vector<float> take()
    {
        // Whole frames are added, so the last one can overshoot the limit.
        if (samples.size() > limit)
            samples.resize(limit);
        return std::move(samples);
    }

    std::size_t size() const { return samples.size(); }

private:
    void convert(const uint8_t **input, int count, std::size_t skip)
    {
        // Room for what the resampler holds plus the new input, rounded up: 1024 samples at 48000
        // Hz with nothing held need 341.33, so 342.
        const int capacity = int(av_rescale_rnd(swr_get_delay(resampler, inputRate) + count,
                                                SubtitleGenerator::sampleRate, inputRate, AV_ROUND_UP));
        if (capacity <= 0)
            return;
        std::vector<float> out(static_cast<std::size_t>(capacity));
        auto *target = reinterpret_cast<uint8_t *>(out.data());
        // Null input flushes the resampler. A negative result is an error: that frame adds nothing
        // and the extraction goes on.
        const int made = swr_convert(resampler, &target, capacity, input, count);
        if (made <= 0)
            return;
        // The resampler may hold samples back and make fewer than `skip`; the minimum keeps the
        // iterator inside the output.
        const std::size_t from = std::min(skip, std::size_t(made));
        samples.insert(samples.end(), out.begin() + std::ptrdiff_t(from), out.begin() + made);
    }

    // Borrowed: extractAudio owns the resampler and declares it before the sink, so it lives
    // longer.
    SwrContext *const resampler;
    const int inputRate;
    const double first;
    const std::size_t limit;
    std::vector<float> samples;
};

} // namespace

SubtitleGenerator::SubtitleGenerator(int clipId, const QString &mediaPath, const QString &modelPath, double start,
                                     double duration, int maxChars, QObject *parent,
                                     std::chrono::milliseconds answerLimit)
    : WorkerThread(parent, answerLimit)
    , clipId(clipId)
    , mediaPath(mediaPath)
    , modelPath(modelPath)
    , rangeStart(start)
    , rangeDuration(duration)
    , maxChars(maxChars)
{
}

SubtitleGenerator::~SubtitleGenerator()
{
    // The thread has to end while the members that run() reads still exist; they are destroyed
    // before the base class's destructor runs.
    stopWorker();
}

std::vector<float> SubtitleGenerator::extractAudio(const QString &path, double start, double duration,
                                                   const std::function<bool()> &cancelled,
                                                   const std::function<void(double)> &progress,
                                                   ff::Interrupt *interrupt)
{
    // Stands in when the caller gives no interrupt. Declared before `format`, so it is still alive
    // when the file is closed.
    ff::Interrupt own;
    ff::Interrupt &reads = interrupt ? *interrupt : own;
    const ff::FormatContext format = ff::openInput(path, ff::StreamKind::Audio, &reads);
    if (!format)
        return {};
    const int index = ff::findAudioStream(format.get());
    if (index < 0)
        return {};
    ff::readOnlyStream(format.get(), index);
    const AVStream *stream = format->streams[index];
    const ff::CodecContext decoder = ff::openDecoder(stream);
    // The rate is a divisor in the sink's time arithmetic, so zero must not get through.
    if (!decoder || decoder->sample_rate <= 0)
        return {};
    const ff::Swr resampler = ff::makeFloatResampler(decoder.get(), 1, sampleRate);
    if (!resampler)
        return {};

    const double timeBase = av_q2d(stream->time_base);
    const double fileStart = ff::startTime(format.get());
    // With `start` 10 s, a file start of 1.5 s and a time base of 1/90000, the target is about
    // 1035000. The seek lands at or before it and the sink trims the surplus, which is why its
    // result can be ignored.
    if (start > 0.0)
        av_seek_frame(format.get(), index, int64_t((start + fileStart) / timeBase), AVSEEK_FLAG_BACKWARD);

    // A negative duration counts as 0; 2.5 s gives a limit of 40000 samples.
    SampleSink sink(resampler.get(), decoder->sample_rate, start,
                    std::size_t(std::max(0.0, duration) * sampleRate));
    const ff::Packet packet = ff::makePacket();
    const ff::Frame frame = ff::makeFrame();
    // One packet may yield several frames or none. The loop ends when the decoder wants more
    // input, is finished or fails, all negative results.
    auto receiveFrames = [&] {
        while (!sink.full() && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const int64_t stamp = frame->best_effort_timestamp;
            const double time = stamp == AV_NOPTS_VALUE ? 0.0 : stamp * timeBase - fileStart;
            sink.add(frame.get(), time);
            av_frame_unref(frame.get());
        }
    };

    bool ended = false;
    while (!sink.full()) {
        if (cancelled())
            return {};
        // The end of the file, a read error and an interrupted read all arrive here; the checks
        // after the loop single out the interrupted ones.
        if (av_read_frame(format.get(), packet.get()) < 0) {
            ended = true;
            break;
        }
        // A packet the decoder refuses is passed over, so one damaged packet does not end the
        // extraction.
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            receiveFrames();
        av_packet_unref(packet.get());
        if (progress && duration > 0.0)
            progress(std::min(1.0, double(sink.size()) / sampleRate / duration));
    }
    // The order matters: the null packet makes the decoder release its last frames, these go
    // through the resampler, and only then is the resampler drained. A full sink needs none of
    // this.
    if (ended) {
        // The decoder and the resampler hold the end of the file.
        avcodec_send_packet(decoder.get(), nullptr);
        receiveFrames();
        sink.drain();
    }
    // A read that gave up ended the range early.
    if (cancelled() || reads.stalled() || reads.stopped())
        return {};
    return sink.take();
}

// The tokens " Hel", "lo", "," and " you" become the words "Hello," and "you".
QList<SubtitleWord> SubtitleGenerator::wordsFromTokens(const std::vector<Token> &tokens, double segmentStart)
{
    QList<SubtitleWord> words;
    SubtitleWord current;
    for (const Token &token : tokens) {
        const bool startsWord = token.text.startsWith(QLatin1Char(' '));
        if (startsWord && !current.word.isEmpty()) {
            words.append(current);
            current = SubtitleWord();
        }
        QString text = token.text;
        // The first token opens a word even without a leading blank. A token that is only a blank
        // leaves the word empty, so the next token sets the start time again.
        if (current.word.isEmpty()) {
            current.start = token.start - segmentStart;
            if (startsWord)
                text.remove(0, 1);
        }
        current.word += text;
        current.end = token.end - segmentStart;
    }
    // No later token closes the last word, so it is added here.
    if (!current.word.isEmpty())
        words.append(current);
    return words;
}

bool SubtitleGenerator::transcribe(const std::vector<float> &samples, const QString &modelPath, int maxChars,
                                   const std::function<bool()> &cancelled, QList<SubtitleSegment> &segments)
{
    // Cleared first and filled only after the recogniser has succeeded, so a false result leaves
    // the list empty.
    segments.clear();
    // This log setting is global to the process, not tied to one context.
    whisper_log_set(whisperLog, nullptr);
    const WhisperContext context(
        whisper_init_from_file_with_params(QFile::encodeName(modelPath).constData(), whisper_context_default_params()));
    if (!context)
        return false;

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    // hardware_concurrency may return 0 when the count is unknown: 0 gives 1 thread, 2 gives 2 and
    // 16 gives 4.
    params.n_threads = int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    // Fills the token times read below; the recogniser also splits segments by `max_len` only when
    // this is on.
    params.token_timestamps = true;
    params.max_len = maxChars;
    params.language = "en";
    params.encoder_begin_callback = subtitleEncoderBeginCallback;
    params.encoder_begin_callback_user_data = const_cast<std::function<bool()> *>(&cancelled);

    whisper_context *ctx = context.get();
    // The recogniser treats a refused encoder window as the end of the audio
    // and reports success with what it has: a stop is seen here.
    if (whisper_full(ctx, params, samples.data(), int(samples.size())) != 0 || cancelled())
        return false;

    // The recogniser times a window's last segment to the window's end (30 s)
    // and a segment without a timestamp token from nowhere: times are kept
    // within the audio.
    const double audioEnd = double(samples.size()) / sampleRate;
    // For 12.5 s of audio, 3000 centiseconds becomes 12.5 rather than 30, and a negative time
    // becomes 0.
    const auto withinAudio = [audioEnd](int64_t centiseconds) {
        return std::clamp(double(centiseconds) / 100.0, 0.0, audioEnd);
    };
    const whisper_token endOfText = whisper_token_eot(ctx);
    const int segmentCount = whisper_full_n_segments(ctx);
    for (int j = 0; j < segmentCount; ++j) {
        SubtitleSegment segment;
        segment.text = QString::fromUtf8(whisper_full_get_segment_text(ctx, j)).trimmed();
        // Blank segments are dropped, so the list may be shorter than segmentCount, or empty.
        if (segment.text.isEmpty())
            continue;
        segment.start = withinAudio(whisper_full_get_segment_t0(ctx, j));
        segment.end = withinAudio(whisper_full_get_segment_t1(ctx, j));
        std::vector<Token> tokens;
        const int tokenCount = whisper_full_n_tokens(ctx, j);
        for (int l = 0; l < tokenCount; ++l) {
            const whisper_token_data data = whisper_full_get_token_data(ctx, j, l);
            if (data.id >= endOfText)
                continue; // end of text, special and timestamp tokens
            // Keeps each token inside its segment and its end no earlier than its start: in a
            // segment from 2.0 to 4.0 s, a token from 1.9 to 4.5 s becomes 2.0 to 4.0.
            const double start = std::clamp(withinAudio(data.t0), segment.start, segment.end);
            tokens.push_back({QString::fromUtf8(whisper_full_get_token_text(ctx, j, l)), start,
                              std::clamp(withinAudio(data.t1), start, segment.end)});
        }
        segment.words = wordsFromTokens(tokens, segment.start);
        segments.append(segment);
    }
    return true;
}

void SubtitleGenerator::run()
{
    const QList<SubtitleSegment> none;
    // Checked before any decoding, so a missing model fails at once.
    if (!QFileInfo::exists(modelPath)) {
        emit progress(100, QStringLiteral("Model not found!"));
        emit finished(false, clipId, none);
        return;
    }
    emit progress(0, QStringLiteral("Extracting audio (16kHz Mono)..."));
    const std::function<bool()> cancelled = [this] { return stopRequested(); };
    // Extraction fills the first tenth of the progress scale: a share of 0.55 is reported as 5
    // percent.
    const std::vector<float> samples = extractAudio(
        mediaPath, rangeStart, rangeDuration, cancelled,
        [this](double share) { emit progress(int(share * 10.0), QStringLiteral("Extracting audio...")); },
        &jobInterrupt());
    // Asks again, since a stop may come after extractAudio made its own last check; the model is
    // then not loaded.
    if (samples.empty() || cancelled()) {
        emit finished(false, clipId, none);
        return;
    }

    emit progress(10, QStringLiteral("Transcribing with AI... (This may take a minute)"));
    QList<SubtitleSegment> segments;
    if (!transcribe(samples, modelPath, maxChars, cancelled, segments)) {
        emit finished(false, clipId, none);
        return;
    }
    emit progress(100, QStringLiteral("Done!"));
    // Success may come with an empty list, when the recogniser found no text.
    emit finished(true, clipId, segments);
}
