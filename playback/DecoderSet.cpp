#include "playback/DecoderSet.h"

#include "engine/VideoDecoder.h"

#include <algorithm>
#include <set>

DecoderSet::DecoderSet() = default;

DecoderSet::~DecoderSet() = default;

std::vector<DecoderSet::Served> DecoderSet::update(const std::vector<Request> &requests,
                                                   const std::function<bool(int)> &clipExists,
                                                   QSize generatedSize)
{
    std::map<int, const Request *> wanted;
    for (const Request &r : requests)
        wanted.emplace(r.clipId, &r);
    // Generated pictures are laid out for the size they are drawn at: a new
    // size needs decoders of its own.
    if (generatedSize != m_generatedSize) {
        std::erase_if(m_active, [](const auto &entry) { return entry.second.decoder->isGenerated(); });
        std::erase_if(m_pool, [](const Slot &slot) { return slot.decoder->isGenerated(); });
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
        }
    }
    m_active.clear();

    std::vector<Served> served;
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
        slot.decoder = open(r.source, generatedSize);
        slot.source = r.source;
        if (!slot.decoder && r.source.opticalFlow) {
            m_failedRenders[r.clipId] = r.source.path;
            slot.decoder = open(r.fallback, generatedSize);
            slot.source = r.fallback;
        }
        if (!slot.decoder)
            continue;
        served.push_back({r.clipId, true});
        kept.emplace(r.clipId, std::move(slot));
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
    if (m_pool.size() > poolLimit)
        m_pool.erase(m_pool.begin(), m_pool.begin() + std::ptrdiff_t(m_pool.size() - poolLimit));
    return served;
}

std::unique_ptr<VideoDecoder> DecoderSet::open(const DecoderSource &source, QSize generatedSize)
{
    auto decoder = std::make_unique<VideoDecoder>();
    if (!decoder->open(source.path, source.isImage, source.isGif, source.duration, source.proxyPath))
        return nullptr;
    ++m_opened;
    decoder->generatedWidth = generatedSize.width();
    decoder->generatedHeight = generatedSize.height();
    return decoder;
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
    std::erase_if(m_active, [mediaId](const auto &entry) { return entry.second.source.mediaId == mediaId; });
    std::erase_if(m_pool, [mediaId](const Slot &slot) { return slot.source.mediaId == mediaId; });
}

void DecoderSet::clear()
{
    m_active.clear();
    m_pool.clear();
    m_failedRenders.clear();
}
