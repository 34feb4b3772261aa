#include "workers/ExportLayers.h"

#include "playback/ClipTiming.h"
#include "playback/PreviewLayers.h"
#include "engine/decoding/ClipFrameSource.h"
#include "engine/composition/LayerPlacement.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/system/PoolForEach.h"
#include "engine/pictures/StillPicture.h"
#include "model/TimelineModel.h"
#include "workers/ExportPace.h"
#include "workers/PlainLayers.h"
#include "workers/SoftwareCompositor.h"

#include <QImage>
#include <QThread>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

bool nearClip(const Clip &clip, double t)
{
    return clip.trackType == 0 && clip.start - 0.1 <= t && t <= clip.end() + 0.1;
}

} // namespace

ExportLayers::ExportLayers(const TimelineModel &model, ff::Interrupt *cancel, std::chrono::milliseconds limit)
    : model(model)
    , readCancel(cancel)
    , answerLimit(limit)
{
}

ExportLayers::~ExportLayers()
{
    // Readyings under way end at once on a cancel; none outlives its source.
    readiers.waitForDone();
}

bool ExportLayers::readsOpticalFlow(const Clip &clip) const
{
    return clip.interpolation == 2 && clip.opticalFlowReady && !clip.opticalFlowPath.isEmpty();
}

QString ExportLayers::sourcePath(const Clip &clip) const
{
    // Never the proxy: the export reads the media themselves.
    return readsOpticalFlow(clip) ? clip.opticalFlowPath : model.mediaPath(clip.mediaId);
}

void ExportLayers::refresh(double t)
{
    for (auto it = frameSources.begin(); it != frameSources.end();) {
        const Clip *clip = model.clipById(it->first);
        if (clip && nearClip(*clip, t)) {
            ++it;
            continue;
        }
        if (clip && clip->mediaId != -1 && !readsOpticalFlow(*clip))
            sourcePool[clip->mediaId].push_back(std::move(it->second));
        it = frameSources.erase(it);
    }
    for (auto it = clipFrames.begin(); it != clipFrames.end();) {
        const Clip *clip = model.clipById(it->first);
        it = (clip && nearClip(*clip, t)) ? std::next(it) : clipFrames.erase(it);
    }
}

ClipFrameSource *ExportLayers::sourceFor(const Clip &clip, bool &made, int together)
{
    made = false;
    if (const auto found = frameSources.find(clip.id); found != frameSources.end())
        return found->second.get();
    if (const auto ready = readying.find(clip.id); ready != readying.end()) {
        const bool through = ready->second.done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        if (!through && openPace)
            openPace->opening(true);
        ready->second.done.wait();
        if (!through && openPace)
            openPace->opening(false);
        std::unique_ptr<ClipFrameSource> source = std::move(ready->second.source);
        std::future<void> done = std::move(ready->second.done);
        readying.erase(ready);
        done.get(); // what the readying threw is thrown here
        return frameSources.emplace(clip.id, std::move(source)).first->second.get();
    }
    return frameSources.emplace(clip.id, takeSource(clip, made, together)).first->second.get();
}

