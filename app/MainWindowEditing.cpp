// Clip edit actions of the Edit menu, the shortcuts and the transport bar,
// and the window's reaction to every step of the undo stack.

#include "app/MainWindow.h"

#include "inspector/EffectControlsWidget.h"
#include "model/ClipSetCommands.h"
#include "model/ClipStateCommands.h"
#include "panels/MediaBinWidget.h"
#include "preview/VideoWidget.h"
#include "timeline/KeyframeTimelineWidget.h"
#include "timeline/TimelineWidget.h"

#include <QUndoStack>

#include <cmath>

namespace {

// An edit gathers its clips by selection or playhead into a command and pushes it; onStackChanged
// then brings timeline, inspector, decoders and title up to date. The selection lives in the
// clips' own flags, so code that changes it outside a step has to call onTimelineSelectionChanged
// itself. Split and link commands are asked for idsUsedUp before the push. A clip counts as under
// the playhead from 0.0001 before its start until 0.0001 before its end: with clips at 0 to 5 and
// 5 to 10, a playhead at 5.0 finds only the second.
bool underPlayhead(const Clip &clip, double playhead)
{
    return clip.start - 0.0001 <= playhead && playhead < clip.start + clip.duration - 0.0001;
}

// A track index outside the list counts as a visible, audible track.
bool trackHidden(const std::vector<Track> &tracks, int index)
{
    // The sign is tested before the cast, as -1 would turn into a huge std::size_t.
    return index >= 0 && index < int(tracks.size()) && tracks[std::size_t(index)].hidden;
}

bool trackMuted(const std::vector<Track> &tracks, int index)
{
    return index >= 0 && index < int(tracks.size()) && tracks[std::size_t(index)].muted;
}

// The base value and the keyframes change sign together, so an animated property is mirrored over
// its whole course: keyframes of 1.0 and 1.5 become -1.0 and -1.5, at the same times. A second
// call restores them.
void negate(AnimatableProperty &property)
{
    property.value = -property.value;
    for (auto it = property.keyframes.begin(); it != property.keyframes.end(); ++it)
        it.value() = -it.value();
}

} // namespace

void MainWindow::onStackChanged()
{
    previewDirty = true;
    timelineWidget->setDuration(model.duration);
    regenerateClipThumbnails();
    // A step (or its undo) may add, remove, select or deselect clips.
    onTimelineSelectionChanged();
    syncDecoders(false, false);
    audioDecoder.updateTimeline(&model);
    updateWindowTitle(undoStack->isClean());
}

// Gives at most two indices, picture before sound, and an empty list when nothing visible or
// audible lies there.
std::vector<int> MainWindow::clipIndicesUnderPlayhead() const
{
    int video = -1;
    int audio = -1;
    for (int i = 0; i < int(model.clips.size()); ++i) {
        const Clip &clip = model.clips[std::size_t(i)];
        if (!underPlayhead(clip, playhead))
            continue;
        if (clip.trackType == 0) {
            // The highest visible track wins: with clips on tracks 0 and 2 and track 2 hidden, the
            // one on track 0 is taken.
            if (!trackHidden(model.videoTracks, clip.trackIndex)
                && (video < 0 || clip.trackIndex > model.clips[std::size_t(video)].trackIndex))
                video = i;
        } else if (audio < 0 && !trackMuted(model.audioTracks, clip.trackIndex)) {
            // Track order does not matter for sound; the first unmuted match in model order is
            // kept.
            audio = i;
        }
    }
    std::vector<int> indices;
    for (int index : {video, audio}) {
        if (index >= 0)
            indices.push_back(index);
    }
    return indices;
}

void MainWindow::deleteClips(bool ripple)
{
    if (isPlaying)
        setPlaying(false);
    // The selected transition, else the selected gap, before any clip.
    if (timelineWidget->deleteSelectedTransition() || timelineWidget->deleteSelectedGap())
        return;
    // Without a selection the clips under the playhead stand in. If there are none either, nothing
    // is pushed, so no empty step lands on the stack.
    std::vector<int> indices = model.selectedClipIndices();
    if (indices.empty())
        indices = clipIndicesUnderPlayhead();
    if (!indices.empty())
        undoStack->push(new DeleteCommand(&model, indices, ripple));
}

void MainWindow::onDelete()
{
    // The first taker ends the chain: keyframe lanes, then media bin, and the timeline only when
    // both decline.
    if (keyframeLanesTake(&KeyframeTimelineWidget::deleteSelectedKeyframes) || deleteInMediaBin())
        return;
    deleteClips(true);
}

