/*
 * Holds the timeline's clips, media and tracks in plain containers and hands out their ids. Clips
 * are found by scanning for an id and are addressed elsewhere by their position, which changes
 * whenever the list is sorted or shortened. Adding clips sorts the list and updates the total
 * duration, whereas the removal methods leave the duration to the caller. Neighbour tests and
 * snapping compare clip edges only within one track, given by its type and index.
 */
#include "model/TimelineModel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

namespace {

// Hands out the counter's value and steps it. At maxIdCounter it fails and leaves `id` untouched,
// so the counter never passes that limit.
bool drawId(int &counter, int &id)
{
    if (counter >= TimelineModel::maxIdCounter)
        return false;
    id = counter++;
    return true;
}

} // namespace

TimelineModel::TimelineModel()
{
    videoTracks.emplace_back();
    audioTracks.emplace_back();
}

// Judges by the suffix alone, ignoring case, without opening the file: "PHOTO.JPG" is an image.
// Other suffixes leave the kind as constructed.
MediaKind MediaKind::fromPath(const QString &path)
{
    const QString lower = path.toLower();
    auto endsWithAny = [&](std::initializer_list<const char *> suffixes) {
        return std::any_of(suffixes.begin(), suffixes.end(),
                           [&](const char *s) { return lower.endsWith(QLatin1String(s)); });
    };
    MediaKind kind;
    if (endsWithAny({".png", ".jpg", ".jpeg"})) {
        kind.isImage = true;
        kind.hasAudio = false;
    } else if (endsWithAny({".gif"})) {
        kind.isGif = true;
        kind.hasAudio = false;
    } else if (endsWithAny({".mp3", ".wav", ".aac", ".m4a", ".ogg", ".flac"})) {
        kind.hasVideo = false;
    }
    return kind;
}

QString fileNamePart(const QString &path)
{
    // Takes the later of the two separators, so mixed paths work. With neither present the cut is
    // -1 and the whole path is returned.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// A path already in the list gives its existing id, and the new duration is ignored. The result is
// -1, with nothing added, when the media ids have run out.
int TimelineModel::addMedia(const QString &path, double mediaDuration)
{
    const int existing = mediaIdOfPath(path);
    if (existing >= 0)
        return existing;

    MediaItem item;
    if (!drawId(nextMediaId, item.id))
        return -1;
    item.path = path;
    item.name = fileNamePart(path);
    const MediaKind kind = MediaKind::fromPath(path);
    item.isImage = kind.isImage;
    item.isGif = kind.isGif;
    item.hasVideo = kind.hasVideo;
    item.hasAudio = kind.hasAudio;
    // Stills and GIFs that come without a usable length get 5 s: an image with 0.0 becomes 5.0,
    // while a GIF with 2.4 keeps it.
    if ((kind.isImage || kind.isGif) && mediaDuration <= 0.001)
        mediaDuration = 5.0;
    item.duration = mediaDuration;
    const int id = item.id;
    media.emplace(id, std::move(item));
    return id;
}

int TimelineModel::mediaIdOfPath(const QString &path) const
{
    for (const auto &[id, item] : media)
        if (item.path == path)
            return id;
    return -1;
}

void TimelineModel::appendDefaultTrack()
{
    videoTracks.emplace_back();
}

// The counters restart at 1, so old ids will be handed out again; whatever still remembers a clip
// or medium by id must not outlive this call. One track of each type remains, as after
// construction.
void TimelineModel::clear()
{
    clips.clear();
    media.clear();
    binFolders.clear();
    nextMediaId = nextClipId = nextLinkId = 1;
    duration = 0.0;
    videoTracks.assign(1, Track());
    audioTracks.assign(1, Track());
}

MediaItem *TimelineModel::mediaById(int id)
{
    auto it = media.find(id);
    return it == media.end() ? nullptr : &it->second;
}

const MediaItem *TimelineModel::mediaById(int id) const
{
    auto it = media.find(id);
    return it == media.end() ? nullptr : &it->second;
}

QString TimelineModel::mediaPath(int id) const
{
    const MediaItem *item = mediaById(id);
    return item ? item->path : QString();
}

// The pointer leads into the clip vector, so adding, removing or sorting clips can leave it
// dangling or on another clip.
Clip *TimelineModel::clipById(int id)
{
    const int index = indexOfClip(id);
    return index < 0 ? nullptr : &clips[index];
}

const Clip *TimelineModel::clipById(int id) const
{
    const int index = indexOfClip(id);
    return index < 0 ? nullptr : &clips[index];
}

int TimelineModel::indexOfClip(int id) const
{
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].id == id)
            return int(i);
    return -1;
}

