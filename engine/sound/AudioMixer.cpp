/*
 * Turns the timeline's audio clips into blocks of summed float stereo. updateTimeline replaces the
 * clip list; each mixBlock call then works in three stages: with the clip mutex held it settles
 * pending flags and plans a ClipRead per audible clip, without the mutex it opens and reads media,
 * and with the mutex again it checks each plan against the current list and adds the clip through
 * mixClip. Because of that gap, the reader map is altered only by the mixing thread, and other
 * threads leave it flags to act on. toPcm16 is the separate last step to 16-bit output.
 */
#include "engine/sound/AudioMixer.h"

#include "engine/sound/AudioReaderOpener.h"
#include "engine/sound/ClipAudioReader.h"
#include "engine/files/MediaAnswers.h"
#include "engine/plugins/VSTHost.h"
#include "model/TimelineModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

AudioMixer::AudioMixer(ff::Interrupt *jobCancel, Opens opens)
    : readCancel(jobCancel ? jobCancel : &ownCancel)
    , decodeBudget(ClipAudioReader::playbackBudget)
{
    // retireReader adds before it trims, so the pool briefly holds one more than its limit; the
    // extra place spares a reallocation.
    readerPool.reserve(poolLimit + 1);
    // A null opener is how the rest of the class tells the off-line mix from playback.
    if (opens == Opens::Aside)
        opener = std::make_unique<AudioReaderOpener>(readCancel);
}

AudioMixer::~AudioMixer()
{
    std::lock_guard lock(clipMutex);
    chains.clear(); // plug-ins go before the readers
    readers.clear();
    readerPool.clear();
}

