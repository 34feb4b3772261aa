/*
 * Turns the timeline into summed stereo blocks. updateTimeline flattens the model into clipList
 * with sample positions, gains and crossfades worked out. For each block mixBlock first lets
 * releaseOutside drop what the block does not reach, then takes each overlapping clip through
 * readerFor, linear interpolation, the plug-ins from chainFor, and finally fades and track gain.
 * Readers and chains are keyed by clip id and stamped with mixPass, which tells the used from the
 * stale. Public methods take clipMutex themselves; the private helpers expect it to be held
 * already and must not lock it again.
 */
#include "engine/AudioMixer.h"

#include "engine/ClipAudioReader.h"
#include "engine/VSTHost.h"
#include "model/TimelineModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

AudioMixer::AudioMixer()
    : decodeBudget(ClipAudioReader::playbackBudget)
{
    // One more than the limit, because retireReader appends before it evicts the oldest, so the
    // vector briefly holds nine entries without reallocating.
    readerPool.reserve(poolLimit + 1);
}

AudioMixer::~AudioMixer()
{
    std::lock_guard lock(clipMutex);
    chains.clear(); // plug-ins go before the readers
    readers.clear();
    readerPool.clear();
}

// Rebuilds the clip list from nothing but keeps the readers and chains of clips that still exist,
// so an edit does not interrupt their playback. A null model only empties the list and the paths;
// the next mixBlock then finds no clip for the readers and chains and lets them go.
void AudioMixer::updateTimeline(const TimelineModel *model)
{
    std::lock_guard lock(clipMutex);
    clipList.clear();
    mediaPaths.clear();
    if (!model)
        return;

    std::map<int, std::vector<MixerClip>> groups;
    std::set<int> live;
    for (const Clip &c : model->clips) {
        if (c.trackType != 1)
            continue;
        MixerClip m;
        m.clipId = c.id;
        m.mediaId = c.mediaId;
        m.start = c.start;
        m.sourceIn = c.sourceIn;
        m.duration = c.duration;
        m.trackIndex = c.trackIndex;
        const bool onTrack = c.trackIndex >= 0 && size_t(c.trackIndex) < model->audioTracks.size();
        const Track *track = onTrack ? &model->audioTracks[size_t(c.trackIndex)] : nullptr;
        // A muted clip stays in the list with gain 0. It is still read and run through its
        // plug-ins, only nothing of it is heard.
        m.trackGain = (!track || track->muted) ? 0.0f : float(track->volume);
        m.fadeIn = c.fadeIn;
        m.fadeOut = c.fadeOut;
        m.speed = c.speed;
        // The clip's opacity property serves as the volume curve of an audio clip.
        m.volume = c.opacity;
        m.startSample = secondsToSamples(c.start);
        // Rounded from the summed time, not from the duration alone, so a clip ending at 1.5 s and
        // one starting at 1.5 s both get sample 72000 and meet without a gap or an overlap.
        m.endSample = secondsToSamples(c.start + c.duration);
        m.sourceInSample = secondsToSamples(c.sourceIn);
        for (const ClipEffect &e : c.effects) {
            if (!e.enabled || e.type != ClipEffect::Vst3Plugin || e.vst3Path.isEmpty())
                continue;
            // The three vectors run in parallel: one index means the same plug-in in each. Skipped
            // effects leave no slot, so the pluginIndex taken by setVstParameter and setVstState
            // counts only enabled plug-ins that have a path.
            m.vstPaths.push_back(e.vst3Path.toStdString());
            m.vstStates.push_back(e.vst3State);
            m.vstAutomation.push_back(e.customProps);
        }
        live.insert(c.id);
        groups[c.trackIndex].push_back(std::move(m));
    }

    for (auto &[track, group] : groups) {
        // The crossfade step compares neighbours, so it needs start order. Being stable, the sort
        // leaves clips with equal starts in the model's order.
        std::stable_sort(group.begin(), group.end(),
                         [](const MixerClip &a, const MixerClip &b) { return a.start < b.start; });
        for (size_t i = 0; i + 1 < group.size(); ++i) {
            const double endA = group[i].start + group[i].duration;
            if (endA > group[i + 1].start) {
                // The overlap, capped by both durations so that no crossfade is longer than its
                // clip. A clip from 0 to 5 s followed by one from 4 to 8 s gives min(5, 4, 1) = 1
                // s: the first fades out over its last second while the second fades in.
                const double w = std::min({group[i].duration, group[i + 1].duration, endA - group[i + 1].start});
                if (w > 0.001) {
                    group[i].crossfadeOut = w;
                    group[i + 1].crossfadeIn = w;
                }
            }
        }
        for (MixerClip &m : group)
            clipList.push_back(std::move(m));
    }

    for (const auto &[id, item] : model->media)
        mediaPaths[id] = item.path.toStdString();

    // Readers of deleted clips go to the pool, where another clip of the same file can take them
    // up. Chains are destroyed instead.
    for (auto it = readers.begin(); it != readers.end();) {
        if (live.count(it->first)) {
            ++it;
            continue;
        }
        retireReader(it->second);
        it = readers.erase(it);
    }
    for (auto it = chains.begin(); it != chains.end();)
        it = live.count(it->first) ? std::next(it) : chains.erase(it);
}

