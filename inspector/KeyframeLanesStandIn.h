/*
 * Remembers the model, target clip, playhead time and uniform-scale switch it is given, and
 * returns all but the model through getters. The clipboard and delete calls have empty bodies, and
 * nothing here emits the two signals, so edits and seeks do not start from this widget.
 */
#pragma once

// Stand-in for the keyframe lanes until the timeline library provides them:
// the same calls, no painting and no edits.

#include "model/Clip.h"

#include <QWidget>

class TimelineModel;

class KeyframeTimelineWidget : public QWidget
{
    Q_OBJECT

public:
    explicit KeyframeTimelineWidget(QWidget *parent = nullptr) : QWidget(parent) { setMinimumWidth(200); }

    void setModel(TimelineModel *newModel) { model = newModel; update(); }
    void setTargetClip(int clipId) { targetClipId = clipId; update(); }
    void setPlayheadTime(double t) { playheadTime = t; update(); }
    // Unlike the setters above, this one asks for no repaint.
    void setUniformScale(bool on) { uniformScale = on; }
    void copySelectedKeyframes() {}
    void cutSelectedKeyframes() {}
    void deleteSelectedKeyframes() {}
    void pasteKeyframes() {}

    int targetClip() const { return targetClipId; }
    double playhead() const { return playheadTime; }
    bool isUniformScale() const { return uniformScale; }

    bool snapEnabled = true;

signals:
    void seekRequested(double globalTime, bool fastSeek);
    void clipStateModified(const Clip &before, const Clip &after);

private:
    // A plain pointer that is stored but not deleted here.
    TimelineModel *model = nullptr;
    int targetClipId = -1;
    double playheadTime = 0.0;
    bool uniformScale = true;
};
