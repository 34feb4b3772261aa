// TimelineWidget: drops from the library panels (media, effects, shaders,
// transitions, text presets) and from outside the program (files, handed to
// the host). A drop never appends tracks: what has no track of its kind is
// left out and reported on the status line.

#include "timeline/TimelineWidget.h"

#include "model/ClipSetCommands.h"
#include "model/ClipStateCommands.h"
#include "model/GeneratedMediaPath.h"
#include "model/TextCuts.h"
#include "model/TimelineModel.h"
#include "timeline/DropPayload.h"
#include "timeline/TextPresetFile.h"
#include "timeline/TimelineSnapping.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUndoStack>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Takes the base class QDropEvent so that drag moves and drops share the same conversion to whole
// pixels.
QPoint dropPoint(const QDropEvent *event)
{
    return event->position().toPoint();
}

} // namespace

// Time for a drop at pos, not below 0. The caller chooses snapping: media and files pass the
// widget's setting, whereas effects, transitions and presets use the plain time. Unlike a scrub, a
// drop can also snap to the playhead.
double TimelineWidget::dropTime(QPoint pos, bool snap) const
{
    double t = std::max(0.0, xToTime(pos.x()));
    if (snap) {
        std::vector<double> candidates = model->getSnapPoints({});
        candidates.push_back(0.0);
        candidates.push_back(playheadTime);
        t = snapTime(t, 15.0 / pixelsPerSecond, candidates);
    }
    return t;
}

// Takes file lists and texts that DropPayload recognises. A drag ignored here gets no further move
// or drop events from Qt, so a new payload kind must be known to the parser first.
void TimelineWidget::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (mime->hasUrls() || DropPayload::parse(mime->text()).kind != DropPayload::Kind::None)
        event->acceptProposedAction();
    else
        event->ignore();
}

// Answers each move with accept or ignore, which sets the cursor the user sees, and updates the
// preview. Nothing in the model is changed here.
void TimelineWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (!model)
        return;
    const QMimeData *mime = event->mimeData();
    if (mime->hasUrls()) {
        event->accept();
        return;
    }
    const DropPayload::Payload payload = DropPayload::parse(mime->text());
    const QPoint pos = dropPoint(event);
    const TrackHit row = trackAtY(pos.y());
    switch (payload.kind) {
    case DropPayload::Kind::Effect:
    case DropPayload::Kind::Shader:
    case DropPayload::Kind::Preset:
        event->accept();
        return;
    case DropPayload::Kind::Transition:
    case DropPayload::Kind::TransitionShader: {
        double edgeTime = -1.0;
        // A transition needs a clip edge on the hovered video track within 30 pixels, which is 0.3
        // s at 100 pixels per second. The time is left unsnapped so the distance is measured from
        // the real cursor position.
        const bool found = row.valid && row.type == 0
                           && nearestClipEdge(model->clips, 0, row.index, dropTime(pos, false),
                                              30.0 / pixelsPerSecond, edgeTime);
        // A value of -1 means there is no edge to mark; leaving the widget and dropping reset it
        // to the same value.
        dropTransitionTime = found ? edgeTime : -1.0;
        if (found)
            event->accept();
        else
            event->ignore();
        update();
        return;
    }
    case DropPayload::Kind::MediaIds:
        if (!row.valid) {
            dropPreviewClips.clear();
            event->ignore();
            update();
            return;
        }
        // Builds the preview with the same function as the real drop, so both have the same
        // layout. With takeIds false no ids are drawn from the model, however many move events
        // arrive.
        dropPreviewClips = clipsForMedia(payload.argument, dropTime(pos, snapEnabled), row, false, nullptr);
        event->accept();
        update();
        return;
    case DropPayload::Kind::None:
        break;
    }
    event->ignore();
}

void TimelineWidget::dragLeaveEvent(QDragLeaveEvent *event)
{
    dropPreviewClips.clear();
    dropTransitionTime = -1.0;
    update();
    QWidget::dragLeaveEvent(event);
}

