#pragma once

// Moves the process's record of media answers (MediaAnswers) forward in time
// for a test, so that a medium's time to be tried again comes at once instead
// of seconds later; the record uses the real clock again when this goes. For
// tests that link the engine.

#include "engine/files/MediaAnswers.h"

#include <atomic>
#include <chrono>

class AnswerClock
{
public:
    AnswerClock()
    {
        MediaAnswers::instance().setClock([this] { return MediaAnswers::Clock::now() + ahead(); });
    }
    ~AnswerClock() { MediaAnswers::instance().setClock({}); }
    AnswerClock(const AnswerClock &) = delete;
    AnswerClock &operator=(const AnswerClock &) = delete;

    // Past the longest wait the record ever asks for.
    void passLongestWait() { m_ahead += MediaAnswers::longestWait.count() + 1000; }

private:
    std::chrono::milliseconds ahead() const { return std::chrono::milliseconds(m_ahead.load()); }

    std::atomic<long long> m_ahead{0};
};
