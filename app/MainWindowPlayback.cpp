// The render loop and the synchronisation of the video decoders with the
// playhead: which clips have decoders, where each decoder is sent, which
// frame each clip shows, and the layer list handed to the preview.

#include "app/MainWindow.h"

#include "playback/ClipTiming.h"
#include "playback/FrameChoice.h"
#include "playback/PreviewLayers.h"
#include "app/VUMeterWidget.h"
#include "timeline/TimelineWidget.h"
#include "engine/decoding/FrameTiming.h"
#include "engine/system/LogLine.h"
#include "engine/decoding/VideoDecoder.h"
#include "model/GeneratedMediaPath.h"
#include "panels/MediaBinWidget.h"
#include "preview/VideoWidget.h"
#include "workers/ThumbnailRequest.h"

#include <QSize>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr std::int64_t holdLimitMs = 1000; // longest wait for decoders at a start or seek
constexpr double preRollSeconds = 1.0;     // how early a coming clip's decoder gets ready

std::string idText(int id)
{
    return std::to_string(id);
}

} // namespace

std::int64_t MainWindow::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool MainWindow::readsOpticalFlow(const Clip &clip) const
{
    return clip.interpolation == 2 && clip.opticalFlowReady
           && !decoders.opticalFlowFailed(clip.id, clip.opticalFlowPath);
}

ClipTiming MainWindow::timingOf(const Clip &clip) const
{
    return ClipTiming::of(model, clip, readsOpticalFlow(clip));
}

FrameChoice::Wanted MainWindow::wantedFrame(const Clip &clip, const ClipTiming &timing, double time,
                                            bool scrubbing) const
{
    FrameChoice::Wanted wanted;
    wanted.cacheKey = timing.cacheKey;
    wanted.time = time;
    wanted.fps = timing.fps;
    wanted.speed = clip.speed;
    wanted.still = timing.still;
    wanted.playing = playState == 1;
    wanted.scrubbing = scrubbing;
    const auto shown = currentFrames.find(clip.id);
    wanted.shownPts = shown != currentFrames.end() && shown->second && shown->second->valid ? shown->second->pts : -1.0;
    return wanted;
}