std::unique_ptr<ClipFrameSource> ExportLayers::takeSource(const Clip &clip, bool &made, int together)
{
    made = false;
    const bool flow = readsOpticalFlow(clip);
    std::unique_ptr<ClipFrameSource> source;
    if (!flow) {
        auto pooled = sourcePool.find(clip.mediaId);
        if (pooled != sourcePool.end() && !pooled->second.empty()) {
            source = std::move(pooled->second.back());
            pooled->second.pop_back();
        }
    }
    if (!source) {
        source = std::make_unique<ClipFrameSource>(answerLimit);
        source->setReadCancel(readCancel);
        // The pictures of the clips shown at once are decoded side by side.
        source->setConversionThreads(1);
        // Each thread a decoder adds costs processor time of its own (a
        // sixth more for three than for one, half as much again for nine),
        // which the encoder would rather have: it sets the pace, and a
        // thread decodes a 1080p picture several times quicker than one is
        // encoded. The sources of a grid share the cores, and none takes
        // more than a quarter of them (one on a machine of fewer than
        // eight), unless its pictures are larger than 1080p: those get a
        // thread for each 1080p's worth of them, within their share of the
        // cores, or a 4K source would set the pace on fewer than 16 cores.
        const MediaItem *medium = model.mediaById(clip.mediaId);
        const double pixels = medium ? double(medium->width) * double(medium->height) : 0.0;
        const int cores = QThread::idealThreadCount();
        const int quarter = std::max(1, cores / std::max(4, together));
        const int share = std::max(quarter, cores / std::max(1, together));
        const int bySize = int(std::min(64.0, std::ceil(pixels / (1920.0 * 1080.0) - 1e-9)));
        source->setDecodingThreads(std::clamp(bySize, quarter, share));
        made = true;
    }
    return source;
}

