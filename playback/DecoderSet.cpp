#include "playback/DecoderSet.h"

#include "engine/files/MediaAnswers.h"
#include "engine/decoding/VideoDecoder.h"
#include "model/GeneratedMediaPath.h"
#include "playback/DecoderOpener.h"

#include <algorithm>
#include <set>

namespace {

bool generated(const DecoderSource &source)
{
    return GeneratedMediaPath::isText(source.path) || GeneratedMediaPath::isColor(source.path);
}

} // namespace

DecoderSet::DecoderSet(std::chrono::milliseconds answerLimit)
    : m_opener(std::make_unique<DecoderOpener>(answerLimit))
{
}

DecoderSet::~DecoderSet() = default;

std::vector<DecoderSet::Served> DecoderSet::update(const std::vector<Request> &requests,
                                                   const std::function<bool(int)> &clipExists,
                                                   QSize generatedSize, std::chrono::milliseconds wait)
{
    std::map<int, const Request *> wanted;
    for (const Request &r : requests)
        wanted.emplace(r.clipId, &r);
    // Generated pictures are laid out for the size they are drawn at: a new
    // size needs decoders of its own.
    if (generatedSize != m_generatedSize) {
        for (auto it = m_active.begin(); it != m_active.end();)
            it = it->second.decoder->isGenerated() ? (retire(std::move(it->second)), m_active.erase(it)) : std::next(it);
        for (auto it = m_pool.begin(); it != m_pool.end();)
            it = it->decoder->isGenerated() ? (retire(std::move(*it)), m_pool.erase(it)) : std::next(it);
        m_generatedSize = generatedSize;
    }

    std::map<int, Slot> kept;
    for (auto &[clipId, slot] : m_active) {
        const auto it = wanted.find(clipId);
        if (it != wanted.end() && slot.source == it->second->source) {
            kept.emplace(clipId, std::move(slot));
            continue;
        }
        // Not wanted, or wanted on another file now (an undone media change,
        // a new proxy or render): park it for whoever reads its file.
        if (slot.source.mediaId != -1 && !slot.source.opticalFlow && clipExists && clipExists(clipId)) {
            slot.emptied = false;
            m_pool.push_back(std::move(slot));
        } else {
            retire(std::move(slot));
        }
    }
    m_active.clear();

    std::vector<DecoderOpener::Opened> finished = m_opener->takeFinished();
    const auto takeFinished = [&](const DecoderSource &source) -> std::optional<DecoderOpener::Opened> {
        const auto it = std::find_if(finished.begin(), finished.end(), [&](const DecoderOpener::Opened &o) {
            return o.asked == source && o.generatedSize == generatedSize;
        });
        if (it == finished.end())
            return std::nullopt;
        DecoderOpener::Opened o = std::move(*it);
        finished.erase(it);
        return o;
    };

    std::vector<Served> served;
    m_opening = false;
    for (const Request &r : requests) {
        if (kept.count(r.clipId))
            continue;
        Slot slot;
        if (!r.source.opticalFlow && takeParked(r.source, slot)) {
            served.push_back({r.clipId, slot.emptied});
            slot.emptied = false;
            kept.emplace(r.clipId, std::move(slot));
            continue;
        }
        std::optional<DecoderOpener::Opened> opened = takeFinished(r.source);
        if (!opened && heldBack(r.source))
            continue;
        // Generated media too: their open draws their first picture.
        if (!opened) {
            m_opener->request(r.source, r.fallback, generatedSize);
            if (r.ahead)
                continue; // served by a later update
            // Wanted now: waited for a little, once; a medium that does not
            // answer holds the caller no longer.
            const bool waited = std::find(m_waitedFor.begin(), m_waitedFor.end(), r.source) != m_waitedFor.end();
            opened = m_opener->take(r.source, generatedSize,
                                    waited ? std::chrono::milliseconds(0) : std::min(wait, openWait));
            if (!opened) {
                if (!waited)
                    m_waitedFor.push_back(r.source);
                m_opening = true;
                continue;
            }
        }
        std::erase(m_waitedFor, r.source);
        if (opened->fellBack)
            m_failedRenders[r.clipId] = r.source.path;
        if (!opened->decoder) {
            openFailed(opened->asked, opened->silent);
            continue;
        }
        ++m_opened;
        slot.decoder = std::move(opened->decoder);
        slot.source = opened->source;
        served.push_back({r.clipId, true});
        kept.emplace(r.clipId, std::move(slot));
    }
    // Opens that no clip took (the playhead moved on) are parked like any
    // other decoder of their file.
    for (DecoderOpener::Opened &o : finished) {
        std::erase(m_waitedFor, o.asked);
        if (!o.decoder) {
            openFailed(o.asked, o.silent);
            continue;
        }
        Slot slot;
        slot.decoder = std::move(o.decoder);
        slot.source = o.source;
        if (slot.source.mediaId != -1 && !slot.source.opticalFlow && o.generatedSize == generatedSize) {
            ++m_opened;
            m_pool.push_back(std::move(slot));
        } else {
            retire(std::move(slot));
        }
    }
    m_active = std::move(kept);

    // Parked decoders stop decoding and give their frames back; one handed on
    // within the pass above kept its queue, so a cut between two clips of one
    // file does not stutter.
    // (Emptied again on every pass: a frame in the making when it was parked
    // may still have arrived.)
    for (Slot &slot : m_pool) {
        if (!slot.emptied)
            slot.decoder->pause();
        slot.decoder->flushQueue();
        slot.emptied = true;
    }
    while (m_pool.size() > poolLimit) {
        retire(std::move(m_pool.front()));
        m_pool.erase(m_pool.begin());
    }
    return served;
}