void AudioMixer::setDecodeBudget(std::chrono::milliseconds budget)
{
    std::lock_guard lock(clipMutex);
    decodeBudget = budget;
}

// Moves the reader out and leaves the entry with none; the callers erase the entry right after. A
// reader that never opened is not pooled, so every pooled entry holds a reader.
void AudioMixer::retireReader(ReaderEntry &entry)
{
    // Kept for the next clip of the same file, while it is among the last few.
    if (entry.reader && !entry.path.empty()) {
        readerPool.push_back(PooledReader{entry.path, std::move(entry.reader)});
        if (readerPool.size() > poolLimit)
            readerPool.erase(readerPool.begin());
    }
    entry.reader.reset();
}

// Mark and sweep: the new mixPass value makes all earlier stamps stale, clips under the block are
// stamped again, and whatever still carries an old number is released. Ranges are half-open, so a
// clip ending exactly at blockStart counts as not reached.
void AudioMixer::releaseOutside(std::int64_t blockStart, std::int64_t blockEnd)
{
    ++mixPass;
    for (const MixerClip &c : clipList) {
        if (c.startSample >= blockEnd || c.endSample <= blockStart)
            continue;
        if (auto reader = readers.find(c.clipId); reader != readers.end())
            reader->second.pass = mixPass;
        if (auto chain = chains.find(c.clipId); chain != chains.end())
            chain->second.pass = mixPass;
    }
    for (auto it = readers.begin(); it != readers.end();) {
        if (it->second.pass == mixPass) {
            ++it;
            continue;
        }
        retireReader(it->second);
        it = readers.erase(it);
    }
    for (auto it = chains.begin(); it != chains.end();)
        it = it->second.pass == mixPass ? std::next(it) : chains.erase(it);
}

// The pool is emptied too, so a file is opened afresh even if its path is the same as before. The
// clip list stays, and the next mixBlock makes the readers it needs again.
void AudioMixer::resetSources()
{
    std::lock_guard lock(clipMutex);
    chains.clear();
    readers.clear();
    readerPool.clear();
}

std::vector<MixerClip> AudioMixer::clips() const
{
    std::lock_guard lock(clipMutex);
    return clipList;
}

int AudioMixer::openReaders() const
{
    std::lock_guard lock(clipMutex);
    int open = 0;
    for (const auto &[id, entry] : readers)
        open += entry.reader ? 1 : 0;
    return open + int(readerPool.size());
}

int AudioMixer::openChains() const
{
    std::lock_guard lock(clipMutex);
    return int(chains.size());
}

