// The transport: seeks (fast while scrubbing, precise after), play and
// pause with the hold until the decoders have arrived, the idle prefetch,
// frame and arrow-key stepping, keyframe jumps, the time label and the
// ripple switch.

#include "app/MainWindow.h"

#include "playback/FrameChoice.h"

#include "playback/ClipTiming.h"
#include "app/shell/Localization.h"
#include "playback/TransportRules.h"
#include "engine/decoding/VideoDecoder.h"
#include "panels/AudioToolsWidget.h"
#include "inspector/EffectControlsWidget.h"
#include "timeline/TimelineWidget.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

void MainWindow::publishPlayhead()
{
    timelineWidget->setPlayheadTime(playhead);
    audioToolsWidget->updatePlayheadTime(playhead);
    effectControls->setPlayheadTime(playhead);
    updateTimecodeLabel();
}

void MainWindow::onSeek(double time, bool fastSeek)
{
    previewDirty = true;
    playhead = TransportRules::clampSeek(time, model.duration);
    publishPlayhead();
    idleCacheTimer->stop();
    if (fastSeek && accurateSeekTimer->isActive())
        accurateSeekTimer->stop();

    const std::int64_t now = nowMs();
    if (isPlaying) {
        // The audio moves at once and, like the playhead, waits there until
        // the decoders have arrived: played meanwhile, it would be heard twice.
        forceRedraw = 1;
        audioDecoder.seek(playhead);
        audioDecoder.pause();
        waitingForDecoders = true;
        waitStartMs = now;
        syncDecodersToTime(playhead, true);
        return;
    }

    seekIsFast = fastSeek;
    if (fastSeek) {
        pendingFastSeek = playhead;
        if (now - lastSeekMs >= seekThrottleMs) {
            forceRedraw = 1;
            syncDecodersToTime(playhead, true);
            lastSeekMs = now;
            pendingFastSeek = -1.0;
        }
        accurateSeekTarget = playhead;
        accurateSeekTimer->start(400);
    } else {
        pendingFastSeek = -1.0;
        forceRedraw = 1;
        if (accurateSeekTimer->isActive())
            accurateSeekTimer->stop();
        syncDecodersToTime(playhead, false);
    }
    if (playState == 0)
        idleCacheTimer->start(500);
}

void MainWindow::showTransportState(const char *text)
{
    const QString label = translateText(QString::fromUtf8(text));
    if (QAction *action = actions.value(QStringLiteral("Play/Pause")))
        action->setText(label);
    if (playButton)
        playButton->setText(label);
}

void MainWindow::setPlaying(bool play)
{
    if (play == (playState == 1))
        return;
    previewDirty = true;

    if (!play) {
        playState = 0;
        isPlaying = false;
        showTransportState("Play");
        // Read the clock first: pausing drops the output latency from it.
        const double clock = audioDecoder.getCurrentTime();
        audioDecoder.pause();
        for (int clipId : decoders.clipIds())
            decoders.decoder(clipId)->pause();
        if (std::abs(clock - playhead) <= 0.2)
            playhead = clock;
        syncDecoders(false, false);
        // Proxies made while playing are read from here on.
        for (int mediaId : std::exchange(proxiesOnStop, {}))
            invalidateMediaCaches(mediaId);
        idleCacheTimer->start(500);
        return;
    }

    playState = 1;
    isPlaying = true;
    idleCacheTimer->stop();
    showTransportState("Pause");
    seekIsFast = false;
    for (int clipId : decoders.clipIds()) {
        VideoDecoder *decoder = decoders.decoder(clipId);
        const Clip *clip = model.clipById(clipId);
        if (!clip || !PlaybackClips::extendedRangeHolds(model, *clip, playhead)) {
            decoder->play();
            continue;
        }
        const ClipTiming timing = timingOf(*clip);
        const double speed = PlaybackClips::effectiveSpeed(clip->speed);
        // A decoder whose frames from here on are at hand (a prefetch from
        // here) plays on from them.
        FrameChoice::Wanted wanted = wantedFrame(*clip, timing, timing.sourceTime(*clip, playhead), false);
        wanted.playing = true;
        if (!timing.still && !(speed > 0 && FrameChoice::playsOnFrom(*decoder, frameCache, wanted)))
            decoder->seek(wanted.time, true, speed);
        if (speed < 0)
            decoder->pause(); // reverse playback is driven by seeks from the render loop
        else
            decoder->play();
    }
    // The clock waits for the decoders and for the preview to paint what
    // they gave: the render loop ends the hold at a tick that has nothing
    // new to paint, a tick from now when all is there already.
    waitingForDecoders = true;
    waitStartMs = nowMs();
    audioDecoder.pause();
    if (!renderTimer->isActive())
        renderTimer->start(16);
}