void TimelineWidget::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event after a drop, so the preview and the edge mark are cleared here,
    // ahead of every early return.
    dropPreviewClips.clear();
    dropTransitionTime = -1.0;
    update();
    if (!model)
        return;
    const QMimeData *mime = event->mimeData();
    if (mime->hasUrls()) {
        QStringList paths;
        for (const QUrl &url : mime->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
        if (!paths.isEmpty()) {
            const QPoint pos = dropPoint(event);
            const TrackHit row = trackAtY(pos.y());
            // Files dropped outside any track are reported for video track 0. Urls that aren't
            // local files are left out, and the signal isn't sent if none remain.
            emit externalFilesDropped(paths, dropTime(pos, snapEnabled), row.valid ? row.type : 0,
                                      row.valid ? row.index : 0);
        }
        event->acceptProposedAction();
        return;
    }
    const DropPayload::Payload payload = DropPayload::parse(mime->text());
    switch (payload.kind) {
    case DropPayload::Kind::MediaIds:
        dropMediaIds(event, payload.argument);
        return;
    case DropPayload::Kind::Effect:
    case DropPayload::Kind::Shader:
        dropEffect(event, payload.argument, payload.kind == DropPayload::Kind::Shader);
        return;
    case DropPayload::Kind::Transition:
    case DropPayload::Kind::TransitionShader:
        dropTransition(event, payload.argument, payload.kind == DropPayload::Kind::TransitionShader);
        return;
    case DropPayload::Kind::Preset:
        dropPreset(event, payload.argument);
        return;
    case DropPayload::Kind::None:
        break;
    }
    event->ignore();
}

// Makes the clips for a list of media ids, one after the other from the given time: media of 4 s
// and 6 s dropped at 10 s start at 10 and 14. An item with picture and sound gives two clips with
// the same start and length. With takeIds false the result is good for a preview alone, as the
// clips have no ids drawn for them.
std::vector<Clip> TimelineWidget::clipsForMedia(const QString &argument, double time, const TrackHit &row,
                                                bool takeIds, QStringList *missingKinds, bool *idsUsedUp)
{
    // A linked pair is marked with link id -1 until the ids are drawn.
    constexpr int pairMark = -1;
    std::vector<Clip> made;
    int pairs = 0;
    const bool haveVideo = model->videoTrackCount() > 0;
    const bool haveAudio = model->audioTrackCount() > 0;
    for (int mediaId : DropPayload::mediaIds(argument)) {
        const MediaItem *item = model->mediaById(mediaId);
        if (!item)
            continue;
        // A half is made when the medium has it and the model has a track of that kind. A film
        // dropped where no audio track exists becomes a single unlinked video clip, and "audio" is
        // noted once in missingKinds.
        const bool video = item->hasVideo && haveVideo;
        const bool audio = item->hasAudio && haveAudio;
        if (missingKinds) {
            if (item->hasVideo && !haveVideo && !missingKinds->contains(QStringLiteral("video")))
                *missingKinds << QStringLiteral("video");
            if (item->hasAudio && !haveAudio && !missingKinds->contains(QStringLiteral("audio")))
                *missingKinds << QStringLiteral("audio");
        }
        const bool linked = takeIds && video && audio;
        pairs += linked ? 1 : 0;
        Clip c;
        c.mediaId = mediaId;
        c.start = time;
        c.duration = item->duration;
        if (takeIds) {
            c.linkId = linked ? pairMark : 0;
            c.selected = true;
        }
        if (video) {
            Clip v = c;
            v.trackType = 0;
            // The hovered row sets the track for its own kind; the other half goes to track 0.
            // Dropping a film on audio track 2 puts its sound there and its picture on video track
            // 0.
            v.trackIndex = row.type == 0 ? row.index : 0;
            if (takeIds) {
                v.isImage = item->isImage;
                v.isGif = item->isGif;
            }
            made.push_back(v);
        }
        if (audio) {
            Clip a = c;
            a.trackType = 1;
            a.trackIndex = row.type == 1 ? row.index : 0;
            made.push_back(a);
        }
        // Advances even if no clip was made for this item, so a medium without a matching track
        // leaves a gap of its length. Unknown ids are skipped earlier and take no time.
        time += item->duration;
    }
    if (!takeIds)
        return made;

    // Asks for all clip and link ids at once before drawing the first. If they don't suffice, the
    // whole drop is given up and no id is spent on part of it.
    if (!model->hasIdsFor(int(made.size()), pairs)) {
        if (idsUsedUp)
            *idsUsedUp = true;
        return {};
    }
    // Kept outside the loop because the audio half directly follows its video half in the list and
    // reuses the link id drawn for it. Changing the order in which clips are added above would
    // break the pairing.
    int pairLink = 0;
    for (Clip &c : made) {
        model->drawClipId(c.id);
        // The video half comes first and draws the pair's link id.
        if (c.linkId == pairMark) {
            if (c.trackType == 0)
                model->drawLinkId(pairLink);
            c.linkId = pairLink;
        }
    }
    return made;
}

void TimelineWidget::reportMissingTracks(const QStringList &kinds)
{
    for (const QString &kind : kinds)
        emit statusMessage(kind == QLatin1String("video")
                               ? tr_(QStringLiteral("No video track: the video of the drop was left out."))
                               : tr_(QStringLiteral("No audio track: the audio of the drop was left out.")),
                           5000);
}

void TimelineWidget::reportIdsUsedUp()
{
    emit statusMessage(tr_(QString::fromLatin1(TimelineModel::idsUsedUpText)), 5000);
}