// Finds or makes the clip's reader, and returns null when the medium is unknown or its file does
// not open. The result belongs to the readers map and lasts until the entry is retired.
ClipAudioReader *AudioMixer::readerFor(const MixerClip &clip)
{
    auto known = mediaPaths.find(clip.mediaId);
    const std::string path = known == mediaPaths.end() ? std::string() : known->second;
    auto it = readers.find(clip.clipId);
    // Clip ids restart in every project: a reader belongs to its clip, its
    // medium and that medium's file together.
    if (it != readers.end() && (it->second.mediaId != clip.mediaId || it->second.path != path)) {
        // The entry still carries its old path here, so the reader is pooled under the file it
        // really has open.
        retireReader(it->second);
        readers.erase(it);
        it = readers.end();
    }
    if (it == readers.end()) {
        ReaderEntry entry;
        entry.mediaId = clip.mediaId;
        entry.path = path;
        // Searched from the back, so the most recently retired reader of the file is taken first.
        auto pooled = std::find_if(readerPool.rbegin(), readerPool.rend(),
                                   [&](const PooledReader &p) { return p.path == path; });
        if (!path.empty() && pooled != readerPool.rend()) {
            entry.reader = std::move(pooled->reader);
            // A reverse iterator's base lies one element further on, so stepping once before
            // calling base gives the forward iterator of the very element just emptied.
            readerPool.erase(std::next(pooled).base());
        } else {
            auto reader = std::make_unique<ClipAudioReader>();
            if (!path.empty() && reader->open(QString::fromStdString(path)))
                entry.reader = std::move(reader);
        }
        // Stored even when the reader is null, so a file that fails to open is not tried again at
        // every block while its clip is being mixed.
        it = readers.emplace(clip.clipId, std::move(entry)).first;
    }
    it->second.pass = mixPass;
    ClipAudioReader *reader = it->second.reader.get();
    if (reader)
        reader->setDecodeBudget(decodeBudget); // kept and pooled readers follow a change too
    return reader;
}

// Reuses the clip's chain while the plug-in paths match in number and order; otherwise the whole
// chain is built anew. A changed state alone does not rebuild it: a running plug-in gets a new
// state only through setVstState.
std::vector<AudioMixer::ChainSlot> &AudioMixer::chainFor(const MixerClip &clip)
{
    Chain &held = chains[clip.clipId];
    held.pass = mixPass;
    std::vector<ChainSlot> &chain = held.plugins;
    bool same = chain.size() == clip.vstPaths.size();
    for (size_t i = 0; same && i < chain.size(); ++i)
        same = chain[i].path == clip.vstPaths[i];
    if (same)
        return chain;

    // A plug-in that does not load keeps its place and passes audio through,
    // so it is not loaded again at every block.
    std::vector<ChainSlot> fresh;
    for (size_t i = 0; i < clip.vstPaths.size(); ++i) {
        ChainSlot slot;
        slot.path = clip.vstPaths[i];
        auto host = std::make_unique<VSTHost>();
        if (host->loadPlugin(slot.path, 48000)) {
            if (i < clip.vstStates.size() && !clip.vstStates[i].isEmpty())
                host->setState(std::vector<char>(clip.vstStates[i].begin(), clip.vstStates[i].end()));
            slot.host = std::move(host);
        }
        fresh.push_back(std::move(slot));
    }
    chain = std::move(fresh);
    return chain;
}

