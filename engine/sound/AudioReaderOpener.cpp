/*
 * Runs each requested open on its own thread and holds the results until the caller takes them. A
 * request adds a flight, whose thread opens the file without the mutex, then queues the result and
 * marks the flight done under it. Later requests and takes join the done threads, and the
 * destructor joins the rest.
 */
#include "engine/sound/AudioReaderOpener.h"

#include "engine/sound/ClipAudioReader.h"

#include <QString>

AudioReaderOpener::AudioReaderOpener(const ff::Interrupt *cancel)
    : m_cancel(ff::Interrupt::defaultAnswerLimit, cancel)
{
}

AudioReaderOpener::~AudioReaderOpener()
{
    // Cancelled before the joins, so an open still waiting for its medium gives up instead of
    // holding the destructor.
    m_cancel.cancel();
    std::list<Flight> flights;
    {
        // The joins happen outside the mutex, which run still needs to finish. Splicing moves no
        // node, so each thread's flight pointer stays valid.
        std::lock_guard lock(m_mutex);
        flights.splice(flights.end(), m_flights);
    }
    for (Flight &flight : flights)
        flight.thread.join();
    // The readers not taken go with m_finished, on this thread.
}

void AudioReaderOpener::request(std::uint64_t ticket, const std::string &path, std::chrono::milliseconds answerLimit)
{
    std::unique_lock lock(m_mutex);
    joinDone(lock);
    Flight &flight = m_flights.emplace_back();
    // Started under the mutex: the thread marks itself done under it.
    flight.thread = std::thread(&AudioReaderOpener::run, this, &flight, ticket, path, answerLimit);
}

std::vector<AudioReaderOpener::Opened> AudioReaderOpener::takeFinished()
{
    std::unique_lock lock(m_mutex);
    joinDone(lock);
    return std::exchange(m_finished, {});
}

int AudioReaderOpener::pending() const
{
    std::lock_guard lock(m_mutex);
    int count = int(m_finished.size());
    // Done flights are left out, as their results went to m_finished: one finished and two under
    // way give 1 + 2 = 3.
    for (const Flight &flight : m_flights)
        count += flight.done ? 0 : 1;
    return count;
}

void AudioReaderOpener::joinDone(std::unique_lock<std::mutex> &lock)
{
    std::list<Flight> done;
    for (auto it = m_flights.begin(); it != m_flights.end();) {
        const auto next = std::next(it);
        if (it->done)
            done.splice(done.end(), m_flights, it);
        it = next;
    }
    if (done.empty())
        return;
    // A done thread takes the mutex no more: it is joined without it.
    lock.unlock();
    for (Flight &flight : done)
        flight.thread.join();
    lock.lock();
}

void AudioReaderOpener::run(Flight *flight, std::uint64_t ticket, std::string path,
                            std::chrono::milliseconds answerLimit)
{
    Opened opened;
    opened.ticket = ticket;
    opened.path = path;
    auto reader = std::make_unique<ClipAudioReader>(answerLimit);
    reader->setReadCancel(&m_cancel);
    if (reader->open(QString::fromStdString(path)))
        opened.reader = std::move(reader);
    else
        opened.stalled = reader->stalled();
    std::lock_guard lock(m_mutex);
    m_finished.push_back(std::move(opened));
    flight->done = true;
}
