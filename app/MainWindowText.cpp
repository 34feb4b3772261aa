// Text clips: the "Add Text" action through the text editor dialog, editing
// a generated text medium from the media bin, and pasted lyrics.

#include "app/MainWindow.h"

#include "app/shell/DialogSeam.h"
#include "app/dialogs/LyricsImportDialog.h"
#include "app/dialogs/TextEditorDialog.h"
#include "app/TextMedia.h"
#include "app/TrackPlacement.h"
#include "model/ClipSetCommands.h"
#include "model/GeneratedMediaPath.h"
#include "model/TextCuts.h"

#include <QDateTime>
#include <QUndoStack>

namespace {

constexpr double textClipDuration = 5.0;

// Raised for every pasted lyric line over the process's life, so that equal
// lines pasted within one millisecond still get media of their own.
int lyricCounter = 0;

} // namespace

void MainWindow::addOwnClips(const std::vector<Clip> &clips, double seekTo)
{
    for (Clip &clip : model.clips)
        clip.selected = false;
    undoStack->push(new AddClipsCommand(&model, clips));
    emit mediaListChanged();
    onSeek(seekTo, false);
    refreshAfterAddingClips();
}

void MainWindow::onAddText()
{
    TextEditorDialog dialog(this);
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return;
    const TextProperties props = dialog.getTextProperties();
    // Equal settings share one medium: only a new one needs a media id.
    const bool newMedium = model.mediaIdOfPath(GeneratedMediaPath::forText(props, QString())) < 0;
    if (!idsLeftFor(1, 0, newMedium ? 1 : 0))
        return;
    const int mediaId = TextMedia::registerText(model, props, QString(), textClipDuration, QStringLiteral("Text: "));
    if (mediaId < 0)
        return;
    emit mediaListChanged();

    const double start = playhead;
    Clip clip = TextMedia::clipOf(mediaId, 0, start, textClipDuration, true);
    if (!model.drawClipId(clip.id))
        return;
    clip.trackIndex = TrackPlacement::freeTrackOrAppend(model, 0, start, start + textClipDuration);
    addOwnClips({clip}, start + textClipDuration);
}

void MainWindow::onMediaDoubleClicked(int mediaId)
{
    MediaItem *item = model.mediaById(mediaId);
    if (!item || !item->isText)
        return;
    TextEditorDialog dialog(this);
    dialog.setTextProperties(item->textProperties);
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return;
    // The record is looked up again: the dialog's event loop may have run
    // anything, a deletion of the medium included.
    item = model.mediaById(mediaId);
    if (!item)
        return;
    const TextProperties props = dialog.getTextProperties();
    item->textProperties = props;
    item->path = GeneratedMediaPath::forText(props, QString::number(QDateTime::currentMSecsSinceEpoch()));
    item->name = TextCuts::mediumName(QStringLiteral("Text: "), props.text);
    emit mediaListChanged();
    invalidateMediaCaches(mediaId);
    // Media records are no undo step, but the project did change.
    markModifiedOutsideStack();
}

void MainWindow::onPasteLyrics()
{
    LyricsImportDialog dialog(this);
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return;
    const QStringList lines = dialog.lyricsText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty() || !idsLeftFor(int(lines.size()), 0, int(lines.size())))
        return;

    const double start = playhead;
    const double end = start + textClipDuration * double(lines.size());
    const int track = TrackPlacement::freeTrackOrAppend(model, 0, start, end);
    const qint64 stampMs = QDateTime::currentMSecsSinceEpoch();
    std::vector<Clip> clips;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TextProperties props =
            TextMedia::captionStyle(lines[i].trimmed(), dialog.fontSize(), model.settings.height);
        const QString uid = QStringLiteral("%1_%2").arg(stampMs).arg(lyricCounter++);
        const int mediaId = TextMedia::registerText(model, props, uid, textClipDuration, QStringLiteral("Sub: "));
        if (mediaId < 0)
            break;
        Clip clip = TextMedia::clipOf(mediaId, track, start + textClipDuration * double(i), textClipDuration, true);
        if (!model.drawClipId(clip.id))
            break;
        clips.push_back(clip);
    }
    if (clips.empty())
        return;
    addOwnClips(clips, end);
}
