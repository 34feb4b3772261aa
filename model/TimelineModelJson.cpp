// TimelineModel: the project file's reader and writer.

#include "model/TimelineModel.h"

#include "model/GeneratedMediaPath.h"
#include "model/TextCuts.h"
#include "model/ProjectLimits.h"

#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <map>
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

// A number as a repair line shows it.
QString shown(double value)
{
    return std::isnan(value) ? QStringLiteral("not a number") : QString::number(value, 'g', 10);
}

// "<what>: <field> <was>, set to <now>", the line for a value brought within
// its range; `unit` follows both numbers.
QString setLine(const QString &what, const char *field, double was, double now, const char *unit = "")
{
    const QString suffix = QString::fromLatin1(unit);
    return QStringLiteral("%1: %2 %3%4 out of range, set to %5%4")
        .arg(what, QString::fromLatin1(field), shown(was), suffix, shown(now));
}

// A track read from the file carries only its own row's gain, from 0 to 1
// as the row's slider sets it. `index` counts from 1, as the rows are named.
Track trackFromJson(const QJsonObject &json, bool video, int index, QStringList &repairs)
{
    Track t;
    t.muted = json.value("muted").toBool(false);
    t.hidden = json.value("hidden").toBool(false);
    t.opacity = video ? json.value("opacity").toDouble(1.0) : 0.0;
    t.volume = video ? 0.0 : json.value("volume").toDouble(1.0);
    double &gain = video ? t.opacity : t.volume;
    const double read = gain;
    gain = std::clamp(gain, 0.0, 1.0);
    if (!(gain == read))
        repairs << setLine(QStringLiteral("%1 track %2").arg(video ? "video" : "audio").arg(index),
                           video ? "opacity" : "volume", read, gain);
    return t;
}

QJsonObject mediaToJson(const MediaItem &m)
{
    QJsonObject json{{"id", m.id},         {"path", m.path},     {"dur", m.duration},
                     {"isText", m.isText}, {"folder", m.folder}, {"w", m.width},
                     {"h", m.height},      {"proxy", m.proxyPath}, {"pReady", m.proxyReady},
                     {"hasV", m.hasVideo}, {"hasA", m.hasAudio}, {"fps", m.fps},
                     {"isImg", m.isImage}};
    if (m.isText)
        json.insert("textProps", m.textProperties.toJson());
    return json;
}