void AudioMixer::updateTimeline(const TimelineModel *model)
{
    std::lock_guard lock(clipMutex);
    clipList.clear();
    if (!model) {
        // Keeps a flag that is already set, since no block may have run since the last update. The
        // chains are left alone here: with an empty clip list the next block reaches none of them
        // and lets them go.
        mediaChanged = mediaChanged || !mediaPaths.empty();
        mediaPaths.clear();
        return;
    }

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
        // The index is checked before use, so a clip on a track that does not exist gets gain 0
        // instead of reading past the list.
        const bool onTrack = c.trackIndex >= 0 && size_t(c.trackIndex) < model->audioTracks.size();
        const Track *track = onTrack ? &model->audioTracks[size_t(c.trackIndex)] : nullptr;
        m.trackGain = (!track || track->muted) ? 0.0f : float(track->volume);
        m.fadeIn = c.fadeIn;
        m.fadeOut = c.fadeOut;
        m.speed = c.speed;
        m.volume = c.opacity;
        m.startSample = secondsToSamples(c.start);
        m.endSample = secondsToSamples(c.start + c.duration);
        m.sourceInSample = secondsToSamples(c.sourceIn);
        // The three vectors grow together, so one index names the same plug-in in each. Skipped
        // effects take no place: the pluginIndex given to setVstParameter and setVstState counts
        // only enabled VST3 effects that have a path.
        for (const ClipEffect &e : c.effects) {
            if (!e.enabled || e.type != ClipEffect::Vst3Plugin || e.vst3Path.isEmpty())
                continue;
            m.vstPaths.push_back(e.vst3Path.toStdString());
            m.vstStates.push_back(e.vst3State);
            m.vstAutomation.push_back(e.customProps);
        }
        live.insert(c.id);
        groups[c.trackIndex].push_back(std::move(m));
    }

    for (auto &[track, group] : groups) {
        // The overlap test below looks only at neighbours and so needs the clips in order of
        // start. The stable sort keeps clips with equal starts in the model's order.
        std::stable_sort(group.begin(), group.end(),
                         [](const MixerClip &a, const MixerClip &b) { return a.start < b.start; });
        for (size_t i = 0; i + 1 < group.size(); ++i) {
            const double endA = group[i].start + group[i].duration;
            if (endA > group[i + 1].start) {
                // The crossfade is the overlap, limited to the shorter clip. With one clip at 0 to
                // 5 s and the next at 4 to 10 s it is min(5, 6, 1) = 1 s, set as the first one's
                // fade out and the second one's fade in.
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

    std::map<int, std::string> paths;
    for (const auto &[id, item] : model->media)
        paths[id] = item.path.toStdString();
    // Only ever set here, never cleared: a second update before the next block must not hide the
    // change made by the first.
    if (paths != mediaPaths)
        mediaChanged = true;
    mediaPaths = std::move(paths);

    // The readers of clips that are gone are let go by the next block.
    for (auto it = chains.begin(); it != chains.end();)
        it = live.count(it->first) ? std::next(it) : chains.erase(it);
}

void AudioMixer::setDecodeBudget(std::chrono::milliseconds budget)
{
    std::lock_guard lock(clipMutex);
    decodeBudget = budget;
}

void AudioMixer::setAnswerLimit(std::chrono::milliseconds limit)
{
    std::lock_guard lock(clipMutex);
    answerLimit = limit;
}

void AudioMixer::cancelReads()
{
    // Takes no lock, so it can end a read without first waiting for a block or an update to
    // release the clip mutex.
    readCancel->cancel();
}

QString AudioMixer::stalledMedium() const
{
    return QString::fromStdString(firstStalled);
}

void AudioMixer::retireReader(ReaderEntry &entry)
{
    // Kept for the next clip of the same file, while it is among the last few.
    if (entry.reader && !entry.path.empty()) {
        // Takes the reader out of the entry but leaves the entry in the map; the caller erases it.
        // The newest goes to the back, so the trim below drops the one let go longest ago.
        readerPool.push_back(PooledReader{entry.path, std::move(entry.reader)});
        if (readerPool.size() > poolLimit)
            readerPool.erase(readerPool.begin());
    }
    entry.reader.reset();
}

void AudioMixer::releaseOutside(std::int64_t blockStart, std::int64_t blockEnd)
{
    // Works by marking: what this block reaches gets the new pass number, and whatever still
    // carries an older one is let go. Clips removed from the list are never marked, so their
    // readers go the same way.
    ++mixPass;
    for (const MixerClip &c : clipList) {
        // Both ranges exclude their end. For a block from 4096 to 8192, a clip ending at 4096 or
        // starting at 8192 is outside, and one starting at 8191 is inside.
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
        // An entry whose open is still under way has no reader to pool. It is erased with its
        // ticket, and takeOpened later finds no owner for the result.
        retireReader(it->second);
        it = readers.erase(it);
    }
    for (auto it = chains.begin(); it != chains.end();)
        it = it->second.pass == mixPass ? std::next(it) : chains.erase(it);
}

void AudioMixer::resetSources()
{
    std::lock_guard lock(clipMutex);
    chains.clear();
    // The readers cannot be cleared here: the mixing thread may be using one at this moment
    // without the clip mutex. mixBlock clears them when it next starts.
    sourcesReset = true;
}

std::vector<MixerClip> AudioMixer::clips() const
{
    std::lock_guard lock(clipMutex);
    return clipList;
}

int AudioMixer::openReaders() const
{
    int open = 0;
    for (const auto &[id, entry] : readers)
        open += entry.reader ? 1 : 0;
    return open + int(readerPool.size());
}

int AudioMixer::opensPending() const
{
    return opener ? opener->pending() : 0;
}

int AudioMixer::openChains() const
{
    std::lock_guard lock(clipMutex);
    return int(chains.size());
}

AudioMixer::ReaderEntry &AudioMixer::readerFor(const MixerClip &clip)
{
    // A medium that is not in the project yields an empty path. Its entry is still made, but it is
    // neither pooled nor opened, so the clip stays silent.
    auto known = mediaPaths.find(clip.mediaId);
    static const std::string none;
    const std::string &path = known == mediaPaths.end() ? none : known->second;
    auto it = readers.find(clip.clipId);
    // Clip ids restart in every project: a reader belongs to its clip, its
    // medium and that medium's file together.
    if (it != readers.end() && (it->second.mediaId != clip.mediaId || it->second.path != path)) {
        retireReader(it->second);
        readers.erase(it);
        it = readers.end();
    }
    if (it == readers.end()) {
        ReaderEntry entry;
        entry.mediaId = clip.mediaId;
        entry.path = path;
        // Searched from the back, so the reader let go most recently is taken first. It is moved
        // out, not shared: two clips of one file playing together each have their own reader and
        // position.
        auto pooled = std::find_if(readerPool.rbegin(), readerPool.rend(),
                                   [&](const PooledReader &p) { return p.path == path; });
        if (!path.empty() && pooled != readerPool.rend()) {
            entry.reader = std::move(pooled->reader);
            // A reverse iterator's base lies one element past the one it names, hence the step
            // first. In a pool of three with a match at index 2, base() is the end, and the base
            // of the next one is index 2.
            readerPool.erase(std::next(pooled).base());
        } else {
            entry.opening = !path.empty();
        }
        // A std::map keeps its elements in place when others are added, so the entry pointers
        // mixBlock collects stay valid while later clips get theirs.
        it = readers.emplace(clip.clipId, std::move(entry)).first;
    }
    it->second.pass = mixPass;
    return it->second;
}

void AudioMixer::openEntry(ReaderEntry &entry, std::chrono::milliseconds limit)
{
    // With an opener, `opening` stays true while a ticket is out, so the ticket is what stops a
    // second request for the same entry at the next block.
    if (!entry.opening || entry.ticket != 0)
        return;
    if (opener) {
        // Asked for while the record lets it be tried; the clip is silent
        // until its reader comes.
        if (!MediaAnswers::instance().mayTry(QString::fromStdString(entry.path)))
            return;
        // Incremented before use, so the first ticket is 1 and 0 can mean that none is out.
        entry.ticket = ++lastTicket;
        opener->request(entry.ticket, entry.path, limit);
        return;
    }
    // Cleared before the attempt, so a file that fails to open is not tried again at every block.
    entry.opening = false;
    // Once a medium did not answer the off-line mix has failed: nothing
    // more is opened, so it ends without another wait.
    if (!firstStalled.empty())
        return;
    auto reader = std::make_unique<ClipAudioReader>(limit);
    // Set before open, so that cancelReads can end the opening as well as later reads.
    reader->setReadCancel(readCancel);
    if (reader->open(QString::fromStdString(entry.path)))
        entry.reader = std::move(reader);
    else if (reader->stalled())
        forgetStalled(entry.path);
}

void AudioMixer::takeOpened()
{
    if (!opener)
        return;
    for (AudioReaderOpener::Opened &opened : opener->takeFinished()) {
        if (opened.reader)
            opened.reader->setReadCancel(readCancel);
        // Matched by ticket and not by clip id: the entry may have been dropped and made again for
        // the same clip, perhaps with another file, while the open was under way.
        auto owner = std::find_if(readers.begin(), readers.end(),
                                  [&](const auto &entry) { return entry.second.ticket == opened.ticket; });
        if (owner == readers.end()) {
            // Its clip went meanwhile: kept for the next clip of the file.
            if (opened.reader) {
                ReaderEntry unclaimed;
                unclaimed.path = opened.path;
                unclaimed.reader = std::move(opened.reader);
                retireReader(unclaimed);
            }
            continue;
        }
        ReaderEntry &entry = owner->second;
        entry.ticket = 0;
        entry.reader = std::move(opened.reader);
        // A medium that did not answer is asked for again when the record
        // allows; one that is missing or unreadable stays silent for the clip.
        entry.opening = !entry.reader && opened.stalled;
        if (opened.stalled)
            forgetStalled(opened.path);
    }
}

void AudioMixer::forgetStalled(const std::string &path)
{
    MediaAnswers::instance().noteSilent(QString::fromStdString(path));
    if (firstStalled.empty())
        firstStalled = path;
    // Every clip of the file loses its reader, not just the one that stalled, since each would
    // otherwise wait out the limit by itself. Entries are changed but not erased, because mixBlock
    // may hold pointers to them and `path` may refer to one entry's own string.
    for (auto &[id, entry] : readers) {
        if (entry.path == path) {
            entry.reader.reset();
            // Playback tries it again when its time comes.
            entry.opening = opener != nullptr;
        }
    }
    readerPool.erase(std::remove_if(readerPool.begin(), readerPool.end(),
                                    [&](const PooledReader &p) { return p.path == path; }),
                     readerPool.end());
}

std::vector<AudioMixer::ChainSlot> &AudioMixer::chainFor(const MixerClip &clip)
{
    // Called from mixClip with the clip mutex held. Only the plug-in paths and their order are
    // compared, so a chain keeps running when nothing but a state differs; setVstState is what
    // brings a new state to a live one.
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
            // The saved state is given once, at loading; an empty one leaves the plug-in as it
            // loaded.
            if (i < clip.vstStates.size() && !clip.vstStates[i].isEmpty())
                host->setState(std::vector<char>(clip.vstStates[i].begin(), clip.vstStates[i].end()));
            slot.host = std::move(host);
        }
        fresh.push_back(std::move(slot));
    }
    chain = std::move(fresh);
    return chain;
}

