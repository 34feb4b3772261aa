/*
 * Runs decoder opens and closes on background threads, with m_mutex guarding the shared lists and
 * one condition variable serving all waits. A request becomes a Flight with its own thread;
 * runOpen turns it into an Opened in m_finished, which the caller collects. Decoders given back,
 * or discarded after finishing, go to m_toClose, and ending open threads leave their handles in
 * m_openThreadsDone; runCloser empties both. Discarding only marks a flight and aborts its open:
 * the entry stays until its own thread removes it.
 */
#include "playback/DecoderOpener.h"

#include "engine/files/MediaAnswers.h"
#include "engine/decoding/VideoDecoder.h"

#include <algorithm>

namespace {

bool openDecoder(VideoDecoder &decoder, const DecoderSource &source, QSize generatedSize)
{
    // Before the open, which draws a generated medium's first picture.
    decoder.generatedWidth = generatedSize.width();
    decoder.generatedHeight = generatedSize.height();
    return decoder.open(source.path, source.isImage, source.isGif, source.duration, source.proxyPath);
}

} // namespace

// The closing thread starts last because m_closer is declared after the mutex, lists and flags it
// reads.
DecoderOpener::DecoderOpener(std::chrono::milliseconds answerLimit)
    : m_answerLimit(answerLimit)
    , m_closer(&DecoderOpener::runCloser, this)
{
}

QString DecoderOpener::readPath(const DecoderSource &source)
{
    return source.proxyPath.isEmpty() ? source.path : source.proxyPath;
}

DecoderOpener::~DecoderOpener()
{
    {
        std::unique_lock lock(m_mutex);
        for (Flight &flight : m_flights)
            abandon(flight);
        // Each runOpen removes its own flight, so an empty list means that no open thread will
        // touch the lists again.
        m_wake.wait(lock, [this] { return m_flights.empty(); });
        // Whatever was opened and never taken closes with the rest.
        for (Opened &opened : m_finished)
            m_toClose.push_back(std::move(opened.decoder));
        m_finished.clear();
        // Set only once no flight is left: a closer stopped earlier could return before the last
        // open threads handed over their handles to be joined.
        m_stop = true;
    }
    m_wake.notify_all();
    m_closer.join();
}

bool DecoderOpener::inFlight(const DecoderSource &source, QSize generatedSize) const
{
    // Discarded flights don't count, so the same source can be requested again while its old open
    // is still ending.
    return std::any_of(m_flights.begin(), m_flights.end(), [&](const Flight &f) {
        return !f.discarded && f.source == source && f.generatedSize == generatedSize;
    });
}

bool DecoderOpener::asked(const DecoderSource &source, QSize generatedSize) const
{
    return inFlight(source, generatedSize) || std::any_of(m_finished.begin(), m_finished.end(), [&](const Opened &o) {
               return o.asked == source && o.generatedSize == generatedSize;
           });
}

void DecoderOpener::abandon(Flight &flight)
{
    // The flag also covers a flight whose `opening` is null: openOne checks it before it starts a
    // decoder.
    flight.discarded = true;
    if (flight.opening)
        flight.opening->abortOpen();
}

void DecoderOpener::request(const DecoderSource &source, const DecoderSource &fallback, QSize generatedSize)
{
    std::lock_guard lock(m_mutex);
    if (m_stop || asked(source, generatedSize))
        return;
    // The thread keeps a pointer to its flight, which a std::list leaves valid while other flights
    // come and go.
    Flight &flight = m_flights.emplace_back();
    flight.source = source;
    flight.fallback = fallback;
    flight.generatedSize = generatedSize;
    // Started under the mutex: the thread hands its own handle on under it.
    flight.thread = std::thread(&DecoderOpener::runOpen, this, &flight);
}

std::optional<DecoderOpener::Opened> DecoderOpener::take(const DecoderSource &source, QSize generatedSize,
                                                         std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    const auto finished = [&] {
        return std::find_if(m_finished.begin(), m_finished.end(), [&](const Opened &o) {
            return o.asked == source && o.generatedSize == generatedSize;
        });
    };
    // The wait also ends when no live flight matches, as after a discard, since no result would
    // come. A `wait` of zero just looks.
    if (wait.count() > 0)
        m_wake.wait_for(lock, wait, [&] { return finished() != m_finished.end() || !inFlight(source, generatedSize); });
    const auto it = finished();
    if (it == m_finished.end())
        return std::nullopt;
    Opened opened = std::move(*it);
    m_finished.erase(it);
    return opened;
}

std::vector<DecoderOpener::Opened> DecoderOpener::takeFinished()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_finished, {});
}

