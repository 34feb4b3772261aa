/*
 * Works through a queue of clip ids, one generator at a time, and turns the recognised segments
 * into text clips. `processNext` starts a clip and returns; the generator's signals go to the
 * window, and `addSegments` takes the answer, stores clips in `pending` and calls `processNext`
 * again. When the queue is empty or the user cancels, `finish` hands all pending clips over
 * together.
 */
#include "app/SubtitleProcessor.h"

#include "app/shell/DialogSeam.h"
#include "app/shell/Localization.h"
#include "app/MainWindow.h"
#include "app/TextMedia.h"
#include "app/TrackPlacement.h"
#include "workers/SubtitleGenerator.h"

#include <QProgressDialog>

SubtitleProcessor::SubtitleProcessor(MainWindow &window, std::deque<int> requests, const SubtitleSettings &settings,
                                     const QString &modelPath, QProgressDialog *progress)
    : window(window)
    , requests(std::move(requests))
    , settings(settings)
    , modelPath(modelPath)
    , progress(progress)
{
}

SubtitleProcessor::~SubtitleProcessor()
{
    if (generator) {
        // Disconnected first, so that no signal reaches the window while the generator is being
        // deleted.
        generator->disconnect();
        delete generator; // stops the job and waits for its thread
    }
}

void SubtitleProcessor::processNext()
{
    while (!finished) {
        // A progress window that was destroyed leaves the QPointer null and ends the run like a
        // cancel.
        if (!progress || progress->wasCanceled() || requests.empty()) {
            finish();
            return;
        }
        const int clipId = requests.front();
        requests.pop_front();
        // False means that the clip or its medium is gone, or has neither sound nor picture; the
        // loop then tries the next id.
        if (startClip(clipId))
            return;
    }
}

bool SubtitleProcessor::startClip(int clipId)
{
    const Clip *clip = window.model.clipById(clipId);
    const MediaItem *media = clip ? window.model.mediaById(clip->mediaId) : nullptr;
    if (!media || (!media->hasAudio && !media->hasVideo))
        return false;

    // A copy, so that editing or deleting the clip during transcription does not move its
    // segments.
    current = *clip;
    range = SubtitlePlacement::sourceRange(current);
    remaining = int(requests.size());
    generator = new SubtitleGenerator(current.id, media->path, modelPath, range.start, range.duration,
                                      settings.maxChars, &window);
    // A cancel only stops the generator; the run itself ends when `processNext` next looks at the
    // progress window.
    QObject::connect(progress, &QProgressDialog::canceled, generator, &SubtitleGenerator::stop);
    QObject::connect(generator, &SubtitleGenerator::progress, &window, &MainWindow::onSubtitleProgress);
    QObject::connect(generator, &SubtitleGenerator::finished, &window, &MainWindow::addSubtitleClips);
    generator->start(QThread::InheritPriority);
    return true;
}

void SubtitleProcessor::showProgress(int percent, const QString &status)
{
    if (!progress)
        return;
    // The label goes first because the run may be over once setValue returns, so no member is
    // touched after it.
    progress->setLabelText(QStringLiteral("[%1 clips remaining] %2").arg(remaining).arg(status));
    progress->setValue(percent); // lets events through: the run may finish inside
}

void SubtitleProcessor::addSegments(bool success, int clipId, const QList<SubtitleSegment> &segments)
{
    // Ignores an answer for another clip, or a second one for the same clip, as the first sets
    // `generator` to null.
    if (!generator || clipId != current.id)
        return;
    // Deleted later because one of its own signals may still be on the call stack.
    generator->deleteLater();
    generator = nullptr;

    bool addedMedia = false;
    for (const SubtitleSegment &segment : segments) {
        // A failed clip adds nothing, but the run still goes on to the next one.
        if (!success || segment.end <= segment.start)
            continue;
        const SubtitlePlacement::Span span = SubtitlePlacement::place(current, range, segment);
        TextProperties props;
        props.text = segment.text;
        props.fontFamily = settings.fontFamily;
        props.fontSize = settings.fontSize;
        props.bold = true;
        props.outline = true;
        props.outlineWidth = 4;
        props.outlineColor = settings.outlineColor;
        props.color = settings.textColor;
        props.align = 1;
        props.posY = settings.posY;
        props.useHighlight = settings.highlight;
        props.highlightColor = settings.highlightColor;
        props.words = span.words;

        // Segments come clip by clip: with no ids left the rest are left out.
        if (!window.model.hasIdsFor(1, 0, 1)) {
            window.reportIdsUsedUp();
            break;
        }
        // Passing `pending` keeps overlapping subtitles of this run on separate tracks, since the
        // model does not hold them yet.
        const int track = TrackPlacement::freeTrackOrAppend(window.model, 0, span.start, span.start + span.duration,
                                                            {}, pending);
        const int mediaId = TextMedia::registerText(window.model, props, QString(), segment.end - segment.start,
                                                    QStringLiteral("Sub: "));
        Clip clip = TextMedia::clipOf(mediaId, track, span.start, span.duration, true);
        // Out of ids: this clip is dropped and the earlier ones stay pending.
        if (mediaId < 0 || !window.model.drawClipId(clip.id))
            break;
        addedMedia = true;
        pending.push_back(clip);
    }
    if (addedMedia)
        emit window.mediaListChanged();
    processNext();
}

void SubtitleProcessor::finish()
{
    // Set before the window is closed, so that anything the closing sets off already finds the run
    // done.
    finished = true;
    if (progress) {
        progress->close();
        progress->deleteLater();
    }
    if (pending.empty())
        return;
    window.addOwnClips(pending, window.playhead);
    Dialogs::information(&window, translateText(QStringLiteral("Auto-Subtitle")),
                         translateText(QStringLiteral("Successfully generated subtitles for selected clips!")));
}