// Carries out a media drop on a valid row. Missing track kinds are reported without stopping the
// drop, so the halves that do have a track are still added, as one command.
void TimelineWidget::dropMediaIds(QDropEvent *event, const QString &argument)
{
    const QPoint pos = dropPoint(event);
    const TrackHit row = trackAtY(pos.y());
    if (!row.valid) {
        event->ignore();
        return;
    }
    QStringList missing;
    bool idsUsedUp = false;
    const std::vector<Clip> clips =
        clipsForMedia(argument, dropTime(pos, snapEnabled), row, true, &missing, &idsUsedUp);
    reportMissingTracks(missing);
    if (idsUsedUp)
        reportIdsUsedUp();
    if (!clips.empty() && undoStack) {
        pushCommand(new AddClipsCommand(model, clips));
        emit clipsDropped();
        emit selectionChanged();
    }
    event->acceptProposedAction();
}

void TimelineWidget::dropEffect(QDropEvent *event, const QString &argument, bool isShader)
{
    event->acceptProposedAction();
    const QPoint pos = dropPoint(event);
    const TrackHit row = trackAtY(pos.y());
    if (!row.valid || row.type != 0 || model->clips.empty() || !undoStack)
        return;
    const double t = dropTime(pos, false);
    int target = -1;
    for (size_t i = 0; i < model->clips.size() && target < 0; ++i) {
        const Clip &c = model->clips[i];
        // The end is exclusive: with clips at 2 to 5 s and 5 to 8 s on a track, a drop at exactly
        // 5 s hits the second one.
        if (c.trackType == 0 && c.trackIndex == row.index && c.start <= t && t < c.start + c.duration)
            target = int(i);
    }
    if (target < 0)
        return;

    ClipEffect effect;
    effect.enabled = true;
    if (isShader) {
        effect.type = ClipEffect::CustomShader;
        effect.shaderPath = argument;
        QString problem;
        // A shader whose parameters can't be read ends the drop here, before any command is
        // allocated, and the problem text goes to the status line.
        if (!DropPayload::shaderParameters(argument, &effect.customProps, &problem)) {
            emit statusMessage(problem, 5000);
            return;
        }
    } else {
        effect.type = DropPayload::effectType(argument);
    }

    const bool targetSelected = model->clips[target].selected;
    auto *parent = new QUndoCommand(isShader ? QStringLiteral("Apply Custom Shader") : QStringLiteral("Apply Effect"));
    for (size_t i = 0; i < model->clips.size(); ++i) {
        const Clip &c = model->clips[i];
        // Dropping on a selected clip applies the effect to all selected video clips; dropping on
        // an unselected one affects that clip alone, which is then selected at the end.
        const bool isTarget = targetSelected ? (c.selected && c.trackType == 0) : int(i) == target;
        if (!isTarget)
            continue;
        Clip after = c;
        after.effects.append(effect);
        // Each changed clip becomes a child of one parent command, so a single undo removes the
        // effect from all of them. The loop edits copies and leaves the model to the commands.
        new ChangeClipStateCommand(model, c.id, c, after, parent);
    }
    pushCommand(parent);
    emit editCompleted();
    if (targetSelected)
        emit selectionChanged();
    else
        selectClip(target, Qt::NoModifier);
}