void MainWindow::togglePlayPause()
{
    if (isPlaying) {
        setPlaying(false);
        return;
    }
    if (TransportRules::rewindsBeforePlay(playhead, model.duration))
        onSeek(0.0, false);
    setPlaying(true);
}

void MainWindow::triggerAccurateSeek()
{
    if (isPlaying || accurateSeekTarget < 0)
        return;
    const double target = accurateSeekTarget;
    onSeek(target, false);
    accurateSeekTarget = -1.0;
}

void MainWindow::onIdleCacheTriggered()
{
    if (isPlaying)
        return;
    bool seeking = false;
    for (int clipId : decoders.clipIds()) {
        VideoDecoder *decoder = decoders.decoder(clipId);
        const auto synced = lastSyncedSourceTime.find(clipId);
        if (decoder->isGenerated() || synced == lastSyncedSourceTime.end())
            continue;
        // A decoder still on its way to a seek's frame (a large picture, a
        // busy machine) gets there first: a prefetch asked for now would
        // start its decoding afresh. It is asked for once the frame is in.
        const Clip *clip = model.clipById(clipId);
        if (decoder->isBusy()) {
            seeking = true;
            continue;
        }
        // The frames from here to where the decoder rests are at hand (the
        // seek's): it goes on from there rather than decoding them again.
        double from = synced->second;
        if (clip) {
            const ClipTiming timing = timingOf(*clip);
            const FrameChoice::Wanted wanted = wantedFrame(*clip, timing, from, false);
            if (FrameChoice::playsOnFrom(*decoder, frameCache, wanted))
                from = std::max(from, decoder->lastDecodedTime() + 1.0 / wanted.fps);
        }
        decoder->requestPrefetch(from);
    }
    if (seeking)
        idleCacheTimer->start(500);
}

void MainWindow::nextFrame()
{
    if (!isPlaying)
        onSeek(TransportRules::frameStep(playhead, 1, model.settings.fps, model.duration), false);
}

void MainWindow::prevFrame()
{
    if (!isPlaying)
        onSeek(TransportRules::frameStep(playhead, -1, model.settings.fps, model.duration), false);
}

void MainWindow::onArrowKeyStep(int direction, bool isRepeat)
{
    if (isPlaying)
        setPlaying(false);
    onSeek(TransportRules::arrowStep(playhead, direction, isRepeat, model.settings.fps, model.duration), isRepeat);
}

void MainWindow::updateTimecodeLabel()
{
    if (!timeLabel)
        return;
    const QString text = TransportRules::timecode(playhead, model.settings.fps);
    if (text == timeLabel->text())
        return;
    // A label of fixed size takes a new text without laying the transport bar
    // out again; it is as wide as the widest time up to 999 minutes.
    timeLabel->ensurePolished(); // the theme's font
    const QMargins margins = timeLabel->contentsMargins();
    const QFontMetrics metrics = timeLabel->fontMetrics();
    const int widest = std::max(metrics.horizontalAdvance(QStringLiteral("000:00.00")), metrics.horizontalAdvance(text));
    const QSize size(widest + margins.left() + margins.right() + 2 * timeLabel->margin() + 4,
                     metrics.height() + margins.top() + margins.bottom() + 2 * timeLabel->margin());
    if (timeLabel->minimumSize() != size || timeLabel->maximumSize() != size)
        timeLabel->setFixedSize(size);
    timeLabel->setText(text);
}

void MainWindow::onNextKeyframe()
{
    if (isPlaying)
        return;
    if (const std::optional<double> time = TransportRules::keyframeJump(model, playhead, true))
        onSeek(*time, false);
}

void MainWindow::onPrevKeyframe()
{
    if (isPlaying)
        return;
    if (const std::optional<double> time = TransportRules::keyframeJump(model, playhead, false))
        onSeek(*time, false);
}

void MainWindow::toggleRippleEdit()
{
    rippleEditMode = !rippleEditMode;
    timelineWidget->setRippleMode(rippleEditMode);
    if (QAction *action = actions.value(QStringLiteral("Ripple Toggle"))) {
        action->setChecked(rippleEditMode);
        action->setText(translateText(QString::fromUtf8(rippleEditMode ? "Ripple: ON" : "Ripple: OFF")));
    }
    if (rippleButton)
        rippleButton->setChecked(rippleEditMode);
}