// Holds the lock for the whole block, so a call from another thread waits while files are decoded
// and plug-ins are loaded.
void AudioMixer::mixBlock(std::int64_t blockStart, float *mix, int frames)
{
    const std::int64_t blockEnd = blockStart + frames;
    std::lock_guard lock(clipMutex);
    // Must come before the loop: a reader retired here is already in the pool when the next clip
    // of the same file asks for one in this block.
    releaseOutside(blockStart, blockEnd);
    for (const MixerClip &c : clipList) {
        if (c.startSample >= blockEnd || c.endSample <= blockStart)
            continue;
        ClipAudioReader *reader = readerFor(c);
        if (!reader || std::abs(c.speed) < 0.01)
            continue;
        // The part of the block the clip covers. For a block at 48000 with 4096 frames and a clip
        // starting at 50000, first is 50000, n is 2096, and writing begins 2000 frames into the
        // mix.
        const std::int64_t first = std::max(blockStart, c.startSample);
        const int n = int(std::min(c.endSample, blockEnd) - first);
        if (n <= 0)
            continue;

        // Source positions at the first output frame and just past the last. At speed 2 with
        // sourceIn at 1000 and n = 4096 they are 1000 and 9192, so 8196 frames are read from 1000.
        // A negative speed makes t the smaller one, hence the min and max. The 4 spare frames let
        // interpolation reach the frame after the last position.
        const double u = double(first - c.startSample) * c.speed + double(c.sourceInSample);
        const double t = double(first - c.startSample + n) * c.speed + double(c.sourceInSample);
        const std::int64_t lo = std::int64_t(std::min(u, t));
        const std::int64_t count = std::int64_t(std::max(u, t)) - lo + 4;
        const std::vector<float> source = reader->readSamples(lo, int(count));
        const std::int64_t available = std::int64_t(source.size() / 2);

        // Members rather than locals, so their memory is reused from clip to clip. Frames skipped
        // below keep the silence set here.
        clipOutput.assign(size_t(n) * 2, 0.0f);
        clipGain.assign(size_t(n), 1.0f);
        // An overlap with a neighbour overrides the clip's own fade on that side. Lengths up to 1
        // ms count as no fade.
        const double fadeInLength = c.crossfadeIn > 0.001 ? c.crossfadeIn : (c.fadeIn > 0.001 ? c.fadeIn : 0.0);
        const double fadeOutLength = c.crossfadeOut > 0.001 ? c.crossfadeOut : (c.fadeOut > 0.001 ? c.fadeOut : 0.0);
        for (int i = 0; i < n; ++i) {
            const double p = double(i) * c.speed + u - double(lo);
            // Uses floor because a cast would turn -0.5 into 0 and let a position before the
            // source through.
            const std::int64_t k = std::int64_t(std::floor(p));
            if (k < 0 || k + 1 >= available)
                continue;
            // Linear interpolation: position 2.25 takes 0.75 of frame 2 and 0.25 of frame 3.
            const float f = float(p - double(k));
            for (int ch = 0; ch < 2; ++ch)
                clipOutput[size_t(i) * 2 + ch] = (1.0f - f) * source[size_t(k) * 2 + ch] + f * source[size_t(k + 1) * 2 + ch];
            const double e = double(first + i - c.startSample) / 48000.0;
            double fade = 1.0;
            if (fadeInLength > 0 && e < fadeInLength)
                fade = e / fadeInLength;
            // Multiplied, so both fades apply where they meet in a short clip. In a 3 s clip with
            // a 1 s fade-out, 2.75 s gives 0.25.
            if (fadeOutLength > 0 && e > c.duration - fadeOutLength)
                fade *= (c.duration - e) / fadeOutLength;
            // Only stored here and applied after the plug-ins, so they receive the signal at full
            // level and the fade also covers what they add.
            clipGain[size_t(i)] = float(c.volume.valueAt(e) * std::clamp(fade, 0.0, 1.0));
        }

        if (!c.vstPaths.empty()) {
            std::vector<ChainSlot> &chain = chainFor(c);
            // Automation is evaluated once per block, at its first frame inside the clip. With
            // 4096 frames a parameter moves in steps of about 85 ms.
            const double localTime = double(first - c.startSample) / 48000.0;
            for (size_t j = 0; j < chain.size(); ++j) {
                VSTHost *host = chain[j].host.get();
                if (!host)
                    continue;
                if (j < c.vstAutomation.size()) {
                    const auto &automation = c.vstAutomation[j];
                    for (auto it = automation.cbegin(); it != automation.cend(); ++it) {
                        if (!it.key().startsWith(QLatin1String("VST_")))
                            continue;
                        const QStringList parts = it.key().split(QLatin1Char('_'));
                        if (parts.size() < 2)
                            continue;
                        bool ok = false;
                        // The number after the first underscore is the parameter id, so a key
                        // beginning VST_7_ addresses parameter 7.
                        const uint id = parts[1].toUInt(&ok);
                        host->setParameter(ok ? id : 0u, it.value().valueAt(localTime));
                    }
                }
                // Works in place, so each plug-in hears the output of the one before it.
                host->processAudio(clipOutput.data(), n, 2);
            }
        }

        const float w = c.trackGain;
        float *out = mix + (first - blockStart) * 2;
        for (int i = 0; i < n; ++i) {
            const float g = w * clipGain[size_t(i)];
            // Added without a limit, since several clips share the buffer; sums beyond 1 are
            // clamped only in toPcm16.
            out[i * 2] += g * clipOutput[size_t(i) * 2];
            out[i * 2 + 1] += g * clipOutput[size_t(i) * 2 + 1];
        }
    }
}

