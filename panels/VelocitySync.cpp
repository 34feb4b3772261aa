#include "panels/VelocitySync.h"

#include "model/TimelineModel.h"
#include "panels/AudioBeats.h"

#include <cmath>

namespace {

// A piece that starts `offset` seconds into the clip: its keys keep their
// timeline times, as a split leaves them. The tracker's keys follow the
// picture instead: each piece plays its own stretch of source at its own
// speed, so they are re-keyed once its in-point and speed are set.
Clip pieceOf(const Clip &clip, double offset)
{
    Clip piece = clip;
    piece.shiftKeyframes(offset);
    piece.thumbnail = QImage();
    piece.thumbnailLoaded = false;
    return piece;
}

} // namespace

bool cycleFitsBeatInterval(double cycle, double interval)
{
    const double speed = cycle / interval;
    return speed >= minSyncSpeed && speed <= maxSyncSpeed;
}

bool cycleSourceTime(const Clip &clip, double playhead, double &sourceTime)
{
    if (playhead < clip.start || playhead > clip.start + clip.duration)
        return false;
    const double speed = std::abs(clip.speed) < 0.0001 ? 1.0 : std::abs(clip.speed);
    sourceTime = (playhead - clip.start) * speed + clip.sourceIn;
    return true;
}

std::vector<double> beatsUnderClip(const TimelineModel &model, const Clip &clip, double gap)
{
    std::vector<BeatSample> under;
    for (const BeatSample &beat : playedBeats(model))
        if (beat.time >= clip.start && beat.time <= clip.start + clip.duration)
            under.push_back(beat);
    return distinctBeats(under, gap);
}

std::vector<Clip> velocitySyncPieces(TimelineModel &model, const Clip &clip, const std::vector<double> &beats,
                                     double cycleIn, double cycleOut)
{
    std::vector<Clip> pieces;
    if (beats.size() < 2)
        return pieces;

    if (beats[0] > clip.start + 0.1) {
        Clip head = pieceOf(clip, 0.0);
        if (!model.drawClipId(head.id))
            return pieces;
        head.duration = beats[0] - clip.start;
        head.speed = 1.0;
        head.tracker = clip.trackerFor(head);
        head.selected = false;
        head.outTransition.type = 0;
        // The clip's fade-out belonged to its end, which the head is not.
        head.fadeOut = 0.0;
        pieces.push_back(head);
    }

    const MediaItem *media = model.mediaById(clip.mediaId);
    const double cycle = cycleOut - cycleIn;
    double position = cycleIn;
    for (size_t i = 0; i + 1 < beats.size(); ++i) {
        const double interval = beats[i + 1] - beats[i];
        double speed = cycle / interval;
        double length = cycle;
        if (!cycleFitsBeatInterval(cycle, interval)) {
            speed = 1.0;
            length = interval;
        }
        if (media && position + length > media->duration)
            break;
        Clip piece = pieceOf(clip, beats[i] - clip.start);
        // Fewer pieces would shorten the clip: without ids there are none.
        if (!model.drawClipId(piece.id))
            return {};
        piece.start = beats[i];
        piece.sourceIn = position;
        piece.duration = interval;
        piece.speed = speed;
        piece.tracker = clip.trackerFor(piece);
        piece.selected = true;
        piece.fadeIn = 0.0;
        piece.fadeOut = 0.0;
        piece.inTransition.type = 0;
        piece.outTransition.type = 0;
        pieces.push_back(piece);
        position += length;
    }
    return pieces;
}
