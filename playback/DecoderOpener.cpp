#include "playback/DecoderOpener.h"

#include "engine/ThreadPriority.h"
#include "engine/VideoDecoder.h"

#include <algorithm>

DecoderOpener::DecoderOpener()
    : m_thread(&DecoderOpener::run, this)
{
}

DecoderOpener::~DecoderOpener()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread.join();
    // Whatever was opened and never taken closes here, with the rest.
    m_finished.clear();
    m_toClose.clear();
}

DecoderOpener::Opened DecoderOpener::openNow(const DecoderSource &source, const DecoderSource &fallback,
                                             QSize generatedSize)
{
    Opened result;
    result.asked = source;
    result.generatedSize = generatedSize;
    const auto openOne = [generatedSize](const DecoderSource &s) -> std::unique_ptr<VideoDecoder> {
        auto decoder = std::make_unique<VideoDecoder>();
        if (!decoder->open(s.path, s.isImage, s.isGif, s.duration, s.proxyPath))
            return nullptr;
        decoder->generatedWidth = generatedSize.width();
        decoder->generatedHeight = generatedSize.height();
        return decoder;
    };
    result.decoder = openOne(source);
    result.source = source;
    if (!result.decoder && source.opticalFlow) {
        result.fellBack = true;
        result.decoder = openOne(fallback);
        result.source = fallback;
    }
    return result;
}

bool DecoderOpener::asked(const DecoderSource &source, QSize generatedSize) const
{
    const auto same = [&](const DecoderSource &s, QSize size) { return s == source && size == generatedSize; };
    if (m_running && same(m_running->source, m_running->generatedSize))
        return true;
    return std::any_of(m_queue.begin(), m_queue.end(), [&](const Job &j) { return same(j.source, j.generatedSize); })
           || std::any_of(m_finished.begin(), m_finished.end(),
                          [&](const Opened &o) { return same(o.asked, o.generatedSize); });
}

void DecoderOpener::request(const DecoderSource &source, const DecoderSource &fallback, QSize generatedSize)
{
    {
        std::lock_guard lock(m_mutex);
        if (asked(source, generatedSize))
            return;
        m_queue.push_back({source, fallback, generatedSize});
    }
    m_wake.notify_all();
}

bool DecoderOpener::pending(const DecoderSource &source, QSize generatedSize) const
{
    std::lock_guard lock(m_mutex);
    return asked(source, generatedSize);
}

std::optional<DecoderOpener::Opened> DecoderOpener::take(const DecoderSource &source, QSize generatedSize, bool wait)
{
    std::unique_lock lock(m_mutex);
    const auto finished = [&] {
        return std::find_if(m_finished.begin(), m_finished.end(), [&](const Opened &o) {
            return o.asked == source && o.generatedSize == generatedSize;
        });
    };
    if (wait) {
        // Asked for and not started yet: it goes first.
        const auto queued = std::find_if(m_queue.begin(), m_queue.end(), [&](const Job &j) {
            return j.source == source && j.generatedSize == generatedSize;
        });
        if (queued != m_queue.end()) {
            Job job = *queued;
            m_queue.erase(queued);
            m_queue.push_front(job);
        }
        m_wake.wait(lock, [&] { return finished() != m_finished.end() || !asked(source, generatedSize); });
    }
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
        std::erase_if(m_queue, [mediaId](const Job &j) { return j.source.mediaId == mediaId; });
        if (m_running && m_running->source.mediaId == mediaId)
            m_runningDiscarded = true;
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
        m_queue.clear();
        m_runningDiscarded = m_running != nullptr;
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
    m_wake.wait(lock, [this] { return m_toClose.empty() && !m_closing; });
}

void DecoderOpener::run()
{
    // Opens ahead of need (probing a file decodes a little) and closes what
    // is let go: work that yields to the threads presenting pictures.
    ThreadPriority::lowerCurrentThread();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty() || !m_toClose.empty(); });
        if (!m_toClose.empty()) {
            std::vector<std::unique_ptr<VideoDecoder>> closing = std::exchange(m_toClose, {});
            m_closing = true;
            lock.unlock();
            closing.clear();
            lock.lock();
            m_closing = false;
            m_wake.notify_all();
            continue;
        }
        if (m_stop)
            return;
        m_running = std::make_unique<Job>(m_queue.front());
        m_queue.pop_front();
        const Job job = *m_running;
        lock.unlock();
        Opened opened = openNow(job.source, job.fallback, job.generatedSize);
        lock.lock();
        m_running.reset();
        if (std::exchange(m_runningDiscarded, false))
            m_toClose.push_back(std::move(opened.decoder));
        else
            m_finished.push_back(std::move(opened));
        m_wake.notify_all();
    }
}