bool positiveFinite(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// A frame rate within [lowest, highest] is kept; any other (zero, negative,
// infinite, not a number or beyond either end) takes `fallback`, with a line
// for `what` in `repairs`. One rule for every way out of the range: the
// nearest end is no likelier what the file meant than the default, and far
// below any real rate it is a picture every few minutes.
void rateWithin(double &rate, double lowest, double highest, double fallback, const QString &what,
                QStringList &repairs)
{
    if (rate >= lowest && rate <= highest)
        return;
    repairs << setLine(what, "frame rate", rate, fallback, " fps");
    rate = fallback;
}

// Brings `value` into [lowest, highest], NaN to `fallback`; when it
// changes, a line for `what`'s `field` goes to `repairs`.
void bound(double &value, double lowest, double highest, double fallback, const QString &what, const char *field,
           QStringList &repairs, const char *unit = "")
{
    const double read = value;
    value = std::isnan(value) ? fallback : std::clamp(value, lowest, highest);
    if (!(value == read))
        repairs << setLine(what, field, read, value, unit);
}

// A whole number the file holds, brought to the nearest in [lowest, highest]
// (a line for `what`'s `field` then says so); anything but a number reads as
// `fallback`.
int wholeNumber(const QJsonValue &json, int fallback, int lowest, int highest, const QString &what,
                const char *field, QStringList &repairs)
{
    if (!json.isDouble())
        return fallback;
    const double read = json.toDouble();
    const double kept = std::clamp(std::round(read), double(lowest), double(highest));
    if (!(kept == read))
        repairs << setLine(what, field, read, kept);
    return int(kept);
}

QString mediumName(int id)
{
    return QStringLiteral("medium %1").arg(id);
}

QString clipName(int id)
{
    return QStringLiteral("clip %1").arg(id);
}

// The name of a medium without a file: one the reader made for clips whose
// medium the file does not hold.
QString pathlessName(int id)
{
    return QStringLiteral("Missing medium %1").arg(id);
}

// Reads a medium and brings its length, picture size and rate within the
// limits; a line for each goes to `repairs` when it had to.
MediaItem mediaFromJson(const QJsonObject &json, QStringList &repairs)
{
    MediaItem m;
    m.id = json.value("id").toInt(0);
    const QString what = mediumName(m.id);
    m.path = json.value("path").toString();
    m.duration = json.value("dur").toDouble(0.0);
    bound(m.duration, 0.0, ProjectLimits::maxTime, 0.0, what, "duration", repairs, " s");
    m.isText = json.value("isText").toBool(false);
    m.folder = json.value("folder").toString();
    m.width = wholeNumber(json.value("w"), 0, 0, ProjectLimits::maxMediaSide, what, "picture width", repairs);
    m.height = wholeNumber(json.value("h"), 0, 0, ProjectLimits::maxMediaSide, what, "picture height", repairs);
    m.proxyPath = json.value("proxy").toString();
    m.proxyReady = json.value("pReady").toBool(false);
    // Files written before the frame rate was stored read the default, and
    // so does a rate beyond the range.
    m.fps = json.value("fps").toDouble(MediaItem().fps);
    rateWithin(m.fps, ProjectLimits::minMediaFps, ProjectLimits::maxMediaFps, MediaItem().fps, what, repairs);

    m.name = fileNamePart(m.path);
    const MediaKind kind = MediaKind::fromPath(m.path);
    // A still is told by its content at the import; files written before
    // media recorded it name it by its suffix.
    m.isImage = json.value("isImg").toBool(kind.isImage);
    m.isGif = kind.isGif;
    m.hasVideo = json.value("hasV").toBool(kind.hasVideo);
    m.hasAudio = json.value("hasA").toBool(kind.hasAudio);

    if (m.isText) {
        m.textProperties.fromJson(json.value("textProps").toObject());
        m.isImage = false;
        m.hasVideo = true;
        m.hasAudio = false;
        m.name = QStringLiteral("Text: ") + TextCuts::leading(m.textProperties.text, 10) + QStringLiteral("...");
    } else if (GeneratedMediaPath::isColor(m.path)) {
        m.isImage = true;
        m.hasVideo = true;
        m.hasAudio = false;
        const QString colour = GeneratedMediaPath::content(m.path);
        m.name = colour.mid(1).compare(QLatin1String("00000000"), Qt::CaseInsensitive) == 0
                     ? QStringLiteral("Transparent Object")
                     : QStringLiteral("Solid Color: ") + colour;
    } else if (m.path.isEmpty()) {
        // Nothing to read: waits to be located. Whether a named file is
        // there is not the reader's business (the window asks, off its
        // thread: a share that does not answer holds a look as long as a read).
        m.isMissing = true;
        m.name = pathlessName(m.id);
    }
    return m;
}

// Reads an array of tracks and pads it to the wanted count (at least one).
std::vector<Track> readTracks(const QJsonArray &array, int wanted, bool video, QStringList &repairs)
{
    std::vector<Track> tracks;
    for (const QJsonValue &t : array)
        tracks.push_back(trackFromJson(t.toObject(), video, int(tracks.size()) + 1, repairs));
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
void repairSettings(ProjectSettings &s, QStringList &repairs)
{
    const ProjectSettings defaults;
    const QString what = QStringLiteral("project settings");
    if (s.width <= 0) {
        repairs << setLine(what, "canvas width", s.width, defaults.width);
        s.width = defaults.width;
    }
    if (s.height <= 0) {
        repairs << setLine(what, "canvas height", s.height, defaults.height);
        s.height = defaults.height;
    }
    rateWithin(s.fps, ProjectLimits::minProjectFps, ProjectLimits::maxProjectFps, defaults.fps, what, repairs);
}

// A side of the canvas the file holds: 0 or less takes `fallback`, any other
// the nearest the project settings allow.
int canvasSide(const QJsonValue &json, int fallback, const char *field, QStringList &repairs)
{
    const QString what = QStringLiteral("project settings");
    if (json.isDouble() && !(json.toDouble() > 0.0)) {
        repairs << setLine(what, field, json.toDouble(), fallback);
        return fallback;
    }
    return wholeNumber(json, fallback, ProjectLimits::minCanvasSide, ProjectLimits::maxCanvasSide, what, field,
                       repairs);
}

// Brings a clip's times, speed and keyed values within the limits, a line
// for each change to `repairs`. Its length must be positive and its times
// finite.
void boundClip(Clip &c, QStringList &repairs)
{
    using namespace ProjectLimits;
    const QString what = clipName(c.id);
    bound(c.duration, 0.0, maxTime, maxTime, what, "duration", repairs, " s");
    // Its end too: a start and a length each within range may add up beyond it.
    bound(c.start, 0.0, maxTime - c.duration, 0.0, what, "start", repairs, " s");
    bound(c.sourceIn, -maxSourceTime, maxSourceTime, 0.0, what, "in-point", repairs, " s");
    const double speed = c.speed;
    if (!std::isfinite(c.speed) || std::abs(c.speed) < stillSpeed)
        c.speed = Clip().speed;
    else
        c.speed = std::copysign(std::clamp(std::abs(c.speed), minSpeed, maxSpeed), c.speed);
    if (!(c.speed == speed))
        repairs << setLine(what, "speed", speed, c.speed, "x");
    bound(c.fadeIn, 0.0, maxTime, 0.0, what, "fade-in", repairs, " s");
    bound(c.fadeOut, 0.0, maxTime, 0.0, what, "fade-out", repairs, " s");
    bound(c.inTransition.duration, 0.0, maxTime, ClipTransition().duration, what, "in-transition length", repairs,
          " s");
    bound(c.outTransition.duration, 0.0, maxTime, ClipTransition().duration, what, "out-transition length", repairs,
          " s");
    if (c.boundKeyedValues(maxKeyedValue, maxTime))
        repairs << QStringLiteral("%1: keyed values or key times out of range, brought within range").arg(what);
}

// Why a clip read cannot be shown at all; empty when it can.
QString unshowable(const Clip &clip)
{
    if (!positiveFinite(clip.duration))
        return QStringLiteral("duration %1 s is not a length").arg(shown(clip.duration));
    if (!std::isfinite(clip.start))
        return QStringLiteral("start %1 s is not a time").arg(shown(clip.start));
    if (!std::isfinite(clip.sourceIn))
        return QStringLiteral("in-point %1 s is not a time").arg(shown(clip.sourceIn));
    if (clip.trackType != 0 && clip.trackType != 1)
        return QStringLiteral("track kind %1 is neither video nor audio").arg(clip.trackType);
    return {};
}

QString trackKind(const Clip &clip)
{
    return clip.trackType == 0 ? QStringLiteral("video") : QStringLiteral("audio");
}

// Whether `clip` would cover another clip of `clips` on `row` of its kind
// (touching is not covering).
bool coversAClip(const std::vector<Clip> &clips, const Clip &clip, int row)
{
    const double end = clip.start + clip.duration;
    return std::any_of(clips.begin(), clips.end(), [&](const Clip &other) {
        return &other != &clip && other.trackType == clip.trackType && other.trackIndex == row
            && other.start < end && clip.start < other.start + other.duration;
    });
}

// A clip stored on a row that no project can have, below the first or past
// the most a kind may have, is kept on the nearest row of its kind, or on a
// new row when it would cover a clip there; only when no row can be added
// is it left out. A line for each names the row as stored.
void placeClipsOnRowsThatCannotExist(std::vector<Clip> &clips, std::vector<Track> &videoTracks,
                                     std::vector<Track> &audioTracks, QStringList &repairs)
{
    for (auto it = clips.begin(); it != clips.end();) {
        if (it->trackIndex >= 0 && it->trackIndex < TimelineModel::maxTracksPerKind) {
            ++it;
            continue;
        }
        std::vector<Track> &rows = it->trackType == 0 ? videoTracks : audioTracks;
        const QString stored = QStringLiteral("%1: stored on %2 track index %3, which does not exist")
                                   .arg(clipName(it->id), trackKind(*it))
                                   .arg(it->trackIndex);
        int row = it->trackIndex < 0 ? 0 : int(rows.size()) - 1;
        const bool covers = coversAClip(clips, *it, row);
        if (covers) {
            if (int(rows.size()) >= TimelineModel::maxTracksPerKind) {
                repairs << stored + QStringLiteral(", and no track can take it at its time, left out");
                it = clips.erase(it);
                continue;
            }
            rows.emplace_back();
            row = int(rows.size()) - 1;
        }
        it->trackIndex = row;
        repairs << QStringLiteral("%1; kept on %2%3%4")
                       .arg(stored, covers ? QStringLiteral("new track ") : QString(),
                            it->trackType == 0 ? QStringLiteral("V") : QStringLiteral("A"))
                       .arg(row + 1);
        ++it;
    }
}

// A medium as a repair line names it: its file, or a generated medium's name.
QString shownMedium(const MediaItem &m)
{
    if (m.isText || GeneratedMediaPath::isColor(m.path))
        return QStringLiteral("\"%1\"").arg(m.name);
    if (m.path.isEmpty())
        return QStringLiteral("a medium without a file");
    return QStringLiteral("\"%1\"").arg(m.path);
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

bool TimelineModel::fromJson(const QJsonObject &root, bool *repaired, QStringList *repairLines)
{
    clear();
    if (repaired)
        *repaired = false;
    if (repairLines)
        repairLines->clear();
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
    QStringList repairs;
    videoTracks = readTracks(videoArray, numV, true, repairs);
    audioTracks = readTracks(audioArray, numA, false, repairs);

    for (const QJsonValue &f : root.value("binFolders").toArray())
        binFolders.append(f.toString());

    // No medium has a negative id (-1 is a clip's "no medium"), and no two
    // share one. Of media sharing an id, the clips and image parameters
    // naming it show the last, as they did when a later medium replaced an
    // earlier one of its id; the earlier ones stay in the project. Those and
    // the media of negative ids draw new ids once every id read is known.
    std::vector<MediaItem> readMedia;
    std::map<int, std::size_t> lastOfId; // the id read -> its last medium in readMedia
    for (const QJsonValue &m : root.value("media").toArray()) {
        MediaItem item = mediaFromJson(m.toObject(), repairs);
        if (!leavesRoomAbove(item.id))
            return refuse();
        lastOfId[item.id] = readMedia.size();
        readMedia.push_back(std::move(item));
    }
    std::multimap<int, std::size_t> unplaced; // the id read -> a medium in readMedia
    for (std::size_t i = 0; i < readMedia.size(); ++i) {
        const int id = readMedia[i].id;
        if (id < 0 || lastOfId.at(id) != i) {
            unplaced.emplace(id, i);
            continue;
        }
        raiseCounterAbove(nextMediaId, id);
        media.emplace(id, readMedia[i]);
    }
    // Drawn above every id a clip names, so that a clip of a medium the file
    // does not hold never shows one renumbered here.
    const QJsonArray clipArray = root.value("clips").toArray();
    for (const QJsonValue &c : clipArray)
        if (const int named = c.toObject().value("mid").toInt(0); named >= 0 && leavesRoomAbove(named))
            raiseCounterAbove(nextMediaId, named);
    std::map<int, int> renumbered;
    for (const auto &[readId, index] : unplaced) {
        if (!leavesRoomAbove(nextMediaId))
            return refuse();
        MediaItem &item = readMedia[index];
        const std::size_t last = lastOfId.at(readId);
        item.id = nextMediaId++;
        if (item.path.isEmpty())
            item.name = pathlessName(item.id);
        if (index == last) {
            repairs << QStringLiteral("%1: negative id, given id %2").arg(mediumName(readId)).arg(item.id);
            renumbered.emplace(readId, item.id);
        } else {
            repairs << QStringLiteral("%1: more than one medium with this id; clips follow the last of them, %2; %3 "
                                      "given id %4")
                           .arg(mediumName(readId), shownMedium(readMedia[last]), shownMedium(item))
                           .arg(item.id);
        }
        media.emplace(item.id, std::move(item));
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
        // Nothing to show: no length, no row kind.
        if (const QString why = unshowable(clip); !why.isEmpty()) {
            repairs << QStringLiteral("%1: %2, left out").arg(clipName(clip.id), why);
            continue;
        }
        boundClip(clip, repairs);
        clips.push_back(std::move(clip));
    }
    // A clip on a row beyond the last gets its row, up to the most a kind
    // may have.
    for (const Clip &c : clips) {
        std::vector<Track> &rows = c.trackType == 0 ? videoTracks : audioTracks;
        if (c.trackIndex < maxTracksPerKind && c.trackIndex >= int(rows.size())) {
            rows.resize(size_t(c.trackIndex) + 1);
            repairs << QStringLiteral("%1: on %2 track %3 beyond the last, tracks added up to it")
                           .arg(clipName(c.id), trackKind(c))
                           .arg(c.trackIndex + 1);
        }
    }
    placeClipsOnRowsThatCannotExist(clips, videoTracks, audioTracks, repairs);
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
        repairs << (named == id ? QStringLiteral("%1: not in the file but named by clips, kept as a missing medium")
                                      .arg(mediumName(id))
                                : QStringLiteral("%1: not in the file but named by clips, kept as missing medium %2")
                                      .arg(mediumName(named))
                                      .arg(id));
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
        const int readId = c.id;
        if (!drawClipId(c.id))
            return refuse();
        seen.insert(c.id);
        if (readId != -1)
            repairs << QStringLiteral("%1: second clip with the same id, given id %2").arg(clipName(readId)).arg(c.id);
    }

    // Read last: a refused file leaves them as they were.
    if (root.contains("projSettings")) {
        const ProjectSettings defaults;
        const QJsonObject s = root.value("projSettings").toObject();
        settings.width = canvasSide(s.value("w"), defaults.width, "canvas width", repairs);
        settings.height = canvasSide(s.value("h"), defaults.height, "canvas height", repairs);
        settings.fps = s.value("fps").toDouble(defaults.fps);
    }
    repairSettings(settings, repairs);
    if (repaired)
        *repaired = !repairs.isEmpty();
    if (repairLines)
        *repairLines = repairs;

    sortClipsByStart();
    // Derived data: the stored duration may be stale or absent.
    recalculateDuration();
    return true;
}
