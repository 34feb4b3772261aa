// SubRip export of the texts of all text clips, and the import of a
// (translated) SubRip file whose texts replace them in timeline order.

#include "app/MainWindow.h"

#include "app/shell/DialogSeam.h"
#include "app/shell/Localization.h"
#include "app/SaveNames.h"
#include "app/SubRip.h"
#include "app/TextMedia.h"
#include "app/TrackPlacement.h"
#include "engine/files/BoundedFile.h"
#include "model/ClipSetCommands.h"
#include "model/ClipStateCommands.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUndoStack>

#include <algorithm>

namespace {

const QString srtFilter = QStringLiteral("SubRip Subtitle Files (*.srt)");
const QString srtExtension = QStringLiteral(".srt");

// Far above the longest film's subtitles; a larger "subtitle file" is refused unread.
constexpr qint64 maximumSrtBytes = 32 * 1024 * 1024;

// Raised for every medium a SubRip import makes over the process's life.
int srtCounter = 0;

QString translated(const char *text)
{
    return translateText(QString::fromUtf8(text));
}

// Copies of the clips whose medium is text, in timeline order.
std::vector<Clip> textClipsInOrder(const TimelineModel &model)
{
    std::vector<Clip> clips;
    for (const Clip &clip : model.clips) {
        const MediaItem *media = model.mediaById(clip.mediaId);
        if (media && media->isText)
            clips.push_back(clip);
    }
    std::stable_sort(clips.begin(), clips.end(), [](const Clip &a, const Clip &b) { return a.start < b.start; });
    return clips;
}

// `style` with a new text. Timed words belong to the old text: they and the
// word highlighting that lays a text out from them are dropped.
TextProperties withText(TextProperties style, const QString &text)
{
    style.text = text;
    style.words.clear();
    style.useHighlight = false;
    return style;
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace

void MainWindow::onExportSRT()
{
    const QString typed = Dialogs::getSaveFileName(this, translated("Export Texts as SRT"), QString(), srtFilter);
    const QString path = SaveNames::withExtension(typed, srtExtension);
    if (path.isEmpty())
        return;
    if (path != typed
        && !mayReplaceRenamed(path, translated("Export Texts as SRT"), translated("Error"),
                              translated("The SRT file was not written: %1 does not answer.")
                                  .arg(QDir::toNativeSeparators(path))))
        return;
    std::vector<SubRip::Cue> cues;
    for (const Clip &clip : textClipsInOrder(model))
        cues.push_back({clip.start, clip.end(), model.mediaById(clip.mediaId)->textProperties.text});
    if (!writeAll(path, SubRip::write(cues).toUtf8())) {
        Dialogs::warning(this, translated("Error"), translated("Could not write the SRT file."));
        return;
    }
    Dialogs::information(this, translated("Export Successful"), translated("Texts exported to SRT successfully."));
}

void MainWindow::onImportSRT()
{
    const QString path = Dialogs::getOpenFileName(this, translated("Import Translated SRT"), QString(), srtFilter);
    if (path.isEmpty())
        return;
    // Read as bytes: the encoding is found from them and line ends are the
    // parser's. Only a regular file is read, so a pipe or a device cannot
    // hold the window.
    const BoundedFile file = BoundedFile::read(path, maximumSrtBytes);
    if (!file.ok) {
        const QFileInfo info(path);
        const bool tooLarge = info.isFile() && info.size() > maximumSrtBytes;
        Dialogs::warning(this, translated("Error"),
                         translated(tooLarge ? "The SRT file is too large." : "Could not read the SRT file."));
        return;
    }
    const QStringList texts = SubRip::parse(SubRip::decode(file.bytes));
    if (texts.isEmpty()) {
        Dialogs::warning(this, translated("Error"), translated("The file contains no subtitles."));
        return;
    }
    if (texts.size() > SubRip::MaximumCues) {
        Dialogs::warning(this, translated("Error"),
                         translated("The file holds more than %1 subtitles, more than can be imported.")
                             .arg(SubRip::MaximumCues));
        return;
    }

    const std::vector<Clip> textClips = textClipsInOrder(model);
    // Every cue gets a medium of its own; the cues past the text clips get clips too.
    const int extraCues = std::max(0, int(texts.size()) - int(textClips.size()));
    if (!idsLeftFor(extraCues, 0, int(texts.size())))
        return;
    const qint64 stampMs = QDateTime::currentMSecsSinceEpoch();
    const auto nextUid = [&] { return QStringLiteral("srt_%1_%2").arg(stampMs).arg(srtCounter++); };
    auto *step = new QUndoCommand(translated("Import Translated SRT"));

    const std::size_t replaced = std::min(textClips.size(), std::size_t(texts.size()));
    for (std::size_t i = 0; i < replaced; ++i) {
        const Clip &clip = textClips[i];
        const TextProperties props = withText(model.mediaById(clip.mediaId)->textProperties, texts[qsizetype(i)]);
        const int mediaId = TextMedia::registerText(model, props, nextUid(), clip.duration, QStringLiteral("Text: "));
        if (mediaId < 0)
            break;
        Clip after = clip;
        after.mediaId = mediaId;
        new ChangeClipStateCommand(&model, clip.id, clip, after, step);
    }

    if (std::size_t(texts.size()) > textClips.size()) {
        double start = textClips.empty() ? playhead : textClips.back().end();
        const int track = TrackPlacement::freeTrackOrAppend(model, 0, start, start + 5.0);
        const TextProperties style = textClips.empty()
                                         ? TextMedia::captionStyle(QString(), 70, model.settings.height)
                                         : model.mediaById(textClips.back().mediaId)->textProperties;
        std::vector<Clip> added;
        for (qsizetype i = qsizetype(textClips.size()); i < texts.size(); ++i, start += 5.0) {
            const int mediaId =
                TextMedia::registerText(model, withText(style, texts[i]), nextUid(), 5.0, QStringLiteral("Sub: "));
            Clip clip = TextMedia::clipOf(mediaId, track, start, 5.0, false);
            if (mediaId < 0 || !model.drawClipId(clip.id))
                break;
            added.push_back(clip);
        }
        if (!added.empty()) {
            undoStack->push(new AddClipsCommand(&model, added));
            refreshAfterAddingClips();
        }
    }

    undoStack->push(step);
    emit mediaListChanged();
    previewDirty = true;
    onSeek(playhead, false);
    Dialogs::information(this, translated("Success"), translated("Translated SRT imported successfully."));
}