bool AudioMixer::mixBlock(std::int64_t blockStart, float *mix, int frames, bool waitForOpens)
{
    const std::int64_t blockEnd = blockStart + frames;

    // What the block reads, found with the clip mutex held.
    std::unique_lock lock(clipMutex);
    if (sourcesReset) {
        readers.clear(); // opens under way go to the pool when they finish
        readerPool.clear();
        firstStalled.clear();
        // Both flags are settled at once: with every entry gone, each clip looks up its medium
        // afresh anyway.
        sourcesReset = mediaChanged = false;
    }
    if (mediaChanged) {
        // Clips without a reader look at their media again (a medium that
        // did not answer, when the record lets it be tried).
        for (auto it = readers.begin(); it != readers.end();)
            it = (it->second.reader || it->second.ticket != 0) ? std::next(it) : readers.erase(it);
        mediaChanged = false;
    }
    // Copied while the mutex is held, since both may be changed from another thread during the
    // reads below.
    const std::chrono::milliseconds budget = decodeBudget;
    const std::chrono::milliseconds limit = answerLimit;
    releaseOutside(blockStart, blockEnd);
    clipReads.clear();
    for (size_t i = 0; i < clipList.size(); ++i) {
        const MixerClip &c = clipList[i];
        if (c.startSample >= blockEnd || c.endSample <= blockStart)
            continue;
        ReaderEntry &entry = readerFor(c);
        // Nearly stopped clips are not read, but this comes after readerFor, so their entry is in
        // place and already marked for this block.
        if (std::abs(c.speed) < 0.01)
            continue;
        ClipRead read;
        read.index = i;
        read.clipId = c.clipId;
        read.entry = &entry;
        // The clip's share of the block. For a block from 4096 to 8192 and a clip from 5000 to
        // 20000, first is 5000 and count is 3192.
        read.first = std::max(blockStart, c.startSample);
        read.count = int(std::min(c.endSample, blockEnd) - read.first);
        if (read.count <= 0)
            continue;
        // Timeline samples since the clip's start, scaled by speed, plus the source offset. With
        // that share, speed 2 and a source start of 48000, from is 48000, to is 54384 and span is
        // 6384 + 4 = 6388.
        read.from = double(read.first - c.startSample) * c.speed + double(c.sourceInSample);
        const double to = double(read.first - c.startSample + read.count) * c.speed + double(c.sourceInSample);
        // At a negative speed `to` lies before `from`, so the lower of the two is where the
        // forward read starts. The 4 extra samples leave room for the rounding and for the
        // right-hand neighbour that interpolation needs.
        read.low = std::int64_t(std::min(read.from, to));
        read.span = std::int64_t(std::max(read.from, to)) - read.low + 4;
        read.speed = c.speed;
        clipReads.push_back(std::move(read));
    }
    lock.unlock();

    // Opened and read without it: a medium that is slow to answer holds up
    // this thread only (playback's, not even that for an open), never an update.
    takeOpened();
    if (waitForOpens) {
        // All the opens are asked for before any is checked, so they run side by side. A medium
        // that may not be tried yet has no ticket and does not hold the block back.
        for (ClipRead &read : clipReads)
            openEntry(*read.entry, limit);
        if (std::any_of(clipReads.begin(), clipReads.end(),
                        [](const ClipRead &read) { return read.entry->ticket != 0; }))
            return false;
    }
    for (ClipRead &read : clipReads) {
        ReaderEntry &entry = *read.entry;
        openEntry(entry, limit);
        // Tested anew for each clip: a stall earlier in this loop may have taken this entry's
        // reader too, if both play the same file.
        if (!entry.reader)
            continue;
        entry.reader->setDecodeBudget(budget); // kept and pooled readers follow a change too
        read.source = entry.reader->readSamples(read.low, int(read.span));
        if (entry.reader->stalled())
            forgetStalled(entry.path); // what it read before it stalled is still mixed
    }

    lock.lock();
    for (const ClipRead &read : clipReads) {
        if (read.source.empty())
            continue;
        // The clip as the block began; an update meanwhile that moved or
        // removed it leaves it out of this block.
        const MixerClip *clip = read.index < clipList.size() ? &clipList[read.index] : nullptr;
        // The stored index is a shortcut that holds if the list did not change; otherwise the clip
        // is looked for by its id.
        if (!clip || clip->clipId != read.clipId) {
            auto found = std::find_if(clipList.begin(), clipList.end(),
                                      [&](const MixerClip &m) { return m.clipId == read.clipId; });
            clip = found == clipList.end() ? nullptr : &*found;
        }
        // The plan is worked out again from the current clip and must match exactly, or the
        // samples read would belong to another position. Exact comparison of doubles works because
        // unchanged values give the same result. A new volume, fade or track gain does not fail
        // the test and is heard in this block.
        if (!clip || clip->speed != read.speed || std::max(blockStart, clip->startSample) != read.first
            || std::min(clip->endSample, blockEnd) - read.first != read.count
            || double(read.first - clip->startSample) * clip->speed + double(clip->sourceInSample) != read.from)
            continue;
        mixClip(*clip, read, blockStart, mix);
    }
    return true;
}

