#pragma once

// How the stages of an export spent their time, each working, waiting for
// its input or waiting for room ahead of it, and on which stage the encoder
// waited each time its input ran dry: the encoder sets the export's pace, so
// every wait of the encoder is time the export loses, and the stage it was
// on is where to look. Each stage reports its own state changes from its own
// thread; the encoder's thread reads the others' states as it starts a wait.
// Records only; changes nothing in the run.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

class ExportPace
{
public:
    // In the order pictures pass through them.
    enum Stage { Decode, Compose, Convert, Encode };
    static constexpr int stageCount = 4;
    enum State { Working, WaitingInput, WaitingRoom };
    static constexpr int stateCount = 3;

    // One wait of the encoder for its input.
    struct Wait
    {
        std::int64_t frame = 0; // the picture it waited for
        std::int64_t ns = 0;
        Stage on = Decode;
        bool opening = false; // a clip's source was being opened meanwhile
    };
    struct Report
    {
        std::int64_t ns[stageCount][stateCount] = {}; // per stage and state
        std::int64_t starved[stageCount] = {};         // the encoder's waits for input, by the stage they were on
        std::int64_t starvedOpening = 0;               // of those on decoding, while a source was opening
        std::vector<Wait> longest;                     // the encoder's longest waits, longest first
    };
    static constexpr size_t longestKept = 5;

    ExportPace();
    ExportPace(const ExportPace &) = delete;
    ExportPace &operator=(const ExportPace &) = delete;

    // `stage` is now in `state`; the time since its last change goes to the
    // state it leaves. Each stage from one thread at a time. When this is
    // made decoding and composing start working, conversion and encoding
    // waiting for their input.
    void enter(Stage stage, State state);
    // The encoder's input ran dry before `frame`: it enters WaitingInput and
    // the wait is put on the first stage upstream that is not itself
    // waiting for its input. Its next enter ends the wait. Encoder's thread.
    void encoderStarves(std::int64_t frame);
    // A source's open (and its first seek) starts or ends, on any thread.
    void opening(bool starts) { opens.fetch_add(starts ? 1 : -1, std::memory_order_relaxed); }

    // After every stage has ended: each stage's states up to its last change.
    Report report() const { return totals; }

private:
    using Clock = std::chrono::steady_clock;
    std::atomic<int> states[stageCount];
    Clock::time_point since[stageCount];
    std::atomic<int> opens{0};
    bool starving = false; // the encoder's wait in progress, below
    Wait wait;
    Report totals;
};