std::vector<int> TimelineModel::selectedClipIndices() const
{
    std::vector<int> indices;
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].selected)
            indices.push_back(int(i));
    return indices;
}

// True when the clip has an in transition and another clip on its track ends within 1 ms of its
// start. The other clip's own transition is not looked at.
bool TimelineModel::hasTransitionNeighbourBefore(const Clip &clip) const
{
    if (clip.inTransition.type == 0)
        return false;
    return std::any_of(clips.begin(), clips.end(), [&](const Clip &other) {
        return other.id != clip.id && other.trackType == clip.trackType
            && other.trackIndex == clip.trackIndex && std::abs(other.end() - clip.start) < 0.001;
    });
}

bool TimelineModel::hasTransitionNeighbourAfter(const Clip &clip) const
{
    if (clip.outTransition.type == 0)
        return false;
    return std::any_of(clips.begin(), clips.end(), [&](const Clip &other) {
        return other.id != clip.id && other.trackType == clip.trackType
            && other.trackIndex == clip.trackIndex && std::abs(other.start - clip.end()) < 0.001;
    });
}

std::vector<double> TimelineModel::getSnapPoints(const std::vector<int> &excludedIndices) const
{
    // Positions outside the list are ignored. The points come in clip order, unsorted, and two
    // clips that meet give the same time twice.
    std::vector<bool> excluded(clips.size(), false);
    for (int i : excludedIndices)
        if (i >= 0 && size_t(i) < clips.size())
            excluded[i] = true;
    std::vector<double> points;
    points.reserve(clips.size() * 2);
    for (size_t i = 0; i < clips.size(); ++i) {
        if (excluded[i])
            continue;
        points.push_back(clips[i].start);
        points.push_back(clips[i].end());
    }
    return points;
}

void TimelineModel::recalculateDuration()
{
    // Starting from 0 makes an empty timeline 0 long.
    double latest = 0.0;
    for (const Clip &c : clips)
        latest = std::max(latest, c.end());
    duration = latest;
}

// Adjusts a wanted shift of the listed clips: first it is held so that none would start before 0,
// then it snaps to the nearest edge of an unlisted clip on the same track. The positions in
// `indices` must be valid, as they are used unchecked.
double TimelineModel::selectionTimeOffset(const std::vector<int> &indices, double delta) const
{
    if (indices.empty())
        return 0.0;

    // Each correction only raises the shift, so the strictest clip wins: starts of 2 and 5 with a
    // shift of -3 give -2, and the spacing between the clips is kept.
    for (int i : indices)
        if (clips[i].start + delta < 0)
            delta = -clips[i].start;

    // Listed clips move together, so their own edges must not serve as targets.
    std::vector<bool> listed(clips.size(), false);
    for (int i : indices)
        listed[i] = true;

    // The ends and starts of the unlisted clips per row, by time, so that a
    // selection of thousands looks only at the edges within reach of each
    // of its clips instead of at every clip of the list.
    struct Edge
    {
        double time;
        int clip;
    };
    struct RowEdges
    {
        std::vector<Edge> ends, starts;
    };
    std::map<std::pair<int, int>, RowEdges> rows;
    for (size_t j = 0; j < clips.size(); ++j) {
        if (listed[j])
            continue;
        RowEdges &row = rows[{clips[j].trackType, clips[j].trackIndex}];
        row.ends.push_back({clips[j].end(), int(j)});
        row.starts.push_back({clips[j].start, int(j)});
    }
    const auto byTime = [](const Edge &a, const Edge &b) { return a.time < b.time; };
    for (auto &[key, row] : rows) {
        std::sort(row.ends.begin(), row.ends.end(), byTime);
        std::sort(row.starts.begin(), row.starts.end(), byTime);
    }

    // The nearest edge within 0.1 s wins; among equally near ones the first
    // a scan would meet (listed clip in order, then unlisted clip in list
    // order, a start against an end before an end against a start).
    constexpr double reach = 0.1;
    // Any value above the reach will do, since the first edge accepted is always nearer.
    double best = 1000.0;
    bool found = false;
    double snapped = 0.0;
    size_t bestListed = 0;
    int bestClip = 0;
    int bestKind = 0;
    for (size_t n = 0; n < indices.size(); ++n) {
        const Clip &moving = clips[indices[n]];
        const auto row = rows.find({moving.trackType, moving.trackIndex});
        if (row == rows.end())
            continue;
        const double s = moving.start, d = moving.duration;
        // The offset that puts the clip's edge on an edge found is
        // time - first - second, in the order the subtraction is made.
        auto consider = [&](const std::vector<Edge> &edges, double target, int kind, double first, double second) {
            // Jumps to the first edge within reach. The comparison reads only the time, so the 0
            // for the clip has no effect.
            auto it = std::lower_bound(edges.begin(), edges.end(), Edge{target - reach, 0}, byTime);
            for (; it != edges.end() && it->time <= target + reach; ++it) {
                const double distance = std::abs(target - it->time);
                // The loop bounds let in edges exactly at the reach; this strict test, written to
                // fail on NaN too, drops them.
                if (!(distance < reach))
                    continue;
                // Edges come in time order, not list order, so equal distances need an explicit
                // rule. For a target of 10 with edges at 9.9375 and 10.0625, both 0.0625 away, the
                // clip earlier in the list wins, whichever edge came first.
                const bool earlier = std::tie(n, it->clip, kind) < std::tie(bestListed, bestClip, bestKind);
                if (distance < best || (found && distance == best && earlier)) {
                    best = distance;
                    snapped = it->time - first - second;
                    found = true;
                    bestListed = n;
                    bestClip = it->clip;
                    bestKind = kind;
                }
            }
        };
        // Starts are held against ends and ends against starts, so clips snap to touch, not to
        // line up. A clip at 4 lasting 2, shifted by 3.95, would end at 9.95; a start at 10 turns
        // the shift into 10 - 2 - 4 = 4.
        consider(row->second.ends, s + delta, 0, s, 0.0);
        consider(row->second.starts, s + delta + d, 1, d, s);
    }
    return found ? snapped : delta;
}