bool MainWindow::anyDecoderBusy() const
{
    // A clip under the playhead whose file is still opening holds it too.
    if (decoders.opening())
        return true;
    // Decoders of clips still to come do not hold playback.
    for (int clipId : decoders.clipIds()) {
        const Clip *clip = model.clipById(clipId);
        if (clip && PlaybackClips::extendedRangeHolds(model, *clip, playhead) && decoders.decoder(clipId)->isBusy())
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- render loop

void MainWindow::renderLoop()
{
    const bool dragging = activeHandle != 0 || overlayButton != 0;
    const bool dirty = previewDirty.exchange(false);
    const std::int64_t now = nowMs();

    if (pendingFastSeek >= 0 && now - lastSeekMs >= seekThrottleMs) {
        forceRedraw = 1;
        syncDecodersToTime(pendingFastSeek, true);
        lastSeekMs = now;
        pendingFastSeek = -1.0;
    }

    if (playState == 1)
        followPlaybackClock(now);
    else if (decoders.opening())
        syncDecoders(false, seekIsFast); // serves a clip whose file took longer to open than a seek waits

    // Playing, the picture changes with a new frame of a clip or of the
    // project (keyframes, transitions), not with every tick. The project's
    // frames turn as a clip's frames of its rate do, a little early
    // (FrameTiming::lead), so that such a clip's new frame and the project's
    // make one paint.
    const double fps = model.settings.fps > 0 ? model.settings.fps : 30.0;
    const double lead = FrameTiming::lead(fps);
    const bool moved = isPlaying
                           ? std::floor((playhead + lead) * fps) != std::floor((lastRenderedPlayhead + lead) * fps)
                           : std::abs(playhead - lastRenderedPlayhead) > 0.001;
    bool changed = dirty || dragging || moved || forceRedraw == 1;
    bool allSettled = true;
    if (!dragging)
        changed = drainDecoders(allSettled) || changed;
    showPrefetchProgress();

    // The clock starts on a picture the preview has painted: once the
    // decoders are ready, at a tick that hands the preview nothing new. A
    // picture handed at an earlier tick (the first of its size, whose
    // textures the GL takes long to set up) is painted while it holds.
    if (playState == 1 && waitingForDecoders && !changed && !anyDecoderBusy())
        endHold();
    if (isPlaying || changed) {
        float left = 0.0f;
        float right = 0.0f;
        audioDecoder.getPeakLevels(left, right);
        if (vuMeter)
            vuMeter->setLevels(left, right);
    }
    if (!changed)
        return;
    lastRenderedPlayhead = playhead;
    const int width = model.settings.width;
    const int height = model.settings.height;
    if (PlaybackClips::anyVideoClipAt(model, playhead)) {
        const auto frameOf = [&](int clipId) -> VideoFramePtr {
            if (dragging && clipId == canvasEditClipId && frozenDragFrame)
                return frozenDragFrame;
            return currentFrames[clipId];
        };
        const auto pictureOf = [this](int mediaId) {
            return PreviewLayers::cachedPicture(imageAssetCache, *pictureLoader, model, mediaId);
        };
        const std::vector<RenderLayer> layers = PreviewLayers::build(model, playhead, frameOf, pictureOf);
        // Playing on, a project frame whose picture is the one painted last
        // (a clip's frame that holds over several of the project's, a
        // decoder that lags) is not composed again, unless an overlay moves
        // with the playhead.
        const bool clockOnly = isPlaying && !dirty && !dragging && forceRedraw != 1 && !overlayFollowsPlayhead();
        if (!clockOnly || !videoWidget->holdsLayers(layers, width, height)) {
            videoWidget->setLayers(layers, width, height);
            scopesFrameReady = true;
        }
        if (allSettled)
            forceRedraw = 0;
    } else {
        videoWidget->setLayers({}, width, height);
        scopesFrameReady = true;
        forceRedraw = 0;
    }
}

void MainWindow::followPlaybackClock(std::int64_t now)
{
    if (waitingForDecoders && now - waitStartMs > holdLimitMs)
        endHold();
    const double clock = audioDecoder.getCurrentTime();
    if (!waitingForDecoders && clock >= 0)
        playhead = clock;

    if (playhead >= model.duration) {
        setPlaying(false);
        // Stopping adopts the audio clock, which has run a little past the end.
        playhead = model.duration;
        publishPlayhead();
    } else {
        syncDecoders(false, false);
    }
}

void MainWindow::endHold()
{
    waitingForDecoders = false;
    if (std::abs(audioDecoder.getCurrentTime() - playhead) > 0.1)
        audioDecoder.seek(playhead);
    audioDecoder.play();
}

bool MainWindow::drainDecoders(bool &allSettled)
{
    // Both clips of a transition get fresh frames, the incoming one before
    // its start and the outgoing one after its end.
    std::vector<std::pair<const Clip *, ClipTiming>> due;
    double picturesPerSecond = 0;
    for (int clipId : decoders.clipIds()) {
        const Clip *clip = model.clipById(clipId);
        if (lastSyncedSourceTime.count(clipId) && clip && PlaybackClips::extendedRangeHolds(model, *clip, playhead)) {
            due.emplace_back(clip, timingOf(*clip));
            picturesPerSecond += due.back().second.still ? 0 : due.back().second.fps;
        }
    }
    const double playAhead = FrameChoice::playAheadFor(frameCache.frameRoom(), picturesPerSecond);

    bool replaced = false;
    for (const auto &[clip, timing] : due) {
        const int clipId = clip->id;
        const auto synced = lastSyncedSourceTime.find(clipId);
        FrameChoice::Wanted wanted = wantedFrame(
            *clip, timing, timing.knownRate || timing.still ? timing.sourceTime(*clip, playhead) : synced->second,
            seekIsFast);
        wanted.playAhead = playAhead;
        VideoFramePtr &shown = currentFrames[clipId];
        const FrameChoice::Choice choice = FrameChoice::drainAndChoose(*decoders.decoder(clipId), frameCache, wanted);
        if (!choice.frame) {
            allSettled = false;
            continue;
        }
        if (shown == choice.frame)
            continue;
        if (!shown || !shown->valid || FrameChoice::replacesShown(choice.frame->pts, shown->pts, wanted)) {
            shown = choice.frame;
            replaced = true;
        }
    }
    return replaced;
}

void MainWindow::showPrefetchProgress()
{
    bool prefetching = false;
    for (int clipId : decoders.clipIds()) {
        const VideoDecoder *decoder = decoders.decoder(clipId);
        if (!decoder->prefetchActive)
            continue;
        prefetching = true;
        const double from = decoder->prefetchStart;
        const double to = decoder->prefetchProgress;
        const Clip *clip = model.clipById(clipId);
        if (!clip || from < 0 || to < 0)
            continue;
        const double speed = std::abs(clip->speed) < 0.0001 ? 1.0 : std::abs(clip->speed);
        timelineWidget->setSeekingRange(clipId, (from - clip->sourceIn) / speed + clip->start,
                                        (to - clip->sourceIn) / speed + clip->start);
    }
    if (prefetching) {
        previewDirty = true;
        timelineWidget->update();
    }
}

void MainWindow::debugLoop()
{
    // Read for a developer's breakpoint; nothing depends on it.
    [[maybe_unused]] const AudioDebugStats stats = audioDecoder.getDebugStats();
}

// ------------------------------------------------------- decoder synchronisation

std::optional<DecoderSet::Request> MainWindow::decoderRequest(const Clip &clip) const
{
    const MediaItem *medium = model.mediaById(clip.mediaId);
    if (!medium)
        return std::nullopt;
    DecoderSet::Request request;
    request.clipId = clip.id;
    DecoderSource own;
    own.mediaId = clip.mediaId;
    own.path = medium->path;
    own.isImage = medium->isImage;
    own.isGif = medium->isGif;
    own.duration = medium->duration;
    if (readsOpticalFlow(clip)) {
        request.source = own;
        request.source.path = clip.opticalFlowPath;
        request.source.opticalFlow = true;
        request.fallback = own;
    } else {
        request.source = own;
        if (medium->proxyReady && !proxiesOnStop.count(clip.mediaId))
            request.source.proxyPath = medium->proxyPath;
    }
    return request;
}

void MainWindow::syncDecoders(bool force, bool fast)
{
    const std::vector<const Clip *> wanted = PlaybackClips::wantedVideoClips(model, playhead);
    // While playing, the next clips get their decoders a little before
    // playback reaches them, so that a cut does not wait for a seek.
    const std::vector<const Clip *> upcoming = playState == 1
                                                   ? PlaybackClips::upcomingVideoClips(model, playhead, preRollSeconds)
                                                   : std::vector<const Clip *>();
    // Text and colour pictures kept from another canvas size would show laid
    // out for it: they go with their decoders.
    const QSize canvas(model.settings.width, model.settings.height);
    if (decoders.generatedSize() != canvas)
        for (const auto &[mediaId, medium] : model.media)
            if (GeneratedMediaPath::isText(medium.path) || GeneratedMediaPath::isColor(medium.path))
                frameCache.removeId(mediaId);
    std::vector<DecoderSet::Request> requests;
    for (const auto *list : {&wanted, &upcoming})
        for (const Clip *clip : *list)
            if (std::optional<DecoderSet::Request> request = decoderRequest(*clip)) {
                request->ahead = list == &upcoming;
                requests.push_back(*request);
            }
    // Playing, the render loop never waits for an open, which other
    // programs can hold up: the clip shows once its decoder has come.
    // Paused, a seek waits a little, so that a quick open shows its picture
    // in this pass.
    const std::vector<DecoderSet::Served> served = decoders.update(
        requests, [this](int clipId) { return model.clipById(clipId) != nullptr; }, canvas,
        playState == 1 ? std::chrono::milliseconds(0) : DecoderSet::openWait);
    // A clip that has no decoder any more is off the playhead: the frame it
    // showed (a picture's worth of memory per clip played) goes with it.
    const auto withoutDecoder = [this](const auto &entry) { return !decoders.decoder(entry.first); };
    std::erase_if(currentFrames, withoutDecoder);
    std::erase_if(lastSyncedSourceTime, withoutDecoder);
    const auto servedNow = [&served](int clipId) {
        return std::find_if(served.begin(), served.end(), [clipId](const DecoderSet::Served &s) {
            return s.clipId == clipId;
        });
    };
    for (const Clip *clip : wanted)
        if (servedNow(clip->id) != served.end())
            force = true; // a decoder was opened or handed on: the others are checked too

    for (const Clip *clip : wanted) {
        VideoDecoder *decoder = decoders.decoder(clip->id);
        if (!decoder)
            continue;
        const ClipTiming timing = timingOf(*clip);
        const double h = timing.sourceTime(*clip, playhead);
        const double speed = PlaybackClips::effectiveSpeed(clip->speed);
        decoder->setPlayEnd(timing.playEnd(model, *clip));
        // Reversed clips are driven by seeks from the render loop.
        if (playState == 1 && speed > 0)
            decoder->play();
        else
            decoder->pause();

        const double T = timing.frameTolerance(0.55);
        VideoFramePtr hit;
        if (!fast)
            hit = FrameChoice::cachedShown(frameCache, wantedFrame(*clip, timing, h, false));
        const bool found = fast ? frameCache.getNearest(timing.cacheKey, h, clip->isGif ? T : 0.2, hit) : bool(hit);
        if (found) {
            logLine("UI", "Cache HIT for clip " + idText(clip->id) + " at time " + logNumber(h));
            // Playing on, the render loop's drain alone moves a clip to its
            // next frame, once a tick, and paints what it chose: a frame
            // chosen here as well would be shown without a paint, or passed
            // over by the drain in the same tick.
            const bool playingOn = playState == 1 && !fast;
            if (!playingOn && (fast || !hit->isDraft))
                currentFrames[clip->id] = hit;
            else if (!playingOn)
                logLine("UI", "Cache REJECTED (Draft frame on precise seek)");
        } else {
            logLine("UI", "Cache MISS for clip " + idText(clip->id) + " at time " + logNumber(h));
        }

        FrameChoice::SeekCase seekCase;
        seekCase.force = force;
        seekCase.fast = fast;
        seekCase.playing = playState == 1;
        seekCase.cacheUsable = found && hit->valid && (fast || !hit->isDraft);
        seekCase.decoderPts = decoder->getCurrentPts();
        if (const auto s = servedNow(clip->id); s != served.end()) {
            seekCase.newlyServed = true;
            seekCase.mustSeek = s->mustSeek;
        }
        if (FrameChoice::needsSeek(seekCase, wantedFrame(*clip, timing, h, fast)))
            decoder->seek(h, !fast, speed);
        lastSyncedSourceTime[clip->id] = h;
    }

    // A decoder for a coming clip seeks once to the clip's first frame and,
    // playing, fills its queue from there; it then waits for the clip.
    for (const Clip *clip : upcoming) {
        VideoDecoder *decoder = decoders.decoder(clip->id);
        const auto s = servedNow(clip->id);
        if (!decoder || s == served.end())
            continue;
        const ClipTiming timing = timingOf(*clip);
        const FrameChoice::Wanted target =
            wantedFrame(*clip, timing, timing.sourceTime(*clip, PlaybackClips::entryTime(model, *clip)), false);
        FrameChoice::SeekCase seekCase;
        seekCase.newlyServed = true;
        seekCase.mustSeek = s->mustSeek;
        seekCase.playing = true;
        seekCase.decoderPts = decoder->getCurrentPts();
        const double speed = PlaybackClips::effectiveSpeed(clip->speed);
        decoder->setPlayEnd(timing.playEnd(model, *clip));
        if (FrameChoice::needsSeek(seekCase, target))
            decoder->seek(target.time, true, speed);
        if (speed > 0)
            decoder->play();
        else
            decoder->pause();
    }
    publishPlayhead();
}

void MainWindow::syncDecodersToTime(double time, bool fast)
{
    syncDecoders(true, fast);
    for (int clipId : decoders.clipIds()) {
        const Clip *clip = model.clipById(clipId);
        if (clip && PlaybackClips::extendedRangeHolds(model, *clip, time))
            lastSyncedSourceTime[clipId] = timingOf(*clip).sourceTime(*clip, time);
    }
}

void MainWindow::regenerateClipThumbnails()
{
    // The thumbnail queue is left alone: it also holds the bin thumbnails of
    // media just imported, which a clear would lose. The clips in view are
    // asked first, so that the worker starts with one of them.
    const ItemsInView view = showWorkInView();
    for (const bool inView : {true, false})
        for (const Clip &clip : model.clips)
            if (view.clips.contains(clip.id) == inView)
                requestClipThumbnail(clip);
    audioDecoder.updateTimeline(&model);
}

ItemsInView MainWindow::showWorkInView()
{
    ItemsInView view;
    if (timelineWidget) {
        for (int clipId : timelineWidget->clipIdsInView()) {
            view.clips.insert(clipId);
            if (const Clip *clip = model.clipById(clipId))
                view.clipMedia.insert(clip->mediaId);
        }
    }
    if (mediaBin) {
        const QList<int> tiles = mediaBin->mediaIdsInView();
        view.binMedia = QSet<int>(tiles.begin(), tiles.end());
    }
    backgroundJobs->setInView(view);
    return view;
}

void MainWindow::requestClipThumbnail(const Clip &clip)
{
    if (clip.trackType != 0 || clip.thumbnailLoaded)
        return;
    const MediaItem *item = model.mediaById(clip.mediaId);
    if (!item || !item->hasVideo || item->path.isEmpty())
        return;
    const ClipThumbnailSource source{clip.mediaId, item->path, clipThumbnailTime(clip)};
    if (!clipThumbnailRequests.shouldAsk(clip.id, source))
        return;
    clipThumbnailRequests.asked(clip.id, source);
    backgroundJobs->requestClipThumbnail(clip.id, source.path, source.time, projectGeneration);
}

void MainWindow::invalidateMediaCaches(int mediaId)
{
    decoders.removeMedia(mediaId);
    frameCache.removeId(mediaId);
    previewDirty = true;
    onSeek(playhead, false);
    clipThumbnailRequests.forgetMedium(mediaId);
    regenerateClipThumbnails();
    // Asked at the same time as on import, so the picture is the one the
    // medium had; the bin shows the old one until it comes.
    if (const MediaItem *item = model.mediaById(mediaId))
        backgroundJobs->requestBinThumbnail(mediaId, item->path, item->duration / 2.0, projectGeneration);
}
