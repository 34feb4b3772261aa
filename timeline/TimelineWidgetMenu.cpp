// TimelineWidget: the context menu (split, reverse, delete, time
// interpolation, text presets, new tracks) and the deletion of the selected
// transition or gap that the Delete command offers the timeline first.

#include "timeline/TimelineWidget.h"

#include "model/ClipSetCommands.h"
#include "model/ClipStateCommands.h"
#include "model/TimelineModel.h"
#include "timeline/TextPresetFile.h"
#include "timeline/TimelineEditRanges.h"

#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QUndoStack>

#include <cmath>

// Builds a fresh menu for the spot that was clicked. Over a clip it offers the clip entries; the
// track entries follow in either case, so a click on empty space still yields a menu.
void TimelineWidget::showContextMenu(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // The menu lives on the stack and exec() blocks until it closes, so the handlers run while
    // this function is still active and the actions go away with the menu.
    QMenu menu(this);
    const double t = std::max(xToTime(pos.x()), 0.0);
    const TrackHit row = trackAtY(pos.y());
    const int index = row.valid ? clipAt(row, t) : -1;

    if (index != -1) {
        // A clip that is already selected keeps the selection as it stands, so right-clicking one
        // of several selected clips does not drop the others. The split, reverse and delete
        // connections pass no clip index.
        if (!model->clips[index].selected)
            selectClip(index, Qt::NoModifier);
        const Clip &clip = model->clips[index];
        connect(menu.addAction(tr_(QStringLiteral("Split Clip"))), &QAction::triggered, this,
                &TimelineWidget::splitRequested);
        connect(menu.addAction(tr_(QStringLiteral("Reverse Clip"))), &QAction::triggered, this,
                &TimelineWidget::reverseRequested);
        connect(menu.addAction(tr_(QStringLiteral("Delete"))), &QAction::triggered, this,
                &TimelineWidget::deleteRequested);
        menu.addSeparator();
        QMenu *interpolation = menu.addMenu(tr_(QStringLiteral("Time Interpolation")));
        QAction *nearest = interpolation->addAction(tr_(QStringLiteral("Nearest Frame")));
        // The ticks are taken from the clip each time the menu opens: 0 ticks this entry, 2 ticks
        // the next one, and other values leave both unticked.
        nearest->setCheckable(true);
        nearest->setChecked(clip.interpolation == 0);
        connect(nearest, &QAction::triggered, this, [this, index] { onNearestFrameChosen(index); });
        QAction *flow = interpolation->addAction(tr_(QStringLiteral("Optical Flow (Slow-Mo)")));
        flow->setCheckable(true);
        flow->setChecked(clip.interpolation == 2);
        connect(flow, &QAction::triggered, this, [this, index] { onOpticalFlowChosen(index); });
        menu.addSeparator();
        const MediaItem *medium = model->mediaById(clip.mediaId);
        if (medium && medium->isText) {
            // The medium is copied into the handler because saving asks for a name first, and the
            // pointer into the model might not outlive that dialog.
            const MediaItem copy = *medium;
            connect(menu.addAction(tr_(QStringLiteral("Save as Text Preset"))), &QAction::triggered, this,
                    [this, index, copy] { saveClipAsTextPreset(index, copy); });
            menu.addSeparator();
        }
    }
    connect(menu.addAction(tr_(QStringLiteral("Add Video Track"))), &QAction::triggered, this,
            &TimelineWidget::onAddVideoTrack);
    connect(menu.addAction(tr_(QStringLiteral("Add Audio Track"))), &QAction::triggered, this,
            &TimelineWidget::onAddAudioTrack);
    menu.exec(event->globalPosition().toPoint());
}

void TimelineWidget::setClipInterpolation(int index, int mode)
{
    if (!model || !undoStack || index < 0 || size_t(index) >= model->clips.size())
        return;
    // Both states are copies, so the id used for the signal below stays valid whatever the pushed
    // command does to the clip list.
    const Clip before = model->clips[index];
    Clip after = before;
    after.interpolation = mode;
    pushCommand(new ChangeClipStateCommand(model, before.id, before, after));
    emit interpolationChanged(before.id, mode);
    emit editCompleted();
}

void TimelineWidget::onNearestFrameChosen(int index)
{
    setClipInterpolation(index, 0);
}

void TimelineWidget::onOpticalFlowChosen(int index)
{
    setClipInterpolation(index, 2);
}

void TimelineWidget::onAddVideoTrack()
{
    // The track is appended, so the track indices that clips already hold keep naming the same
    // rows. The vertical range is updated afterwards, when the new count is in place.
    model->videoTracks.push_back(Track());
    updateVerticalRange();
    update();
}