void AudioMixer::mixClip(const MixerClip &c, const ClipRead &read, std::int64_t blockStart, float *mix)
{
    const std::int64_t first = read.first;
    const int n = read.count;
    const double u = read.from;
    const std::int64_t lo = read.low;
    const std::vector<float> &source = read.source;
    // Interleaved stereo, so half the number of floats is the number of frames.
    const std::int64_t available = std::int64_t(source.size() / 2);

    // Both buffers start at silence with gain 1, so frames the read did not deliver stay silent
    // but still pass through the plug-ins.
    clipOutput.assign(size_t(n) * 2, 0.0f);
    clipGain.assign(size_t(n), 1.0f);
    // A crossfade takes the place of the clip's own fade at that end, and lengths of up to 0.001 s
    // count as no fade.
    const double fadeInLength = c.crossfadeIn > 0.001 ? c.crossfadeIn : (c.fadeIn > 0.001 ? c.fadeIn : 0.0);
    const double fadeOutLength = c.crossfadeOut > 0.001 ? c.crossfadeOut : (c.fadeOut > 0.001 ? c.fadeOut : 0.0);
    for (int i = 0; i < n; ++i) {
        // The position within the samples read; its fraction blends two neighbouring frames. At
        // speed 0.5 with u and lo both 100, i = 3 gives p = 1.5, half of frame 1 and half of frame
        // 2.
        const double p = double(i) * c.speed + u - double(lo);
        const std::int64_t k = std::int64_t(std::floor(p));
        if (k < 0 || k + 1 >= available)
            continue;
        const float f = float(p - double(k));
        for (int ch = 0; ch < 2; ++ch)
            clipOutput[size_t(i) * 2 + ch] = (1.0f - f) * source[size_t(k) * 2 + ch] + f * source[size_t(k + 1) * 2 + ch];
        // Seconds since the clip's start on the timeline, not in the block, so fades and volume
        // curves run on smoothly from one block to the next.
        const double e = double(first + i - c.startSample) / 48000.0;
        double fade = 1.0;
        if (fadeInLength > 0 && e < fadeInLength)
            fade = e / fadeInLength;
        // Multiplied, so a fade in and a fade out that overlap both apply. In a 10 s clip with a 2
        // s fade out, e = 9 gives (10 - 9) / 2 = 0.5.
        if (fadeOutLength > 0 && e > c.duration - fadeOutLength)
            fade *= (c.duration - e) / fadeOutLength;
        // Kept apart from the samples and applied after the plug-ins, which therefore get the clip
        // at its full level. Only the fade is clamped; the volume may exceed 1.
        clipGain[size_t(i)] = float(c.volume.valueAt(e) * std::clamp(fade, 0.0, 1.0));
    }

    if (!c.vstPaths.empty()) {
        std::vector<ChainSlot> &chain = chainFor(c);
        // Automation is read once per block, at the first sample the clip covers in it, and holds
        // for all n frames.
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
                    // The parameter's id is the second part of the key: "VST_12_x" gives 12.
                    const QStringList parts = it.key().split(QLatin1Char('_'));
                    if (parts.size() < 2)
                        continue;
                    bool ok = false;
                    const uint id = parts[1].toUInt(&ok);
                    host->setParameter(ok ? id : 0u, it.value().valueAt(localTime));
                }
            }
            // Works in place on the clip's buffer, so each plug-in gets the output of the one
            // before it.
            host->processAudio(clipOutput.data(), n, 2);
        }
    }

    const float w = c.trackGain;
    // A clip that starts inside the block is added from its own offset: first 5000 in a block at
    // 4096 begins 904 frames, or 1808 floats, in.
    float *out = mix + (first - blockStart) * 2;
    for (int i = 0; i < n; ++i) {
        const float g = w * clipGain[size_t(i)];
        out[i * 2] += g * clipOutput[size_t(i) * 2];
        out[i * 2 + 1] += g * clipOutput[size_t(i) * 2 + 1];
    }
}

void AudioMixer::toPcm16(const float *mix, std::int16_t *out, int samples)
{
    for (int i = 0; i < samples; ++i) {
        float x = mix[i];
        // Must come before the clamp, which lets NaN through; converting NaN to an integer is
        // undefined.
        if (!std::isfinite(x))
            x = 0.0f;
        // Full scale 1.0 becomes 0.89 and then 29162, while 1.2 becomes 1.068, is clamped to 1 and
        // gives 32767.
        const float y = std::clamp(x * 0.89f, -1.0f, 1.0f);
        out[i] = std::int16_t(y * 32767.0f);
    }
}

void AudioMixer::setVstParameter(int clipId, int pluginIndex, std::uint32_t paramId, float value)
{
    std::lock_guard lock(clipMutex);
    auto chain = chains.find(clipId);
    // The live plug-in gets the value at once, if the clip has a chain now and this plug-in
    // loaded.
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
                // The copied automation has to change as well, or the next block would set the old
                // value again in mixClip. This stands until updateTimeline copies the model anew.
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
