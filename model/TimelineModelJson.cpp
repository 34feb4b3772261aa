// TimelineModel: the project file's reader and writer.

#include "model/TimelineModel.h"

#include "model/GeneratedMediaPath.h"

#include <QFileInfo>
#include <QJsonArray>

#include <cmath>
#include <set>

namespace {

QJsonObject videoTrackToJson(const Track &t)
{
    return {{"muted", t.muted}, {"hidden", t.hidden}, {"opacity", t.opacity}};
}

QJsonObject audioTrackToJson(const Track &t)
{
    return {{"muted", t.muted}, {"hidden", t.hidden}, {"volume", t.volume}};
}

// A track read from the file carries only its own row's gain.
Track trackFromJson(const QJsonObject &json, bool video)
{
    Track t;
    t.muted = json.value("muted").toBool(false);
    t.hidden = json.value("hidden").toBool(false);
    t.opacity = video ? json.value("opacity").toDouble(1.0) : 0.0;
    t.volume = video ? 0.0 : json.value("volume").toDouble(1.0);
    return t;
}

QJsonObject mediaToJson(const MediaItem &m)
{
    QJsonObject json{{"id", m.id},         {"path", m.path},     {"dur", m.duration},
                     {"isText", m.isText}, {"folder", m.folder}, {"w", m.width},
                     {"h", m.height},      {"proxy", m.proxyPath}, {"pReady", m.proxyReady},
                     {"hasV", m.hasVideo}, {"hasA", m.hasAudio}, {"fps", m.fps}};
    if (m.isText)
        json.insert("textProps", m.textProperties.toJson());
    return json;
}

MediaItem mediaFromJson(const QJsonObject &json)
{
    MediaItem m;
    m.id = json.value("id").toInt(0);
    m.path = json.value("path").toString();
    m.duration = json.value("dur").toDouble(0.0);
    m.isText = json.value("isText").toBool(false);
    m.folder = json.value("folder").toString();
    m.width = json.value("w").toInt(0);
    m.height = json.value("h").toInt(0);
    m.proxyPath = json.value("proxy").toString();
    m.proxyReady = json.value("pReady").toBool(false);
    // Files written before the frame rate was stored read the old default.
    m.fps = json.value("fps").toDouble(30.0);

    m.name = fileNamePart(m.path);
    const MediaKind kind = MediaKind::fromPath(m.path);
    m.isImage = kind.isImage;
    m.isGif = kind.isGif;
    m.hasVideo = json.value("hasV").toBool(kind.hasVideo);
    m.hasAudio = json.value("hasA").toBool(kind.hasAudio);

    if (m.isText) {
        m.textProperties.fromJson(json.value("textProps").toObject());
        m.isImage = false;
        m.hasVideo = true;
        m.hasAudio = false;
        m.name = QStringLiteral("Text: ") + m.textProperties.text.left(10) + QStringLiteral("...");
    } else if (GeneratedMediaPath::isColor(m.path)) {
        m.isImage = true;
        m.hasVideo = true;
        m.hasAudio = false;
        const QString colour = GeneratedMediaPath::content(m.path);
        m.name = colour.mid(1).compare(QLatin1String("00000000"), Qt::CaseInsensitive) == 0
                     ? QStringLiteral("Transparent Object")
                     : QStringLiteral("Solid Color: ") + colour;
    } else {
        m.isMissing = !QFileInfo::exists(m.path);
    }
    return m;
}

// Reads an array of tracks and pads it to the wanted count (at least one).
std::vector<Track> readTracks(const QJsonArray &array, int wanted, bool video)
{
    std::vector<Track> tracks;
    for (const QJsonValue &t : array)
        tracks.push_back(trackFromJson(t.toObject(), video));
    while (int(tracks.size()) < wanted)
        tracks.emplace_back();
    if (tracks.empty())
        tracks.emplace_back();
    return tracks;
}

// An id read from a file must leave room for the counter above it.
bool leavesRoomAbove(int id)
{
    return id < TimelineModel::maxIdCounter;
}

// A project document names at least one of the members the writer writes,
// each of the type the writer gives it, and its media and clips are objects.
// Anything else is some other document and is not read as an empty project.
bool looksLikeProject(const QJsonObject &root)
{
    static const std::pair<const char *, QJsonValue::Type> members[] = {
        {"duration", QJsonValue::Double},   {"nextClipId", QJsonValue::Double}, {"nextLinkId", QJsonValue::Double},
        {"numV", QJsonValue::Double},       {"numA", QJsonValue::Double},       {"videoTracks", QJsonValue::Array},
        {"audioTracks", QJsonValue::Array}, {"binFolders", QJsonValue::Array},  {"media", QJsonValue::Array},
        {"clips", QJsonValue::Array},       {"projSettings", QJsonValue::Object}};
    bool known = false;
    for (const auto &[key, type] : members) {
        const auto it = root.constFind(QLatin1String(key));
        if (it == root.constEnd())
            continue;
        if (it->type() != type)
            return false;
        known = true;
    }
    for (const char *records : {"media", "clips"})
        for (const QJsonValue &record : root.value(QLatin1String(records)).toArray())
            if (!record.isObject())
                return false;
    return known;
}

bool positiveFinite(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// Project settings the editor can draw into; an impossible value takes its default.
bool repairSettings(ProjectSettings &s)
{
    const ProjectSettings defaults;
    const ProjectSettings read = s;
    if (s.width <= 0)
        s.width = defaults.width;
    if (s.height <= 0)
        s.height = defaults.height;
    if (!positiveFinite(s.fps))
        s.fps = defaults.fps;
    return !(s == read);
}

} // namespace

QJsonObject TimelineModel::toJson() const
{
    QJsonArray video, audio, folders, mediaArray, clipArray;
    for (const Track &t : videoTracks)
        video.append(videoTrackToJson(t));
    for (const Track &t : audioTracks)
        audio.append(audioTrackToJson(t));
    for (const QString &f : binFolders)
        folders.append(f);
    for (const auto &[id, item] : media)
        mediaArray.append(mediaToJson(item));
    for (const Clip &c : clips)
        clipArray.append(c.toJson());

    return {{"duration", duration},
            {"nextClipId", nextClipId},
            {"nextLinkId", nextLinkId},
            {"numV", int(videoTracks.size())},
            {"numA", int(audioTracks.size())},
            {"videoTracks", video},
            {"audioTracks", audio},
            {"binFolders", folders},
            {"media", mediaArray},
            {"clips", clipArray},
            {"projSettings", QJsonObject{{"w", settings.width}, {"h", settings.height}, {"fps", settings.fps}}}};
}

bool TimelineModel::fromJson(const QJsonObject &root, bool *repaired)
{
    clear();
    if (repaired)
        *repaired = false;
    if (!looksLikeProject(root))
        return false;
    // A file beyond the limits is refused whole, so that whatever is read
    // saves to a file that reads again.
    auto refuse = [this] {
        clear();
        return false;
    };

    const int numV = root.value("numV").toInt(1);
    const int numA = root.value("numA").toInt(1);
    const QJsonArray videoArray = root.value("videoTracks").toArray();
    const QJsonArray audioArray = root.value("audioTracks").toArray();
    if (numV > maxTracksPerKind || numA > maxTracksPerKind || videoArray.size() > maxTracksPerKind
        || audioArray.size() > maxTracksPerKind)
        return refuse();

    const int storedClipId = root.value("nextClipId").toInt(1);
    const int storedLinkId = root.value("nextLinkId").toInt(1);
    if (storedClipId > maxIdCounter || storedLinkId > maxIdCounter)
        return refuse();
    // Below 1 a counter would hand out the "unnumbered" clip id -1 or the
    // "not linked" 0.
    nextClipId = std::max(storedClipId, 1);
    nextLinkId = std::max(storedLinkId, 1);

    videoTracks = readTracks(videoArray, numV, true);
    audioTracks = readTracks(audioArray, numA, false);

    for (const QJsonValue &f : root.value("binFolders").toArray())
        binFolders.append(f.toString());

    for (const QJsonValue &m : root.value("media").toArray()) {
        MediaItem item = mediaFromJson(m.toObject());
        const int id = item.id;
        if (!leavesRoomAbove(id))
            return refuse();
        raiseCounterAbove(nextMediaId, id);
        media.insert_or_assign(id, std::move(item));
    }

    // What the editor cannot show or edit is mended or left out, and said so.
    bool mended = false;
    // No medium has a negative id (-1 is a clip's "no medium"): such media
    // draw new ids, and the clips and image parameters naming them follow.
    std::map<int, int> renumbered;
    while (!media.empty() && media.begin()->first < 0) {
        MediaItem item = std::move(media.begin()->second);
        media.erase(media.begin());
        if (!leavesRoomAbove(nextMediaId))
            return refuse();
        renumbered[item.id] = nextMediaId;
        item.id = nextMediaId++;
        media.insert_or_assign(item.id, std::move(item));
        mended = true;
    }
    const auto mediumNow = [&renumbered](int id) {
        const auto it = renumbered.find(id);
        return it == renumbered.end() ? id : it->second;
    };
    const QJsonArray clipArray = root.value("clips").toArray();
    clips.reserve(clipArray.size());
    for (const QJsonValue &c : clipArray) {
        Clip clip;
        clip.fromJson(c.toObject());
        if (!leavesRoomAbove(clip.id) || !leavesRoomAbove(clip.linkId))
            return refuse();
        clip.mediaId = mediumNow(clip.mediaId);
        for (ClipEffect &effect : clip.effects)
            for (int &image : effect.imageParams)
                image = mediumNow(image);
        // Nothing to show: no medium, no length, no row of either kind.
        const bool kindKnown = clip.trackType == 0 || clip.trackType == 1;
        if (!media.count(clip.mediaId) || !positiveFinite(clip.duration) || !std::isfinite(clip.start)
            || !std::isfinite(clip.sourceIn) || !kindKnown || clip.trackIndex < 0
            || clip.trackIndex >= maxTracksPerKind) {
            mended = true;
            continue;
        }
        if (!std::isfinite(clip.speed) || clip.speed == 0.0) {
            clip.speed = Clip().speed;
            mended = true;
        }
        clips.push_back(std::move(clip));
    }
    // A clip on a row beyond the last gets its row.
    for (const Clip &c : clips) {
        std::vector<Track> &rows = c.trackType == 0 ? videoTracks : audioTracks;
        if (size_t(c.trackIndex) >= rows.size()) {
            rows.resize(size_t(c.trackIndex) + 1);
            mended = true;
        }
    }
    // The counters must stay above every id in use, whatever the file says,
    // or a later new clip would share an id with one read here.
    for (const Clip &c : clips) {
        raiseCounterAbove(nextClipId, c.id);
        raiseCounterAbove(nextLinkId, c.linkId);
    }
    // Unnumbered clips and the later ones of a repeated id draw new ids.
    std::set<int> seen;
    for (Clip &c : clips) {
        if (c.id != -1 && seen.insert(c.id).second)
            continue;
        mended = mended || c.id != -1;
        if (!drawClipId(c.id))
            return refuse();
        seen.insert(c.id);
    }

    // Read last: a refused file leaves them as they were.
    if (root.contains("projSettings")) {
        const QJsonObject s = root.value("projSettings").toObject();
        settings.width = s.value("w").toInt(1920);
        settings.height = s.value("h").toInt(1080);
        settings.fps = s.value("fps").toDouble(30.0);
    }
    mended = repairSettings(settings) || mended;
    if (repaired)
        *repaired = mended;

    sortClipsByStart();
    // Derived data: the stored duration may be stale or absent.
    recalculateDuration();
    return true;
}