void TimelineWidget::onAddAudioTrack()
{
    model->audioTracks.push_back(Track());
    updateVerticalRange();
    update();
}

// Combines two moments: the text properties come from the medium as it was when the menu opened,
// the duration and transforms from the clip after the name dialog has closed.
void TimelineWidget::saveClipAsTextPreset(int index, const MediaItem &medium)
{
    if (!model || !askPresetName || index < 0 || size_t(index) >= model->clips.size())
        return;
    const QString name = askPresetName(this, tr_(QStringLiteral("Save Preset")), tr_(QStringLiteral("Preset Name:")));
    // A blank name ends the save before anything touches the disk. Trimming serves this test only;
    // the preset keeps the name as typed.
    if (name.trimmed().isEmpty())
        return;
    // The dialog ran an event loop: take the clip as it is now.
    if (size_t(index) >= model->clips.size())
        return;
    const Clip &clip = model->clips[index];
    TextPreset preset;
    preset.name = name;
    preset.duration = clip.duration;
    preset.textProps = medium.textProperties;
    preset.takeTransforms(clip);

    // mkpath also creates missing parent folders and succeeds if the folder exists, so the first
    // preset can be saved on a new setup.
    QDir().mkpath(textPresetFolders().last());
    if (preset.write(textPresetSavePath(name)))
        emit presetSaved();
}

// Returns true when the request has been dealt with and false when there is no transition to
// delete. A drag in progress also counts as dealt with, so nothing is deleted halfway through it.
bool TimelineWidget::deleteSelectedTransition()
{
    if (isDragging())
        return true;
    if (selectedTransitionClip == -1 || !undoStack || !model)
        return false;
    const Clip *clip = model->clipById(selectedTransitionClip);
    if (!clip)
        return false;
    const bool isIn = selectedTransitionIsIn;
    auto *parent = new QUndoCommand(QStringLiteral("Delete Transition"));
    Clip after = *clip;
    (isIn ? after.inTransition : after.outTransition).type = 0;
    // Passing the parent makes this change a child command, so both sides of the cut are undone
    // and redone as one step.
    new ChangeClipStateCommand(model, clip->id, *clip, after, parent);
    for (const Clip &o : model->clips) {
        if (o.trackType != clip->trackType || o.trackIndex != clip->trackIndex)
            continue;
        // Times are compared within a millisecond because clip edges are floating-point sums: for
        // an in transition at 5.0, a clip ending at 5.0004 on the same track is the neighbour.
        const bool touches = isIn ? std::abs(o.end() - clip->start) < 0.001 : std::abs(o.start - clip->end()) < 0.001;
        if (!touches)
            continue;
        Clip neighbourAfter = o;
        (isIn ? neighbourAfter.outTransition : neighbourAfter.inTransition).type = 0;
        new ChangeClipStateCommand(model, o.id, o, neighbourAfter, parent);
        break;
    }
    // The clip pointer and the loop reference point into the model's list, so they are used only
    // before this push.
    pushCommand(parent);
    selectedTransitionClip = -1;
    emit editCompleted();
    update();
    return true;
}

// Follows the same return convention as deleteSelectedTransition. A gap found to be occupied
// returns true as well: it is deselected and reported, but no clip moves.
bool TimelineWidget::deleteSelectedGap()
{
    if (isDragging())
        return true;
    if (gapStart < 0)
        return false;
    if (gapStart >= gapEnd || !undoStack || !model)
        return false;
    // Clips may have moved into the gap since it was selected; closing it
    // then would stack them over their neighbours.
    if (!gapIsEmpty(model->clips, gapTrackType, gapTrackIndex, gapStart, gapEnd)) {
        gapStart = gapEnd = -1.0;
        emit statusMessage(tr_(QStringLiteral("The selected gap is no longer empty.")), 5000);
        update();
        return true;
    }
    std::vector<MoveEntry> before, after;
    // The arguments are the time where the gap ends and its length: a gap from 4 to 6 seconds
    // passes 6 and 2. With no resulting moves, no undo step is created, yet the gap is still
    // deselected.
    gapClosingMoves(model->clips, gapEnd, gapEnd - gapStart, before, after);
    if (!before.empty()) {
        pushCommand(new MoveClipsCommand(model, before, after));
        emit editCompleted();
    }
    // A negative start alone means that no gap is selected; this method and the painting both test
    // it before using the end.
    gapStart = -1.0;
    update();
    return true;
}
