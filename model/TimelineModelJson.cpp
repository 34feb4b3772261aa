// TimelineModel: the project file's reader and writer.

#include "model/TimelineModel.h"

#include "model/GeneratedMediaPath.h"
#include "model/ProjectLimits.h"

#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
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

// A track read from the file carries only its own row's gain, from 0 to 1
// as the row's slider sets it.
Track trackFromJson(const QJsonObject &json, bool video, bool &mended)
{
    Track t;
    t.muted = json.value("muted").toBool(false);
    t.hidden = json.value("hidden").toBool(false);
    t.opacity = video ? json.value("opacity").toDouble(1.0) : 0.0;
    t.volume = video ? 0.0 : json.value("volume").toDouble(1.0);
    double &gain = video ? t.opacity : t.volume;
    const double read = gain;
    gain = std::clamp(gain, 0.0, 1.0);
    mended = mended || !(gain == read);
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

bool positiveFinite(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// Brings `value` into [lowest, highest], NaN to `fallback`; true when it changed.
bool bound(double &value, double lowest, double highest, double fallback)
{
    const double read = value;
    value = std::isnan(value) ? fallback : std::clamp(value, lowest, highest);
    return !(value == read);
}

// A whole number the file holds, brought to the nearest in [lowest, highest]
// (`mended` then says so); anything but a number reads as `fallback`.
int wholeNumber(const QJsonValue &json, int fallback, int lowest, int highest, bool &mended)
{
    if (!json.isDouble())
        return fallback;
    const double read = json.toDouble();
    const double kept = std::clamp(std::round(read), double(lowest), double(highest));
    mended = mended || !(kept == read);
    return int(kept);
}

// The name of a medium without a file: one the reader made for clips whose
// medium the file does not hold.
QString pathlessName(int id)
{
    return QStringLiteral("Missing medium %1").arg(id);
}

// Reads a medium and brings its length, picture size and rate within the
// limits; `mended` tells when it had to.
MediaItem mediaFromJson(const QJsonObject &json, bool &mended)
{
    MediaItem m;
    m.id = json.value("id").toInt(0);
    m.path = json.value("path").toString();
    m.duration = json.value("dur").toDouble(0.0);
    mended = bound(m.duration, 0.0, ProjectLimits::maxTime, 0.0) || mended;
    m.isText = json.value("isText").toBool(false);
    m.folder = json.value("folder").toString();
    m.width = wholeNumber(json.value("w"), 0, 0, ProjectLimits::maxMediaSide, mended);
    m.height = wholeNumber(json.value("h"), 0, 0, ProjectLimits::maxMediaSide, mended);
    m.proxyPath = json.value("proxy").toString();
    m.proxyReady = json.value("pReady").toBool(false);
    // Files written before the frame rate was stored read the old default,
    // and so does a rate of 0 or less.
    m.fps = json.value("fps").toDouble(MediaItem().fps);
    if (!positiveFinite(m.fps)) {
        m.fps = MediaItem().fps;
        mended = true;
    }
    mended = bound(m.fps, ProjectLimits::minMediaFps, ProjectLimits::maxMediaFps, MediaItem().fps) || mended;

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
        if (m.path.isEmpty())
            m.name = pathlessName(m.id);
    }
    return m;
}

// Reads an array of tracks and pads it to the wanted count (at least one).
std::vector<Track> readTracks(const QJsonArray &array, int wanted, bool video, bool &mended)
{
    std::vector<Track> tracks;
    for (const QJsonValue &t : array)
        tracks.push_back(trackFromJson(t.toObject(), video, mended));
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
    // The stored duration is derived data: earlier versions wrote an endless
    // one as null.
    static const std::pair<const char *, QJsonValue::Type> members[] = {
        {"duration", QJsonValue::Double},   {"nextClipId", QJsonValue::Double}, {"nextLinkId", QJsonValue::Double},
        {"numV", QJsonValue::Double},       {"numA", QJsonValue::Double},       {"videoTracks", QJsonValue::Array},
        {"audioTracks", QJsonValue::Array}, {"binFolders", QJsonValue::Array},  {"media", QJsonValue::Array},
        {"clips", QJsonValue::Array},       {"projSettings", QJsonValue::Object}};
    bool known = false;
    for (const auto &[key, type] : members) {
        const auto it = root.constFind(QLatin1String(key));
        if (it == root.constEnd() || (it->isNull() && it.key() == QLatin1String("duration")))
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

// A side of the canvas the file holds: 0 or less takes `fallback`, any other
// the nearest the project settings allow.
int canvasSide(const QJsonValue &json, int fallback, bool &mended)
{
    if (json.isDouble() && !(json.toDouble() > 0.0)) {
        mended = true;
        return fallback;
    }
    return wholeNumber(json, fallback, ProjectLimits::minCanvasSide, ProjectLimits::maxCanvasSide, mended);
}

// Brings a clip's times, speed and keyed values within the limits; true when
// anything changed. Its length must be positive and its times finite.
bool boundClip(Clip &c)
{
    using namespace ProjectLimits;
    bool changed = bound(c.duration, 0.0, maxTime, maxTime);
    // Its end too: a start and a length each within range may add up beyond it.
    changed = bound(c.start, 0.0, maxTime - c.duration, 0.0) || changed;
    changed = bound(c.sourceIn, -maxSourceTime, maxSourceTime, 0.0) || changed;
    const double speed = c.speed;
    if (!std::isfinite(c.speed) || std::abs(c.speed) < stillSpeed)
        c.speed = Clip().speed;
    else
        c.speed = std::copysign(std::clamp(std::abs(c.speed), minSpeed, maxSpeed), c.speed);
    changed = changed || !(c.speed == speed);
    for (double *fade : {&c.fadeIn, &c.fadeOut})
        changed = bound(*fade, 0.0, maxTime, 0.0) || changed;
    for (ClipTransition *transition : {&c.inTransition, &c.outTransition})
        changed = bound(transition->duration, 0.0, maxTime, ClipTransition().duration) || changed;
    return c.boundKeyedValues(maxKeyedValue, maxTime) || changed;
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

    // Derived, and always a number: a reader refuses a file whose duration is not.
    return {{"duration", std::isfinite(duration) ? duration : 0.0},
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

    // What the editor cannot show or edit is mended or left out, and said so.
    bool mended = false;
    videoTracks = readTracks(videoArray, numV, true, mended);
    audioTracks = readTracks(audioArray, numA, false, mended);

    for (const QJsonValue &f : root.value("binFolders").toArray())
        binFolders.append(f.toString());

    // No medium has a negative id (-1 is a clip's "no medium"), and no two
    // share one: such media draw new ids once every id read is known. The
    // clips and image parameters naming a negative id follow its first
    // medium; those naming a repeated id keep the first medium of it.
    std::multimap<int, MediaItem> unplaced; // by the id read
    for (const QJsonValue &m : root.value("media").toArray()) {
        MediaItem item = mediaFromJson(m.toObject(), mended);
        const int id = item.id;
        if (!leavesRoomAbove(id))
            return refuse();
        if (id < 0 || media.count(id)) {
            unplaced.emplace(id, std::move(item));
            continue;
        }
        raiseCounterAbove(nextMediaId, id);
        media.emplace(id, std::move(item));
    }
    // Drawn above every id a clip names, so that a clip of a medium the file
    // does not hold never shows one renumbered here.
    const QJsonArray clipArray = root.value("clips").toArray();
    for (const QJsonValue &c : clipArray)
        if (const int named = c.toObject().value("mid").toInt(0); named >= 0 && leavesRoomAbove(named))
            raiseCounterAbove(nextMediaId, named);
    std::map<int, int> renumbered;
    for (auto &[readId, item] : unplaced) {
        if (!leavesRoomAbove(nextMediaId))
            return refuse();
        item.id = nextMediaId++;
        if (item.path.isEmpty())
            item.name = pathlessName(item.id);
        if (readId < 0)
            renumbered.emplace(readId, item.id);
        media.emplace(item.id, std::move(item));
        mended = true;
    }
    const auto mediumNow = [&renumbered](int id) {
        const auto it = renumbered.find(id);
        return it == renumbered.end() ? id : it->second;
    };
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
        // Nothing to show: no length, no row of either kind.
        const bool kindKnown = clip.trackType == 0 || clip.trackType == 1;
        if (!positiveFinite(clip.duration) || !std::isfinite(clip.start) || !std::isfinite(clip.sourceIn) || !kindKnown
            || clip.trackIndex < 0 || clip.trackIndex >= maxTracksPerKind) {
            mended = true;
            continue;
        }
        mended = boundClip(clip) || mended;
        clips.push_back(std::move(clip));
    }
    // A clip whose medium the file does not hold (earlier versions could
    // delete a medium while an undo step still held a clip of it) is kept as
    // a clip of a missing medium of that id, without a file, to be relinked
    // like a moved one. An id that is negative or leaves no room above draws
    // a new one.
    std::map<int, int> standIn; // the id a clip names -> the missing medium's
    for (const Clip &c : clips)
        if (!media.count(c.mediaId))
            standIn.emplace(c.mediaId, c.mediaId);
    for (auto &[named, id] : standIn) {
        if (named < 0 || !leavesRoomAbove(named)) {
            if (!leavesRoomAbove(nextMediaId))
                return refuse();
            id = nextMediaId++;
        }
        MediaItem item;
        item.id = id;
        item.name = pathlessName(id);
        item.isMissing = true;
        item.hasVideo = item.hasAudio = false;
        media.emplace(id, std::move(item));
        mended = true;
    }
    for (Clip &c : clips) {
        const auto it = standIn.find(c.mediaId);
        if (it == standIn.end())
            continue;
        c.mediaId = it->second;
        // Of the kinds and long enough for every clip that shows it.
        MediaItem &item = media.at(c.mediaId);
        item.hasVideo = item.hasVideo || c.trackType == 0;
        item.hasAudio = item.hasAudio || c.trackType == 1;
        const double reach = c.speed < 0 ? c.sourceIn : c.sourceIn + c.duration * c.speed;
        item.duration = std::clamp(std::max(item.duration, reach), 0.0, ProjectLimits::maxTime);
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
        const ProjectSettings defaults;
        const QJsonObject s = root.value("projSettings").toObject();
        settings.width = canvasSide(s.value("w"), defaults.width, mended);
        settings.height = canvasSide(s.value("h"), defaults.height, mended);
        settings.fps = s.value("fps").toDouble(defaults.fps);
        if (positiveFinite(settings.fps))
            mended = bound(settings.fps, ProjectLimits::minProjectFps, ProjectLimits::maxProjectFps, defaults.fps)
                     || mended;
    }
    mended = repairSettings(settings) || mended;
    if (repaired)
        *repaired = mended;

    sortClipsByStart();
    // Derived data: the stored duration may be stale or absent.
    recalculateDuration();
    return true;
}
