// Editing a generated text medium: the target takes the new text and style,
// the other selected text clips take the style and keep their own text and
// timed words. Every edited clip moves to a new medium of its own (the
// content lives in the path), all in one "Edit Text Properties" step.

#include "inspector/EffectControlsWidget.h"

#include "model/ClipStateCommands.h"
#include "model/GeneratedMediaPath.h"
#include "model/TextCuts.h"
#include "model/TimelineModel.h"

#include <QDateTime>
#include <QUndoStack>

#include <algorithm>

void EffectControlsWidget::onEditTextClicked()
{
    const Clip *target = findTargetClip();
    if (!target || !undoStack || !editTextProperties)
        return;
    const MediaItem *targetMedium = model->mediaById(target->mediaId);
    if (!targetMedium || !targetMedium->isText)
        return;
    TextProperties edited = targetMedium->textProperties;
    if (!editTextProperties(edited))
        return;

    std::vector<int> ids;
    for (int index : model->selectedClipIndices())
        ids.push_back(model->clips[std::size_t(index)].id);
    if (ids.empty())
        ids.push_back(target->id);

    // Each edited clip gets a new medium: all of them get one, or none does.
    auto isTextClip = [this](int id) {
        const Clip *clip = model->clipById(id);
        const MediaItem *medium = clip ? model->mediaById(clip->mediaId) : nullptr;
        return medium && medium->isText;
    };
    ids.erase(std::remove_if(ids.begin(), ids.end(), [&](int id) { return !isTextClip(id); }), ids.end());
    if (!model->hasIdsFor(0, 0, int(ids.size()))) {
        emit statusMessage(uiText(TimelineModel::idsUsedUpText), 5000);
        return;
    }

    auto *parent = new QUndoCommand(QStringLiteral("Edit Text Properties"));
    for (int id : ids) {
        const Clip *clip = model->clipById(id);
        const MediaItem *medium = model->mediaById(clip->mediaId);
        TextProperties props = edited;
        if (id != targetClipId) {
            // Restyling keeps the clip's own words as well as its text.
            props.text = medium->textProperties.text;
            props.words = medium->textProperties.words;
        }
        const QString uid = QStringLiteral("%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(id);
        const int mediaId = model->addMedia(GeneratedMediaPath::forText(props, uid), clip->duration);
        MediaItem *created = model->mediaById(mediaId);
        if (!created)
            continue;
        created->isText = true;
        created->textProperties = props;
        created->isImage = false;
        created->hasAudio = false;
        created->name = TextCuts::mediumName(QStringLiteral("Text: "), props.text);
        Clip after = *clip;
        after.mediaId = mediaId;
        new ChangeClipStateCommand(model, id, *clip, after, parent);
    }
    undoStack->push(parent);
    emit mediaPropertiesChanged(-1);
    emit clipUpdated();
}
