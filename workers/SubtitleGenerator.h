#pragma once

// Transcribes the speech of one clip on its own thread: the first audio
// stream of the clip's medium over a source range, decoded to 16 kHz mono and
// handed to the whisper.cpp recogniser, which returns segments with word
// timings. One generator serves one job; it never reads the project model.
// Every run ends with exactly one `finished`; a stop, or a medium that does
// not answer, ends it with failure.

#include "workers/SubtitleSegment.h"
#include "workers/WorkerThread.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <vector>

class SubtitleGenerator : public WorkerThread
{
    Q_OBJECT

public:
    // `answerLimit`: how long a read waits for the medium to answer.
    SubtitleGenerator(int clipId, const QString &mediaPath, const QString &modelPath, double start, double duration,
                      int maxChars, QObject *parent = nullptr,
                      std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);
    ~SubtitleGenerator() override;

    // Asks the running job to end at its next check (between packets, and
    // before each window of the speech encoder); a read of the medium under
    // way ends at once. Safe from any thread.
    void stop() { requestStop(); }

    static constexpr int sampleRate = 16000;

    // The first audio stream of `path` from `start` for at most `duration`
    // source seconds (0 being the file's start), as 16 kHz mono floats; fewer
    // when the file ends first. Empty when the file has no decodable audio,
    // stops answering, `cancelled` returns true or `interrupt` is cancelled.
    // `progress` (may be empty) gets the share of the range read so far, 0
    // to 1. Without an interrupt, reads end on the default answer limit.
    static std::vector<float> extractAudio(const QString &path, double start, double duration,
                                           const std::function<bool()> &cancelled,
                                           const std::function<void(double)> &progress = {},
                                           ff::Interrupt *interrupt = nullptr);

    // A recognised token: its text as the recogniser spells it (a word start
    // has a leading blank) and its span in seconds from the audio's start.
    struct Token
    {
        QString text;
        double start = 0.0;
        double end = 0.0;
    };
    // Joins tokens into words: a token with a leading blank starts a new
    // word; any other token (punctuation, word pieces) extends the current
    // one. Times are counted from `segmentStart`.
    static QList<SubtitleWord> wordsFromTokens(const std::vector<Token> &tokens, double segmentStart);

    // Transcribes 16 kHz mono samples in English with the model file, at most
    // four threads and segments of at most `maxChars` characters. False when
    // the model does not load, the recogniser fails or `cancelled` returns
    // true before an encoder window.
    static bool transcribe(const std::vector<float> &samples, const QString &modelPath, int maxChars,
                           const std::function<bool()> &cancelled, QList<SubtitleSegment> &segments);

signals:
    void progress(int percent, QString status);
    void finished(bool success, int clipId, QList<SubtitleSegment> segments);

protected:
    void run() override;

private:
    const int clipId;
    const QString mediaPath;
    const QString modelPath;
    // The source range; not `start`, which would hide QThread::start.
    const double rangeStart;
    const double rangeDuration;
    const int maxChars;
};