void AudioMixer::toPcm16(const float *mix, std::int16_t *out, int samples)
{
    for (int i = 0; i < samples; ++i) {
        float x = mix[i];
        // Clamping does not remove NaN, and converting NaN to an integer is undefined.
        if (!std::isfinite(x))
            x = 0.0f;
        // Leaves headroom: 1.0 becomes 29162, and clipping begins only above about 1.12.
        const float y = std::clamp(x * 0.89f, -1.0f, 1.0f);
        out[i] = std::int16_t(y * 32767.0f);
    }
}

// Sets the value on the running plug-in, if there is one, and in the clip's copy of the
// automation. The copy matters because mixBlock sends the automation again at every block and
// would bring the old value back. The next updateTimeline replaces the copy with the model's.
void AudioMixer::setVstParameter(int clipId, int pluginIndex, std::uint32_t paramId, float value)
{
    std::lock_guard lock(clipMutex);
    auto chain = chains.find(clipId);
    if (chain != chains.end() && pluginIndex >= 0 && size_t(pluginIndex) < chain->second.plugins.size()
        && chain->second.plugins[size_t(pluginIndex)].host)
        chain->second.plugins[size_t(pluginIndex)].host->setParameter(paramId, value);

    // The closing underscore keeps parameter 1 from matching the keys of parameter 12.
    const QString prefix = QStringLiteral("VST_%1_").arg(paramId);
    for (MixerClip &c : clipList) {
        if (c.clipId != clipId || pluginIndex < 0 || size_t(pluginIndex) >= c.vstAutomation.size())
            continue;
        auto &automation = c.vstAutomation[size_t(pluginIndex)];
        for (auto it = automation.begin(); it != automation.end(); ++it) {
            if (it.key().startsWith(prefix)) {
                it.value().value = value;
                it.value().animated = false;
                break;
            }
        }
    }
}

void AudioMixer::setVstState(int clipId, int pluginIndex, const QByteArray &state)
{
    std::lock_guard lock(clipMutex);
    auto chain = chains.find(clipId);
    if (chain != chains.end() && pluginIndex >= 0 && size_t(pluginIndex) < chain->second.plugins.size()
        && chain->second.plugins[size_t(pluginIndex)].host)
        chain->second.plugins[size_t(pluginIndex)].host->setState(std::vector<char>(state.begin(), state.end()));
    // A chain made again for this clip starts from it.
    for (MixerClip &c : clipList) {
        if (c.clipId == clipId && pluginIndex >= 0 && size_t(pluginIndex) < c.vstStates.size())
            c.vstStates[size_t(pluginIndex)] = state;
    }
}