// Applies a transition at the clip edge nearest the cursor, or at every cut of the selection if a
// clip meeting that edge is selected. Reach and lookup match dragMoveEvent, so what was marked
// during the drag is what gets used.
void TimelineWidget::dropTransition(QDropEvent *event, const QString &argument, bool isShader)
{
    const QPoint pos = dropPoint(event);
    const TrackHit row = trackAtY(pos.y());
    if (!row.valid || row.type != 0) {
        event->acceptProposedAction();
        return;
    }
    double edgeTime = 0.0;
    if (model->clips.empty()
        || !nearestClipEdge(model->clips, 0, row.index, dropTime(pos, false), 30.0 / pixelsPerSecond, edgeTime)) {
        event->ignore();
        return;
    }

    // The clips on either side of the edge, if present. At a free edge one of them stays -1;
    // without a selection the single clip there still gets its transition.
    int ending = -1, starting = -1;
    for (size_t i = 0; i < model->clips.size(); ++i) {
        const Clip &c = model->clips[i];
        if (c.trackType != 0 || c.trackIndex != row.index)
            continue;
        if (std::abs(c.end() - edgeTime) < 0.001)
            ending = int(i);
        if (std::abs(c.start - edgeTime) < 0.001)
            starting = int(i);
    }

    ClipTransition transition;
    transition.type = isShader ? 3 : DropPayload::transitionType(argument);
    transition.shaderPath = isShader ? argument : QString();
    transition.duration = 1.0;

    auto *parent = new QUndoCommand(QStringLiteral("Apply Transition"));
    const bool selectionMode = (ending >= 0 && model->clips[ending].selected)
                               || (starting >= 0 && model->clips[starting].selected);
    if (selectionMode) {
        // Every cut that touches the selection, on every video track.
        const ClipRowIndex &index = rows();
        std::vector<int> near;
        // Tells whether another clip meets c at the given cut and at least one of the two is
        // selected. The row index narrows the search to clips near the cut, then the exact edge is
        // compared, since a clip merely lying across that time isn't a cut. The flag chooses which
        // edge of the other clip is compared.
        auto touching = [&](int self, const Clip &c, double cut, bool otherStartsThere) {
            near.clear();
            index.clipsTouching(0, c.trackIndex, cut - 0.001, cut + 0.001, near);
            return std::any_of(near.begin(), near.end(), [&](int q) {
                const Clip &o = model->clips[q];
                return q != self && o.trackType == 0 && (c.selected || o.selected)
                       && std::abs((otherStartsThere ? o.start : o.end()) - cut) < 0.001;
            });
        };
        for (size_t i = 0; i < model->clips.size(); ++i) {
            const Clip &c = model->clips[i];
            if (c.trackType != 0)
                continue;
            Clip after = c;
            // Each clip is asked about both of its ends, so the two sides of a cut are handled in
            // separate passes. With A at 0 to 5 s selected and B at 5 to 9 s not, A gets an out
            // transition and B an in transition; the free start of A gets none.
            const bool out = touching(int(i), c, c.end(), true);
            const bool in = touching(int(i), c, c.start, false);
            if (out)
                after.outTransition = transition;
            if (in)
                after.inTransition = transition;
            if (out || in)
                new ChangeClipStateCommand(model, c.id, c, after, parent);
        }
    } else {
        if (ending >= 0) {
            Clip after = model->clips[ending];
            after.outTransition = transition;
            new ChangeClipStateCommand(model, after.id, model->clips[ending], after, parent);
        }
        if (starting >= 0) {
            Clip after = model->clips[starting];
            after.inTransition = transition;
            new ChangeClipStateCommand(model, after.id, model->clips[starting], after, parent);
        }
    }
    if (undoStack) {
        pushCommand(parent);
        emit editCompleted();
    } else {
        // The undo stack would have taken ownership of the command; without one it is deleted
        // here, and its children go with it.
        delete parent;
    }
    event->acceptProposedAction();
}

// Adds a text clip from a preset file. The checks that can fail, reading the file, finding a video
// track and having enough ids, come before the medium is added, so a refused drop leaves the model
// as it was.
void TimelineWidget::dropPreset(QDropEvent *event, const QString &argument)
{
    event->acceptProposedAction();
    TextPreset preset;
    QString problem;
    if (!preset.read(argument, &problem)) {
        emit statusMessage(problem, 5000);
        return;
    }
    if (model->videoTrackCount() == 0) {
        reportMissingTracks({QStringLiteral("video")});
        return;
    }
    const QPoint pos = dropPoint(event);
    const TrackHit row = trackAtY(pos.y());

    // Equal presets share one medium: only a new one needs a media id.
    const QString path = GeneratedMediaPath::forText(preset.textProps);
    if (!model->hasIdsFor(1, 0, model->mediaIdOfPath(path) < 0 ? 1 : 0)) {
        reportIdsUsedUp();
        return;
    }
    const int mediaId = model->addMedia(path, preset.duration);
    MediaItem *medium = model->mediaById(mediaId);
    Clip clip;
    if (!medium || !model->drawClipId(clip.id))
        return;
    medium->isText = true;
    medium->textProperties = preset.textProps;
    medium->isImage = false;
    medium->hasAudio = false;
    medium->name = TextCuts::mediumName(QStringLiteral("Text: "), preset.textProps.text);
    // Sent after the medium's type, text and name are filled in, so receivers that look it up find
    // it complete.
    emit mediaAdded(mediaId);

    clip.mediaId = mediaId;
    clip.trackType = 0;
    // A preset isn't turned away for its position: off the video rows it goes to video track 0, at
    // the time under the cursor.
    clip.trackIndex = row.valid && row.type == 0 ? row.index : 0;
    clip.start = dropTime(pos, false);
    clip.duration = preset.duration;
    clip.selected = true;
    preset.giveTransforms(clip);

    // Clears the old selection so that the new clip, already marked as selected, ends up as the
    // sole selected one.
    for (Clip &c : model->clips)
        c.selected = false;
    if (undoStack) {
        pushCommand(new AddClipsCommand(model, {clip}));
        emit clipsDropped();
        emit selectionChanged();
    }
}