void DecoderSet::retire(Slot &&slot)
{
    m_opener->dispose(std::move(slot.decoder));
}

void DecoderSet::openFailed(const DecoderSource &asked, bool silent)
{
    ++m_failedCount;
    // A medium that did not answer is the record's to hold back.
    if (!silent && std::find(m_failedOpens.begin(), m_failedOpens.end(), asked) == m_failedOpens.end())
        m_failedOpens.push_back(asked);
}

bool DecoderSet::heldBack(const DecoderSource &source)
{
    if (generated(source))
        return false;
    const QString path = DecoderOpener::readPath(source);
    MediaAnswers &answers = MediaAnswers::instance();
    const auto failed = std::find(m_failedOpens.begin(), m_failedOpens.end(), source);
    if (failed == m_failedOpens.end())
        return !answers.mayTry(path);
    // An open that failed before the medium was found silent (a still,
    // whose read another reader found unanswered) waits for the record too.
    if (!answers.isSilent(path))
        return true;
    m_failedOpens.erase(failed);
    return !answers.mayTry(path);
}

bool DecoderSet::takeParked(const DecoderSource &source, Slot &out)
{
    for (auto it = m_pool.rbegin(); it != m_pool.rend(); ++it) {
        if (it->source == source) {
            out = std::move(*it);
            m_pool.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

VideoDecoder *DecoderSet::decoder(int clipId) const
{
    const auto it = m_active.find(clipId);
    return it == m_active.end() ? nullptr : it->second.decoder.get();
}

const DecoderSource *DecoderSet::source(int clipId) const
{
    const auto it = m_active.find(clipId);
    return it == m_active.end() ? nullptr : &it->second.source;
}

std::vector<int> DecoderSet::clipIds() const
{
    std::vector<int> ids;
    ids.reserve(m_active.size());
    for (const auto &entry : m_active)
        ids.push_back(entry.first);
    return ids;
}

bool DecoderSet::opticalFlowFailed(int clipId, const QString &path) const
{
    const auto it = m_failedRenders.find(clipId);
    return it != m_failedRenders.end() && it->second == path;
}

void DecoderSet::removeMedia(int mediaId)
{
    m_opener->discard(mediaId);
    const auto ofMedium = [mediaId](const DecoderSource &s) { return s.mediaId == mediaId; };
    std::erase_if(m_failedOpens, ofMedium);
    std::erase_if(m_waitedFor, ofMedium);
    for (auto it = m_active.begin(); it != m_active.end();)
        it = it->second.source.mediaId == mediaId ? (retire(std::move(it->second)), m_active.erase(it)) : std::next(it);
    for (auto it = m_pool.begin(); it != m_pool.end();)
        it = it->source.mediaId == mediaId ? (retire(std::move(*it)), m_pool.erase(it)) : std::next(it);
}

void DecoderSet::clear()
{
    m_opener->discardAll();
    for (auto &entry : m_active)
        retire(std::move(entry.second));
    for (Slot &slot : m_pool)
        retire(std::move(slot));
    m_active.clear();
    m_pool.clear();
    m_failedRenders.clear();
    m_failedOpens.clear();
    m_waitedFor.clear();
    m_opening = false;
}

void DecoderSet::closeAll()
{
    clear();
    m_opener->waitClosed();
}