void MainWindow::onLiftDelete()
{
    // Goes straight to the timeline, without offering the key to the keyframe lanes or the media
    // bin.
    deleteClips(false);
}

void MainWindow::onSplit()
{
    if (isPlaying)
        setPlaying(false);
    auto *split = new SplitCommand(&model, playhead);
    // QUndoStack::push runs redo at once and takes ownership, so a command short of ids is turned
    // away before it and deleted here.
    if (split->idsUsedUp()) {
        delete split;
        reportIdsUsedUp();
        return;
    }
    undoStack->push(split);
}

void MainWindow::onReverseClip()
{
    std::vector<int> ids;
    std::vector<Clip> before;
    std::vector<Clip> after;
    for (const Clip &clip : model.clips) {
        if (!clip.selected)
            continue;
        ids.push_back(clip.id);
        before.push_back(clip);
        after.push_back(clip.reversed());
    }
    if (ids.empty())
        return;
    // The three lists run in parallel: entry i of each belongs to the same clip.
    undoStack->push(new LocalRateEditCommand(&model, ids, before, after));
    audioDecoder.updateTimeline(&model);
    onSeek(playhead, false);
}

void MainWindow::flipSelection(bool horizontal)
{
    std::vector<TransformKeyframeSet> before;
    std::vector<TransformKeyframeSet> after;
    for (const Clip &clip : model.clips) {
        if (!clip.selected || clip.trackType == 1)
            continue;
        before.push_back(clip.transform());
        TransformKeyframeSet flipped = clip.transform();
        negate(horizontal ? flipped.scaleX : flipped.scaleY);
        after.push_back(flipped);
    }
    if (before.empty())
        return;
    // No ids are passed, so a set is tied to its clip only by its position among the selected
    // clips that are not audio, in model order.
    undoStack->push(new TransformClipCommand(&model, before, after));
    onSeek(playhead, false);
}

void MainWindow::onFlipHorizontal()
{
    flipSelection(true);
}

void MainWindow::onFlipVertical()
{
    flipSelection(false);
}

bool MainWindow::setAllSelected(bool selected)
{
    bool changed = false;
    for (Clip &clip : model.clips) {
        // Compared before the flag is overwritten. The result lets callers skip retargeting the
        // inspector and audio tools when nothing changed.
        changed = changed || clip.selected != selected;
        clip.selected = selected;
    }
    return changed;
}

// With the focus in the media bin, both act on the bin's items and leave the
// clips alone.
void MainWindow::onSelectAll()
{
    if (mediaBinHasFocus()) {
        mediaBin->selectAll();
        return;
    }
    if (setAllSelected(true))
        onTimelineSelectionChanged();
    timelineWidget->update();
}

void MainWindow::onDeselectAll()
{
    if (mediaBinHasFocus()) {
        mediaBin->clearSelection();
        return;
    }
    if (setAllSelected(false))
        onTimelineSelectionChanged();
    timelineWidget->update();
}

void MainWindow::onToggleLink()
{
    const std::vector<int> indices = model.selectedClipIndices();
    if (indices.empty())
        return;
    auto *toggle = new ToggleLinkCommand(&model, indices);
    if (toggle->idsUsedUp()) {
        delete toggle;
        reportIdsUsedUp();
        return;
    }
    undoStack->push(toggle);
    // The indices were read and the step pushed while the clips were still selected; clearing the
    // flags afterwards is a change of its own and is announced separately.
    if (setAllSelected(false))
        onTimelineSelectionChanged();
    timelineWidget->update();
}

void MainWindow::onUndo()
{
    if (isPlaying)
        setPlaying(false);
    undoStack->undo();
    audioDecoder.updateTimeline(&model);
}

void MainWindow::onRedo()
{
    if (isPlaying)
        setPlaying(false);
    undoStack->redo();
    audioDecoder.updateTimeline(&model);
}

void MainWindow::onTimelineSelectionChanged()
{
    retargetAudioTools();
    updateInspectorTarget();
    if (!canvasEditMode)
        return;
    // Canvas editing lasts only while its clip both exists and is selected, so undoing the step
    // that added the clip ends it too.
    for (const Clip &clip : model.clips) {
        if (clip.selected && clip.id == canvasEditClipId)
            return;
    }
    canvasEditMode = false;
    videoWidget->update();
}

// Which property changed is not passed in, so picture and sound are both refreshed.
void MainWindow::onTrackPropertyChanged()
{
    previewDirty = true;
    audioDecoder.updateTimeline(&model);
    videoWidget->update();
}

void MainWindow::onAudioToolsEditCompleted()
{
    videoWidget->update();
    onSeek(playhead, false);
}
