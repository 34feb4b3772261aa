/*
 * Copies the selected clips by value and later builds new clips from those copies, in a model that
 * may hold another project. paste() first counts the clip, link and media ids it will need and
 * stops before any change when they are short. It then picks the tracks and builds the clips one
 * by one. Tracks and media records enter the model along the way, while the clips are handed back
 * for the caller to add.
 */
#include "app/ClipClipboard.h"

#include "app/TrackPlacement.h"
#include "engine/decoding/MediaProbe.h"
#include "model/GeneratedMediaPath.h"
#include "model/TimelineModel.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace {

// paste() asks this both when counting ids and when building, and the two must agree: generated
// media take an id per clip, files one per new path.
bool isGenerated(const MediaItem &media)
{
    return media.isText || media.path.startsWith(GeneratedMediaPath::colorPrefix);
}

// Source track groups, (kind, index) ascending, and the track each lands on.
std::map<std::pair<int, int>, int> targetTracks(TimelineModel &model, const std::vector<ClipClipboardEntry> &entries,
                                                double playhead)
{
    // Each group's span runs from its earliest start to its latest end, so that its clips stay
    // together on one track. Offsets 0 and 8 with durations 5 and 4, pasted at 10, need 10 to 22
    // free.
    std::map<std::pair<int, int>, std::pair<double, double>> spans;
    for (const ClipClipboardEntry &e : entries) {
        const std::pair<int, int> group{e.clip.trackType, e.clip.trackIndex};
        const double start = playhead + e.offset;
        const double end = start + e.clip.duration;
        auto it = spans.find(group);
        if (it == spans.end())
            spans.emplace(group, std::make_pair(start, end));
        else
            it->second = {std::min(it->second.first, start), std::max(it->second.second, end)};
    }
    std::map<std::pair<int, int>, int> targets;
    std::set<int> taken[2];
    for (const auto &[group, span] : spans) {
        const int kind = group.first == 0 ? 0 : 1;
        const int track = TrackPlacement::freeTrackOrAppend(model, kind, span.first, span.second, taken[kind]);
        // The pasted clips are not in the model yet, so `taken` is what tells the next search of
        // this kind that the track is spoken for.
        taken[kind].insert(track);
        targets[group] = track;
    }
    return targets;
}

// A new record of the copied generated medium for the clip `clipId`.
int registerGenerated(TimelineModel &model, const ClipClipboardEntry &e, int clipId, qint64 stampMs)
{
    // All clips of one paste share stampMs; the clip id keeps their paths apart. Stamp 5000 and
    // clip 12 give "?uid=paste_5000_12".
    const QString path = GeneratedMediaPath::withoutSuffix(e.media.path) + QStringLiteral("?uid=paste_")
                         + QString::number(stampMs) + QLatin1Char('_') + QString::number(clipId);
    const int id = model.addMedia(path, e.clip.duration);
    if (MediaItem *item = model.mediaById(id)) {
        item->isText = e.media.isText;
        item->textProperties = e.media.textProperties;
        item->isImage = e.media.isImage;
        item->name = e.media.name;
        item->hasAudio = false;
    }
    return id;
}

// The model's record of the copied file; registered with the copied probe
// values when there is none. `registered` tells whether it was.
int attachFile(TimelineModel &model, const MediaItem &copied, bool &registered)
{
    registered = false;
    // A record the model already has is returned unchanged: the copied values do not overwrite
    // what this project holds for the file.
    const int existing = model.mediaIdOfPath(copied.path);
    if (existing >= 0)
        return existing;
    const int id = model.addMedia(copied.path, copied.duration);
    if (MediaItem *item = model.mediaById(id)) {
        // addMedia took the name and the GIF flag from the path.
        MediaProbe::of(copied).applyTo(*item);
        item->isMissing = copied.isMissing;
        registered = true;
    }
    return id;
}

} // namespace

bool ClipClipboard::copySelection(const TimelineModel &model)
{
    const std::vector<int> indices = model.selectedClipIndices();
    if (indices.empty())
        return false;
    // Measuring from the earliest start keeps offsets from going negative: starts 7 and 4 become 3
    // and 0.
    double earliest = model.clips[std::size_t(indices.front())].start;
    for (int i : indices)
        earliest = std::min(earliest, model.clips[std::size_t(i)].start);

    m_entries.clear();
    for (int i : indices) {
        ClipClipboardEntry entry;
        entry.clip = model.clips[std::size_t(i)];
        entry.offset = entry.clip.start - earliest;
        if (const MediaItem *media = model.mediaById(entry.clip.mediaId)) {
            entry.media = *media;
            // Pictures stay with the project; a paste asks for them again.
            entry.media.thumbnail = QImage();
            entry.hasMedia = true;
        }
        m_entries.push_back(std::move(entry));
    }
    return true;
}

ClipPaste ClipClipboard::paste(TimelineModel &model, double playhead, qint64 stampMs) const
{
    ClipPaste result;
    // Sets count duplicates once: two linked clips on one new file need one link id and one media
    // id. Generated media are counted per clip instead.
    std::set<int> copiedLinks;
    std::set<QString> newFiles;
    int generated = 0;
    for (const ClipClipboardEntry &e : m_entries) {
        if (e.clip.linkId != 0)
            copiedLinks.insert(e.clip.linkId);
        if (e.hasMedia && isGenerated(e.media))
            ++generated;
        else if (e.hasMedia && model.mediaIdOfPath(e.media.path) < 0)
            newFiles.insert(e.media.path);
    }
    if (!model.hasIdsFor(int(m_entries.size()), int(copiedLinks.size()), generated + int(newFiles.size()))) {
        result.idsUsedUp = true;
        return result;
    }

    const std::map<std::pair<int, int>, int> targets = targetTracks(model, m_entries, playhead);
    std::map<int, int> newLinks; // copied link id -> new link id

    for (const ClipClipboardEntry &e : m_entries) {
        Clip clip = e.clip;
        // Running out here ends the loop, and the clips finished so far are still returned.
        if (!model.drawClipId(clip.id))
            break;
        clip.start = playhead + e.offset;
        clip.selected = true;
        // The lookup uses the copied clip's own track; targetTracks() made an entry for each such
        // group, so at() finds one.
        clip.trackIndex = targets.at({e.clip.trackType, e.clip.trackIndex});
        clip.thumbnail = QImage();
        clip.thumbnailLoaded = false;

        if (e.hasMedia) {
            bool registered = false;
            const int mediaId = isGenerated(e.media) ? registerGenerated(model, e, clip.id, stampMs)
                                                     : attachFile(model, e.media, registered);
            if (mediaId < 0)
                break;
            clip.mediaId = mediaId;
            if (registered)
                result.registeredFileMedia.push_back(mediaId);
        }

        // The first clip of a copied link group draws the new id and the rest reuse it, so
        // partners stay linked to each other and not to the originals. A link id of 0 stays 0.
        if (clip.linkId != 0) {
            auto link = newLinks.find(e.clip.linkId);
            if (link == newLinks.end()) {
                int newLink = 0;
                if (!model.drawLinkId(newLink))
                    break;
                link = newLinks.emplace(e.clip.linkId, newLink).first;
            }
            clip.linkId = link->second;
        }
        // The end is read before the move, which may leave `clip` emptied.
        result.latestEnd = std::max(result.latestEnd, clip.end());
        result.clips.push_back(std::move(clip));
    }
    return result;
}