bool TimelineModel::drawClipId(int &id)
{
    return drawId(nextClipId, id);
}

bool TimelineModel::drawLinkId(int &id)
{
    return drawId(nextLinkId, id);
}

// Lets a caller check before an edit that all its ids can be drawn, rather than run out halfway. A
// counter 2 below the limit has exactly two ids left.
bool TimelineModel::hasIdsFor(int clipIds, int linkIds, int mediaIds) const
{
    // The counters stay within [1, maxIdCounter]: the differences cannot overflow.
    return maxIdCounter - nextClipId >= clipIds && maxIdCounter - nextLinkId >= linkIds
           && maxIdCounter - nextMediaId >= mediaIds;
}

void TimelineModel::raiseCounterAbove(int &counter, int id)
{
    // Keeps later drawn ids clear of this one: with the counter at 5, id 9 raises it to 10 and id
    // 3 changes nothing. The sum is made only below the limit, so it cannot overflow.
    if (id >= counter)
        counter = id < maxIdCounter ? id + 1 : maxIdCounter;
}

// The clips keep the ids they bring, so both counters are raised past them. The list is sorted
// afterwards, which makes positions taken before the call stale.
void TimelineModel::addClips(const std::vector<Clip> &newClips)
{
    clips.reserve(clips.size() + newClips.size());
    for (const Clip &c : newClips) {
        clips.push_back(c);
        raiseCounterAbove(nextClipId, c.id);
        raiseCounterAbove(nextLinkId, c.linkId);
    }
    sortClipsByStart();
    recalculateDuration();
}

// Later clips move down one position, so further indices taken before the call no longer fit. A
// position outside the list does nothing.
void TimelineModel::removeClipAt(int index)
{
    if (index >= 0 && size_t(index) < clips.size())
        clips.erase(clips.begin() + index);
}

void TimelineModel::removeClipsAt(const std::vector<int> &indices)
{
    // One pass instead of one erase per index; the survivors keep their order.
    std::vector<bool> doomed(clips.size(), false);
    // Flags make a repeated index harmless, and positions outside the list are skipped.
    for (int i : indices)
        if (i >= 0 && size_t(i) < clips.size())
            doomed[i] = true;
    // `kept` is the next free place: with clips 1 and 3 of five doomed, clip 2 moves to 1 and clip
    // 4 to 2, and the tail from 3 is erased.
    size_t kept = 0;
    for (size_t i = 0; i < clips.size(); ++i) {
        if (doomed[i])
            continue;
        // Avoids moving a clip onto itself before the first gap.
        if (kept != i)
            clips[kept] = std::move(clips[i]);
        ++kept;
    }
    clips.erase(clips.begin() + kept, clips.end());
}

void TimelineModel::sortClipsByStart()
{
    auto byStart = [](const Clip &a, const Clip &b) { return a.start < b.start; };
    // A list already in order is left untouched, so positions and pointers stay valid in that
    // case.
    if (std::is_sorted(clips.begin(), clips.end(), byStart))
        return;
    // Clips are large: sort positions, then move each clip once.
    std::vector<int> order(clips.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Stable, so clips with equal starts keep their order, and sorting again changes nothing.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return clips[a].start < clips[b].start; });
    std::vector<Clip> sorted;
    sorted.reserve(clips.size());
    for (int i : order)
        sorted.push_back(std::move(clips[i]));
    clips = std::move(sorted);
}
