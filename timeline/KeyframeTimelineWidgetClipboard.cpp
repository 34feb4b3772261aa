// KeyframeTimelineWidget: copy, cut, paste and delete of the selected keys
// through the widget's own clipboard, and the report of a finished edit.

#include "timeline/KeyframeTimelineWidget.h"

void KeyframeTimelineWidget::reportEdit(Clip &clip, const Clip &before)
{
    const Clip after = clip;
    clip = before;
    // A press on a key released where it began changes nothing to record.
    if (after != before)
        emit clipStateModified(before, after);
}

void KeyframeTimelineWidget::copySelectedKeyframes()
{
    const Clip *clip = targetClipPtr();
    if (!clip || selectedKeys.empty())
        return;
    keyClipboard = KeyframeEdits::copiedKeys(*clip, withRowMates(*clip, selectedKeys));
}

void KeyframeTimelineWidget::deleteSelectedKeyframes()
{
    Clip *clip = targetClipPtr();
    if (!clip || selectedKeys.empty())
        return;
    const Clip before = *clip;
    KeyframeEdits::removeKeys(*clip, withRowMates(*clip, selectedKeys));
    selectedKeys.clear();
    reportEdit(*clip, before);
    update();
}

void KeyframeTimelineWidget::cutSelectedKeyframes()
{
    copySelectedKeyframes();
    deleteSelectedKeyframes();
}

void KeyframeTimelineWidget::pasteKeyframes()
{
    Clip *clip = targetClipPtr();
    if (!clip || keyClipboard.empty())
        return;
    const Clip before = *clip;
    const double base = KeyframeEdits::clampToClip(playheadTime - clip->start, clip->duration);
    selectedKeys = KeyframeEdits::pastedKeys(*clip, keyClipboard, base);
    reportEdit(*clip, before);
    update();
}