void ExportLayers::readyAhead(double t)
{
    const std::vector<const Clip *> wanted = PlaybackClips::wantedVideoClips(model, t);
    for (const Clip *clip : wanted) {
        if (frameSources.count(clip->id) || readying.count(clip->id))
            continue;
        bool made = false;
        std::unique_ptr<ClipFrameSource> source = takeSource(*clip, made, int(wanted.size()));
        ClipFrameSource *readied = source.get();
        const double sourceTime = ClipTiming::of(model, *clip, readsOpticalFlow(*clip)).sourceTime(*clip, t);
        auto promise = std::make_shared<std::promise<void>>();
        readying[clip->id] = Readying{std::move(source), promise->get_future()};
        readiers.start([this, clip, readied, made, sourceTime, promise] {
            try {
                if (made)
                    open(*readied, *clip);
                readied->prepare(sourceTime);
                promise->set_value();
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    }
}

void ExportLayers::open(ClipFrameSource &source, const Clip &clip) const
{
    const MediaItem *medium = model.mediaById(clip.mediaId);
    // A GIF loops as the preview shows it; an optical-flow render is a plain file.
    const bool gif = !readsOpticalFlow(clip) && (medium ? medium->isGif : clip.isGif);
    source.open(sourcePath(clip), medium ? medium->isImage : clip.isImage, gif, clip.duration);
}

ExportLayers::PictureJob ExportLayers::prepare(const Clip &clip, double t, int together)
{
    PictureJob job;
    job.clip = &clip;
    job.sourceTime = ClipTiming::of(model, clip, readsOpticalFlow(clip)).sourceTime(clip, t);
    ClipPictures &pictures = clipFrames[clip.id];
    // A buffer that no frame holds any more is written in place; a new one
    // is made only while every buffer is held (three at most: the compositor's
    // last upload, the frame being composed and the one being decoded).
    auto unheld = std::find_if(pictures.buffers.begin(), pictures.buffers.end(),
                               [](const QByteArray &bytes) { return bytes.isEmpty() || bytes.isDetached(); });
    if (unheld == pictures.buffers.end())
        unheld = pictures.buffers.emplace(pictures.buffers.end());
    job.index = int(unheld - pictures.buffers.begin());
    job.buffer = &*unheld;
    job.source = sourceFor(clip, job.opens, together);
    job.time = t;
    return job;
}

QSize ExportLayers::pictureSize(const Clip &clip, double t, const ClipFrameSource &source, QSize output)
{
    const bool effects =
        std::any_of(clip.effects.begin(), clip.effects.end(), [](const ClipEffect &e) { return e.enabled; });
    if (!source.decodesFrames() || effects)
        return output;
    // How much of its own width and height the picture takes on the canvas.
    RenderLayer layer = PreviewLayers::placement(clip, t - clip.start);
    const QTransform placed = LayerPlacement::canvasPlacement(layer, output.width(), output.height());
    if (!placed.isAffine())
        return output;
    const double across = std::hypot(placed.m11(), placed.m12()) * 2.0 / output.width();
    const double down = std::hypot(placed.m21(), placed.m22()) * 2.0 / output.height();
    const double shown = std::max(across, down);
    if (!(shown > 0.0))
        return output;
    // A picture drawn at its own size, give or take the last bits of the
    // layer's single-precision values, counts as drawn no larger. Its bars,
    // if any, must fall on whole pixels of the smaller picture, or it would
    // lie a part of a pixel off or be a pixel narrower.
    const QRect area = ClipFrameSource::letterboxArea(source.shownSize(), output);
    const auto whole = [&area](int k) {
        return area.x() % k == 0 && area.y() % k == 0 && area.width() % k == 0 && area.height() % k == 0;
    };
    int divisor = 1;
    for (int k = 2; k * shown <= 1.0 + 1e-6 && k <= 16; ++k)
        if (output.width() % (2 * k) == 0 && output.height() % (2 * k) == 0 && whole(k))
            divisor = k;
    return output / divisor;
}

void ExportLayers::decode(PictureJob &job) const
{
    // Nothing is thrown on a pool thread: what is thrown (no memory) is
    // thrown again by the building thread, as if it had decoded the picture.
    try {
        // New sources open here: those of clips that start together (the
        // first frame of a grid) open side by side.
        if (job.opens && openPace)
            openPace->opening(true);
        if (job.opens)
            open(*job.source, *job.clip);
        const QSize output(model.settings.width, model.settings.height);
        job.size = atOutputSize ? output : pictureSize(*job.clip, job.time, *job.source, output);
        if (job.planesWanted && planesMatrix && (job.size == output || job.smallPlanes))
            job.planes = job.source->planesFrame(job.sourceTime, output.width(), output.height(), *planesMatrix,
                                                 output.width() / job.size.width());
        job.decoded = job.planes || convert(job);
        if (job.opens && openPace)
            openPace->opening(false);
    } catch (...) {
        job.thrown = std::current_exception();
    }
}

bool ExportLayers::convert(PictureJob &job) const
{
    int stride = 0;
    return job.source->getFrame(job.sourceTime, *job.buffer, job.size.width(), job.size.height(), stride,
                                model.settings.width / job.size.width());
}

VideoFramePtr ExportLayers::finish(const PictureJob &job)
{
    ClipPictures &pictures = clipFrames[job.clip->id];
    if (job.planes) {
        pictures.lastPlanes = job.planes;
    } else if (job.decoded) {
        pictures.last = job.index;
        pictures.lastSize = job.size;
        pictures.lastPlanes.reset();
    }
    if (job.source->stalled() && firstStalled.isEmpty())
        firstStalled = sourcePath(*job.clip);
    if (pictures.lastPlanes) {
        // Planes go to the layers of a lone clip or of a crossfade's two
        // only, where build can convert them.
        if (!job.planesWanted)
            return nullptr;
        auto frame = std::make_shared<VideoFrame>(*pictures.lastPlanes); // the planes shared
        frame->pts = job.sourceTime;
        return frame;
    }
    // A source that stops delivering leaves its clip on the last picture.
    const int width = pictures.lastSize.width(), height = pictures.lastSize.height();
    if (pictures.last < 0 || pictures.buffers[pictures.last].size() < qsizetype(width) * height * 4)
        return nullptr;
    auto frame = std::make_shared<VideoFrame>();
    frame->rgba = pictures.buffers[pictures.last]; // shared, not copied
    frame->width = width;
    frame->height = height;
    frame->rgbaStride = width * 4;
    frame->pts = job.sourceTime;
    frame->pictureArea = job.source->pictureArea();
    frame->opaque = job.source->pictureOpaque();
    frame->valid = true;
    return frame;
}

VideoFramePtr ExportLayers::pictureOf(const Clip &clip, double t)
{
    PictureJob job = prepare(clip, t, 1);
    decode(job);
    if (job.thrown)
        std::rethrow_exception(job.thrown);
    return finish(job);
}

std::vector<ExportLayer> ExportLayers::build(double t)
{
    // The clips the layers will ask pictures of, each decoded by its own
    // source, side by side on the pool and this thread. Each source and
    // buffer has one user at a time; the maps are touched on this thread only.
    std::vector<PictureJob> jobs;
    const std::vector<const Clip *> wanted = PlaybackClips::wantedVideoClips(model, t);
    for (const Clip *clip : wanted)
        jobs.push_back(prepare(*clip, t, int(wanted.size())));
    // One clip, or two on one track, as a crossfade's are: their planes may
    // do. Clips on two tracks lie one over the other: converted side by side.
    // Any number, where the software compositor may draw them as planes.
    const bool placed = planesMatrix && placedPlanes;
    if (placed || jobs.size() == 1 || (jobs.size() == 2 && jobs[0].clip->trackIndex == jobs[1].clip->trackIndex))
        for (PictureJob &job : jobs) {
            job.planesWanted = true;
            job.smallPlanes = placed;
        }
    if (decoders.maxThreadCount() < int(jobs.size()) - 1)
        decoders.setMaxThreadCount(int(jobs.size()) - 1);
    PoolForEach::run(decoders, int(jobs.size()), int(jobs.size()), [this, &jobs](int i) { decode(jobs[size_t(i)]); });
    std::map<int, VideoFramePtr> pictures;
    for (const PictureJob &job : jobs) {
        if (job.thrown)
            std::rethrow_exception(job.thrown);
        pictures[job.clip->id] = finish(job);
    }

    std::vector<ExportLayer> layers = PreviewLayers::build(
        model, t,
        [this, t, &pictures](int clipId) -> VideoFramePtr {
            if (const auto found = pictures.find(clipId); found != pictures.end())
                return found->second;
            const Clip *clip = model.clipById(clipId);
            return clip ? pictureOf(*clip, t) : nullptr;
        },
        [this](int mediaId) { return effectPicture(mediaId); });
    const QSize output(model.settings.width, model.settings.height);
    if (PlainLayers::isDirect(layers, output.width(), output.height())
        || PlainLayers::isDirectMix(layers, output.width(), output.height())
        || (placed && SoftwareCompositor::takesPlanes(layers, output.width(), output.height(), *planesMatrix)))
        return layers;
    // Planes that are not the frame, nor mixed into it (moved, faded, with
    // effects, beside other layers): each such picture is converted from
    // the same decoded picture, as it would have been without them.
    for (PictureJob &job : jobs) {
        ClipPictures &clip = clipFrames[job.clip->id];
        if (!job.planes && !clip.lastPlanes)
            continue;
        const VideoFramePtr handed = pictures[job.clip->id];
        job.planes.reset();
        clip.lastPlanes.reset();
        job.decoded = convert(job);
        const VideoFramePtr converted = finish(job);
        for (auto layer = layers.begin(); layer != layers.end();) {
            if (!handed || layer->frame != handed)
                ++layer;
            else if (converted)
                (layer++)->frame = converted;
            else
                layer = layers.erase(layer); // no picture, as when a source delivers none
        }
    }
    return layers;
}

std::shared_ptr<const QImage> ExportLayers::effectPicture(int mediaId)
{
    if (const auto it = imageCache.find(mediaId); it != imageCache.end())
        return it->second;
    // Pictures only (the effect's picker offers no other media): a film is
    // not read whole to find that it is none.
    const MediaItem *medium = model.mediaById(mediaId);
    if (!medium || !(medium->isImage || medium->isGif))
        return nullptr;
    ff::Interrupt interrupt(answerLimit, readCancel);
    const QImage picture = StillPicture::read(medium->path, interrupt).upright();
    if (interrupt.stalled() && firstStalled.isEmpty())
        firstStalled = medium->path;
    if (picture.isNull())
        return nullptr;
    auto shared = std::make_shared<QImage>(picture.convertToFormat(QImage::Format_RGBA8888));
    imageCache.emplace(mediaId, shared);
    return shared;
}
