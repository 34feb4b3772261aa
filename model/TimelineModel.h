#pragma once

// The whole project in memory: clips, media, bin folders, tracks, settings,
// duration and id counters, plus the small set of operations on them. Holds
// data only: no signals, no undo (commands change it), GUI thread only.

#include "model/Clip.h"
#include "model/MediaItem.h"
#include "model/ProjectSettings.h"
#include "model/Track.h"

#include <QJsonObject>
#include <QStringList>

#include <limits>
#include <map>
#include <vector>

class TimelineModel
{
public:
    TimelineModel();

    std::vector<Clip> clips;         // kept in start order by the operations that sort
    std::map<int, MediaItem> media;  // by media id, ascending
    QStringList binFolders;
    double duration = 0.0;
    ProjectSettings settings;
    int nextMediaId = 1;
    int nextClipId = 1;
    int nextLinkId = 1;
    std::vector<Track> videoTracks;
    std::vector<Track> audioTracks;

    // Registers a medium by exact path; an existing path returns its id.
    // -1, with nothing registered, once the media ids are used up.
    int addMedia(const QString &path, double duration);
    // The id of the medium registered at exactly this path, or -1.
    int mediaIdOfPath(const QString &path) const;
    void appendDefaultTrack();
    // Empties the project; `settings` stay.
    void clear();

    MediaItem *mediaById(int id);
    const MediaItem *mediaById(int id) const;
    QString mediaPath(int id) const;
    int videoTrackCount() const { return int(videoTracks.size()); }
    int audioTrackCount() const { return int(audioTracks.size()); }

    // The first clip with this id, or null; and its list index, or -1.
    Clip *clipById(int id);
    const Clip *clipById(int id) const;
    int indexOfClip(int id) const;

    std::vector<int> selectedClipIndices() const;
    bool hasTransitionNeighbourBefore(const Clip &clip) const;
    bool hasTransitionNeighbourAfter(const Clip &clip) const;
    std::vector<double> getSnapPoints(const std::vector<int> &excludedIndices) const;
    void recalculateDuration();
    double selectionTimeOffset(const std::vector<int> &indices, double delta) const;

    // The id counters never pass this, so adding 1 to a counter or to an id
    // below one cannot overflow. The reader refuses files that need more.
    static constexpr int maxIdCounter = std::numeric_limits<int>::max() - 1;
    // Draws the next clip or link id; false, with nothing drawn, once the
    // range is used up.
    bool drawClipId(int &id);
    bool drawLinkId(int &id);
    // Whether that many clip, link and media ids can still be drawn. Actions
    // that add several ask first, so that they add all or nothing.
    bool hasIdsFor(int clipIds, int linkIds = 0, int mediaIds = 0) const;
    // The status text of an action refused because the ids are used up; the
    // English key for the translation function.
    static constexpr const char *idsUsedUpText = "The project's ids are used up: nothing was changed.";
    // Raises `counter` above `id` where it is not already, up to maxIdCounter.
    static void raiseCounterAbove(int &counter, int id);

    void addClips(const std::vector<Clip> &newClips);
    void removeClipAt(int index);
    void removeClipsAt(const std::vector<int> &indices);
    // Stable: clips with equal starts keep their order.
    void sortClipsByStart();

    // Edge edits. Each reads the clip as it was at the press and the total
    // delta, writes the result into the output clip and leaves the model alone.
    bool trimClipStart(int index, const Clip &clip, double delta, Clip &out) const;
    bool trimClipEnd(int index, const Clip &clip, double delta, Clip &out) const;
    double rippleTrimClipStart(int index, const Clip &clip, double delta, Clip &out) const;
    bool rollEdit(int leftIndex, int rightIndex, const Clip &left, const Clip &right, double delta,
                  Clip &outLeft, Clip &outRight) const;
    bool rateStretchClip(int index, const Clip &clip, double delta, Clip &out, bool fromStart) const;

    // Content without end: stills, GIFs, text and solid colours.
    bool isUnbounded(const Clip &clip) const;

    QJsonObject toJson() const;
    // False for a document that is not a project (no known member, or one of
    // another type) or beyond the limits: the model is then left cleared.
    // Clips the editor cannot show (no length, a row of no kind) are left
    // out; a clip on a row no project can have goes to the nearest row of
    // its kind, or to a new one where it would cover a clip; a clip whose
    // medium the file does not hold shows a missing medium without a file,
    // made for it. Impossible numbers take their defaults, as does a frame
    // rate beyond ProjectLimits; other numbers beyond them the nearest
    // within. Repeated clip ids and negative media ids draw new ones; of
    // media sharing an id the clips show the last, and the earlier ones draw
    // new ids. `repaired` tells whether any of that happened, and
    // `repairs` gets one short line for each repair ("clip 12: duration 0 s
    // is not a length, left out"), in the order made.
    // Whatever is read writes a file that reads back the same.
    bool fromJson(const QJsonObject &root, bool *repaired = nullptr, QStringList *repairs = nullptr);

    // Refused as unreadable beyond this many tracks of one kind.
    static constexpr int maxTracksPerKind = 1000;
};

// The kind of a medium as its path's suffix tells it.
struct MediaKind
{
    bool isImage = false;
    bool isGif = false;
    bool hasVideo = true;
    bool hasAudio = true;
    static MediaKind fromPath(const QString &path);
};

// Everything after the last '/' or '\'.
QString fileNamePart(const QString &path);