void DecoderOpener::discard(int mediaId)
{
    {
        std::lock_guard lock(m_mutex);
        for (Flight &flight : m_flights)
            if (flight.source.mediaId == mediaId)
                abandon(flight);
        for (auto it = m_finished.begin(); it != m_finished.end();) {
            if (it->asked.mediaId != mediaId) {
                ++it;
                continue;
            }
            m_toClose.push_back(std::move(it->decoder));
            it = m_finished.erase(it);
        }
    }
    m_wake.notify_all();
}

void DecoderOpener::discardAll()
{
    {
        std::lock_guard lock(m_mutex);
        for (Flight &flight : m_flights)
            abandon(flight);
        // Moved rather than destroyed here, so that the closes run on the closing thread and not
        // under the mutex.
        for (Opened &o : m_finished)
            m_toClose.push_back(std::move(o.decoder));
        m_finished.clear();
    }
    m_wake.notify_all();
}

void DecoderOpener::dispose(std::unique_ptr<VideoDecoder> decoder)
{
    if (!decoder)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_toClose.push_back(std::move(decoder));
    }
    m_wake.notify_all();
}

void DecoderOpener::waitClosed()
{
    std::unique_lock lock(m_mutex);
    // An empty list isn't enough: the closer takes decoders off it before destroying them, and
    // m_closing covers that time.
    m_wake.wait(lock, [this] { return m_toClose.empty() && !m_closing; });
}

std::unique_ptr<VideoDecoder> DecoderOpener::openOne(Flight &flight, const DecoderSource &source)
{
    auto decoder = std::make_unique<VideoDecoder>(m_answerLimit);
    {
        std::lock_guard lock(m_mutex);
        // Check and registration share one lock: a discard is either seen here or finds `opening`
        // set and aborts it.
        if (flight.discarded)
            return nullptr;
        flight.opening = decoder.get();
    }
    // Runs without the mutex, so other requests go on and abandon can reach this decoder.
    const bool opened = openDecoder(*decoder, source, flight.generatedSize);
    {
        std::lock_guard lock(m_mutex);
        // Cleared before the decoder can be moved or destroyed, so abandon never calls into a dead
        // one.
        flight.opening = nullptr;
    }
    return opened ? std::move(decoder) : nullptr;
}

void DecoderOpener::runOpen(Flight *flight)
{
    // At the caller's priority, ahead or not: an open started ahead is
    // waited for when its clip is wanted before it finished.
    Opened opened;
    opened.asked = flight->source;
    opened.generatedSize = flight->generatedSize;
    opened.decoder = openOne(*flight, flight->source);
    opened.source = flight->source;
    // Only an optical-flow source falls back. A discarded flight may get here too, but openOne
    // then returns null at once.
    if (!opened.decoder && flight->source.opticalFlow) {
        opened.fellBack = true;
        opened.decoder = openOne(*flight, flight->fallback);
        opened.source = flight->fallback;
    }
    // Asks about the file tried last, which is the fallback's after falling back.
    opened.silent = !opened.decoder && MediaAnswers::instance().isSilent(readPath(opened.source));
    std::unique_ptr<VideoDecoder> unwanted;
    {
        std::lock_guard lock(m_mutex);
        if (flight->discarded)
            unwanted = std::move(opened.decoder);
        else
            m_finished.push_back(std::move(opened));
        // The closing thread joins this one; the opener outlives both.
        m_openThreadsDone.push_back(std::move(flight->thread));
        // `flight` dangles from here on. Its thread handle had to leave first, since destroying a
        // joinable std::thread ends the program.
        m_flights.remove_if([flight](const Flight &f) { return &f == flight; });
    }
    m_wake.notify_all();
    // Closed after the lock is released, because a close joins the codec's threads and would hold
    // up everyone else.
    unwanted.reset();
}

void DecoderOpener::runCloser()
{
    // At the caller's priority: the window's end waits for the closes.
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_toClose.empty() || !m_openThreadsDone.empty(); });
        // A stop alone doesn't end the loop: decoders and threads still listed are dealt with
        // first.
        if (m_toClose.empty() && m_openThreadsDone.empty())
            return;
        std::vector<std::unique_ptr<VideoDecoder>> closing = std::exchange(m_toClose, {});
        std::vector<std::thread> done = std::exchange(m_openThreadsDone, {});
        m_closing = true;
        // Decoders are destroyed and threads joined without the mutex, so a slow close doesn't
        // block request or take.
        lock.unlock();
        closing.clear();
        for (std::thread &thread : done)
            thread.join();
        lock.lock();
        m_closing = false;
        // Wakes waitClosed, whose condition may hold only now that m_closing is false.
        m_wake.notify_all();
    }
}
