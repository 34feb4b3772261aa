#include "workers/Exporter.h"

#include "engine/composition/LayerMix.h"
#include "engine/pictures/PictureBufferPool.h"
#include "engine/pictures/YuvColour.h"
#include "engine/system/LargeAllocations.h"
#include "workers/Encoder.h"
#include "workers/ExportEncodeStage.h"
#include "workers/ExportAudioMix.h"
#include "workers/ExportFrameRate.h"
#include "workers/ExportPartFile.h"
#include "workers/ExportLayers.h"
#include "workers/GpuExportCompositor.h"
#include "workers/PlainLayers.h"
#include "workers/SoftwareCompositor.h"

extern "C" {
#include <libavutil/error.h>
}

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QScopeGuard>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <exception>
#include <future>
#include <iostream>
#include <system_error>
#include <vector>

namespace {

constexpr int sampleRate = ExportAudioMix::sampleRate;
// How far the sound may be mixed ahead of the pictures handed over.
constexpr double soundLeadSeconds = 5.0;

// A frame's layers as the decoding task built them, and the first medium
// that had not answered by then (empty while none).
struct Decoded
{
    std::vector<ExportLayer> layers;
    QString stalled;
};

QString doesNotAnswer(const QString &medium)
{
    return QStringLiteral("%1 does not answer").arg(QFileInfo(medium).fileName());
}

// What an error of the system (errno) or of FFmpeg (an AVERROR) on the file
// means, for the user.
QString fileProblem(int error)
{
    switch (error < 0 ? -error : error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EFBIG:
        return QStringLiteral("the file is larger than the disk allows");
    case EACCES:
    case EPERM:
        return QStringLiteral("there is no permission to write there");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EISDIR:
        return QStringLiteral("a folder has that name");
    case ENOTDIR:
        return QStringLiteral("a file stands where a folder of the path should be");
    case ENOENT:
        return QStringLiteral("its folder does not exist");
    default:
        break;
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error < 0 ? error : AVERROR(error), text, sizeof text);
    return QStringLiteral("the file could not be written (%1)").arg(QString::fromLocal8Bit(text));
}

// Why the encoder could not start or finish the file.
QString encoderProblem(const Encoder::Failure &failure)
{
    switch (failure.fault) {
    case Encoder::Fault::Format:
        return QStringLiteral("no file format is known for that name");
    case Encoder::Fault::VideoEncoder:
        return QStringLiteral("no video encoder could be started for that format and size");
    case Encoder::Fault::AudioEncoder:
        return QStringLiteral("the audio encoder could not be started");
    case Encoder::Fault::File:
        return failure.error ? fileProblem(failure.error) : QStringLiteral("the file could not be written");
    case Encoder::Fault::None:
        break;
    }
    return QStringLiteral("the encoder failed");
}

// Why the folder `folder` could not be made: what stands in its way.
QString folderProblem(const QString &folder)
{
    QFileInfo existing(folder);
    while (!existing.exists() && !existing.isRoot() && existing.absolutePath() != existing.absoluteFilePath())
        existing = QFileInfo(existing.absolutePath());
    if (existing.exists() && !existing.isDir())
        return QStringLiteral("%1 is a file, not a folder").arg(existing.absoluteFilePath());
    return QStringLiteral("the folder %1 cannot be made").arg(folder);
}

// The layers drawn by the software compositor into the 4:2:0 planes of a
// width x height picture in `matrix`, a block of the picture pool.
VideoFramePtr drawnPlanes(SoftwareCompositor &compositor, const std::vector<ExportLayer> &layers, int width,
                          int height, YuvMatrix matrix)
{
    const std::size_t luma = std::size_t(width) * std::size_t(height), chroma = luma / 4;
    unsigned char *data = nullptr;
    std::shared_ptr<const void> block = PictureBufferPool::take(luma + 2 * chroma, data);
    if (!block)
        throw std::bad_alloc();
    std::uint8_t *const planes[3] = {data, data + luma, data + luma + chroma};
    const int strides[3] = {width, width / 2, width / 2};
    compositor.composePlanes(layers, planes, strides, width, height);
    auto frame = std::make_shared<VideoFrame>();
    frame->viewPlanes(planes, strides, height);
    frame->width = width;
    frame->height = height;
    frame->valid = true;
    frame->opaque = true;
    frame->yuvMatrix = matrix;
    frame->pixelOwner = std::move(block);
    return frame;
}

} // namespace

Exporter::Exporter(const TimelineModel &source, const QString &path, int w, int h, double rate, int bits,
                   QObject *parent)
    : QThread(parent)
    , model(source)
    , outputPath(path)
    , width(w)
    , height(h)
    , fps(rate)
    , bitrate(bits)
{
    // Surfaces are made on the GUI thread; the context is made on the export thread.
    if (!Encoder::Kind::of(path.toStdString()).mp3 && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        surface = std::make_unique<QOffscreenSurface>();
        surface->create();
    }
}

Exporter::~Exporter()
{
    // An owner that goes away (the window as the program quits) ends the run
    // first, without holding up the quit.
    requestQuickEnd();
    wait();
}

void Exporter::requestCancel()
{
    cancelRequested = true;
    readCancel.cancel();
}

void Exporter::requestQuickEnd()
{
    quickEndRequested = true;
    requestCancel();
    // The run may be waiting for the encoding threads to take a picture.
    std::lock_guard lock(stageMutex);
    if (stage)
        stage->endQuickly();
}

void Exporter::run()
{
    bool success = false;
    try {
        success = runExport();
    } catch (const std::exception &e) {
        std::cerr << "[Exporter] Exception: " << e.what() << std::endl;
        success = false;
    }
    if (!success && !cancelledRun && failureText.isEmpty())
        failureText = QStringLiteral("the export stopped on an error");
    // What the run's threads let go of goes back to the system: the pictures
    // it kept for reuse and what the heaps of its threads (and the encoder's)
    // keep free, hundreds of megabytes after a 1080p export otherwise.
    PictureBufferPool::releaseIdle();
    LargeAllocations::handBackFreeMemory();
    emit finished(success);
}

bool Exporter::runExport()
{
    std::cout << "[Exporter] Thread Started (Sync Pipeline Mode)" << std::endl;
    model.recalculateDuration();
    const double duration = model.duration;
    if (duration <= 0.001)
        return false;

    const int outW = width / 2 * 2, outH = height / 2 * 2;
    const Encoder::Kind kind = Encoder::Kind::of(outputPath.toStdString());
    const ExportFrameRate rate = ExportFrameRate::fromFps(fps);
    // The layers are built for the output canvas.
    model.settings.width = outW;
    model.settings.height = outH;
    model.settings.fps = rate.value();
    const std::int64_t frameCount = rate.frameCount(duration);

    ExportLayers layers(model, &readCancel, answerLimit);
    // A lone clip's picture that already is the encoder's goes to it as it
    // was decoded, neither converted to RGBA nor back (every encoder of 4:2:0
    // planes codes the canvas at its own size).
    const YuvMatrix planesMatrix = YuvColour::untaggedMatrix(outH);
    const bool planesAreCoded = !kind.gif && !kind.mp3;
    if (planesAreCoded)
        layers.handPlanes(planesMatrix);
    // Without a GPU, pictures drawn moved, scaled or turned are handed over
    // as planes too, for the software compositor to draw as planes.
    if (forceSoftware && planesAreCoded)
        layers.composesPlanes(true);
    ExportPace pace;
    layers.reportOpensTo(&pace);
    // The pictures of frame i + 1 are decoded while frame i is composed and
    // encoded (those of the first while the encoder and the compositor are
    // set up), and the sources of the clips that show a second later are
    // opened and sought beside them (readyAhead), so that a clip's start
    // does not leave the encoder without pictures. One frame
    // ahead is enough: decoded further ahead, a picture leaves the caches
    // before it is composed (more processor time on two cores), and the
    // queue before the encoder already carries it through a slow frame. Each
    // picture is decoded into a buffer no frame holds, and the sources see
    // the same times in the same order, so the file is the same.
    const std::int64_t readyFrames = std::int64_t(std::ceil(ExportLayers::readyLead * rate.value()));
    const bool readyAhead = overlapDecoding;
    auto decode = [&layers, &pace, rate, readyFrames, readyAhead, frameCount](std::int64_t i) {
        pace.enter(ExportPace::Decode, ExportPace::Working);
        const double t = rate.frameTime(i);
        layers.refresh(t);
        Decoded built{layers.build(t), QString()};
        // Every frame's time is readied once, in order: at the start all of the first second's.
        for (std::int64_t j = i == 0 ? 1 : i + readyFrames; readyAhead && j <= i + readyFrames && j < frameCount; ++j)
            layers.readyAhead(rate.frameTime(j));
        built.stalled = layers.stalledMedium(); // read by the export thread through the future
        pace.enter(ExportPace::Decode, ExportPace::WaitingRoom);
        return built;
    };
    // One thread, up for the whole run, decodes ahead, one frame after
    // another (a thread started per frame would cost its start and the
    // first touch of its stack each time).
    QThreadPool decoding;
    decoding.setMaxThreadCount(1);
    std::future<Decoded> next; // frame i + 1's
    auto startDecoding = [&](std::int64_t i) {
        if (kind.mp3 || i >= frameCount)
            return;
        if (!overlapDecoding) {
            next = std::async(std::launch::deferred, decode, i);
            return;
        }
        auto promise = std::make_shared<std::promise<Decoded>>();
        next = promise->get_future();
        decoding.start([promise, decode, i] {
            try {
                promise->set_value(decode(i));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    };
    startDecoding(0);

    // A folder proposed for the file may not exist yet (a fresh account's
    // videos folder): it is made, and one that cannot be made fails the run.
    const QString folder = QFileInfo(outputPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        std::cerr << "[Exporter] Failed to create folder " << folder.toStdString() << std::endl;
        std::cerr << "[Exporter] Failed to init encoder!" << std::endl;
        failureText = folderProblem(folder);
        return false;
    }
    // A folder of that name would only be found in the way at the end.
    if (QFileInfo(outputPath).isDir()) {
        std::cerr << "[Exporter] " << outputPath.toStdString() << " is a folder" << std::endl;
        std::cerr << "[Exporter] Failed to init encoder!" << std::endl;
        failureText = fileProblem(EISDIR);
        return false;
    }
    ExportPartFile part(outputPath);
    auto encoder = std::make_unique<Encoder>();
    if (part.path().isEmpty() || !encoder->open(part.path().toStdString(), outW, outH, rate, sampleRate, bitrate)) {
        std::cerr << "[Exporter] Failed to init encoder!" << std::endl;
        failureText = !part.path().isEmpty() ? encoderProblem(encoder->failure())
                      : part.failure()       ? fileProblem(part.failure())
                                             : QStringLiteral("no temporary name is free in the folder");
        return false;
    }
    std::unique_ptr<ExportAudioMix> audio;
    if (!kind.gif)
        audio = std::make_unique<ExportAudioMix>(model, &readCancel, answerLimit);

    GpuExportCompositor gpu;
    std::unique_ptr<SoftwareCompositor> software;
    if (!kind.mp3) {
        gpuUsed = !forceSoftware && gpu.initialize(surface.get(), outW, outH);
        if (!gpuUsed)
            software = std::make_unique<SoftwareCompositor>();
    }
    // A GPU that could not be set up leaves the frames built from now on to
    // the software compositor: theirs too come as planes.
    if (software && planesAreCoded)
        layers.composesPlanes(true);
    const size_t frameBytes = size_t(outW) * size_t(outH) * 4;
    QElapsedTimer clock;
    // Pictures are converted and encoded on threads of their own while the
    // next ones are composed; they take them in order, so the file is the
    // same. The encoder sets the pace: the queue before it is the deepest,
    // so that it has pictures through what holds up the stages before it.
    ExportEncodeStage encoding(*encoder, audio.get(), rate, sampleRate, kind.mp3 ? 0 : outW, kind.mp3 ? 0 : outH, 3, 8,
                               &pace);
    // The sound goes up to a few seconds ahead of the pictures (the muxer
    // holds its packets until the pictures of their time come, well within
    // its interleaving limit).
    encoding.mixSoundAhead(frameCount, rate.frameCount(soundLeadSeconds));
    {
        std::lock_guard lock(stageMutex);
        stage = &encoding;
    }
    const auto forgetStage = qScopeGuard([this] {
        std::lock_guard lock(stageMutex);
        stage = nullptr;
    });
    bool encoded = true;
    bool cancelled = false; // only the frame loop can be cancelled

    for (std::int64_t i = 0; i < frameCount && encoded; ++i) {
        if (cancelRequested) {
            cancelled = true;
            break;
        }
        std::vector<std::uint8_t> buffer;
        SharedVideoFrame planes; // instead of the buffer
        std::vector<std::pair<SharedVideoFrame, float>> mix; // instead of either
        auto rows = ExportEncodeStage::Rows::TopFirst;
        if (!kind.mp3) {
            clock.start();
            std::future<Decoded> current = std::move(next);
            const bool ready = current.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            if (!ready)
                pace.enter(ExportPace::Compose, ExportPace::WaitingInput);
            Decoded decoded = current.get();
            std::vector<ExportLayer> list = std::move(decoded.layers);
            if (!ready)
                pace.enter(ExportPace::Compose, ExportPace::Working);
            times.decode += clock.nsecsElapsed();
            // A cancel during the decoding cut its reads short: the frame is not whole.
            if (cancelRequested) {
                cancelled = true;
                break;
            }
            if (const QString stalled = decoded.stalled; !stalled.isEmpty()) {
                std::cerr << "[Exporter] " << stalled.toStdString() << " does not answer" << std::endl;
                failureText = doesNotAnswer(stalled);
                encoded = false;
                break;
            }
            startDecoding(i + 1);
            clock.start();
            const bool plain = std::all_of(list.begin(), list.end(),
                                           [&](const ExportLayer &layer) { return PlainLayers::isPlain(layer, outW, outH); });
            if (PlainLayers::isDirect(list, outW, outH)) {
                planes = list.front().frame; // the decoded picture is the frame
                ++times.asDecoded;
            } else if (PlainLayers::isDirectMix(list, outW, outH)) {
                for (const ExportLayer &layer : list)
                    mix.emplace_back(layer.frame, LayerMix::strength(layer));
                ++times.mixedAsDecoded;
            } else if (software && SoftwareCompositor::takesPlanes(list, outW, outH, planesMatrix)) {
                planes = drawnPlanes(*software, list, outW, outH, planesMatrix);
                ++times.drawnAsPlanes;
            } else if (buffer = encoding.takeBuffer(); plain && !list.empty()) {
                PlainLayers::lay(list, buffer.data(), frameBytes / 4);
            } else if (list.empty()) {
                std::fill(buffer.begin(), buffer.end(), std::uint8_t(0));
            } else if (!gpuUsed) {
                software->composite(list, buffer.data(), outW, outH, true);
            } else {
                gpu.composite(list, buffer.data());
                rows = ExportEncodeStage::Rows::BottomFirst;
            }
            list.clear(); // the pictures go back to their sources
            times.compose += clock.nsecsElapsed();
        }
        const bool pushed = planes          ? encoding.push(std::move(planes), i)
                            : !mix.empty() ? encoding.push(std::move(mix), i)
                                           : encoding.push(std::move(buffer), i, rows);
        if (!pushed) {
            // Refused: the encoding failed, or a quick end stopped it.
            cancelled = quickEndRequested;
            encoded = cancelled;
            break;
        }
        ++times.frames;
        emit progressChanged(int(float(i) / float(frameCount) * 100.0f));
    }
    cancelledRun = cancelled;
    pace.enter(ExportPace::Compose, ExportPace::WaitingRoom); // for the encoding to end
    if (next.valid())
        next.wait();
    // A quick end finishes the file without waiting for the picture being encoded.
    const bool quick = quickEndRequested;
    if (quick)
        encoding.endQuickly();
    encoded = (quick ? encoding.finishSound() : encoding.finish()) && encoded;

    if (audio && failureText.isEmpty() && !audio->stalledMedium().isEmpty()) {
        std::cerr << "[Exporter] " << audio->stalledMedium().toStdString() << " does not answer" << std::endl;
        failureText = doesNotAnswer(audio->stalledMedium());
    }

    emit progressChanged(100);
    if (audio) {
        audio->flush(*encoder);
        readersPeak = audio->readersPeak();
    }
    // A run the user cancelled leaves no file under the chosen name (a quit's
    // keeps what was written).
    const bool dropped = cancelled && !quickEndRequested;
    // (A quit that came while the pictures were being finished ends the file
    // quickly too, as does a cancel: its file goes.)
    const bool written =
        encoder->finish(quickEndRequested || dropped ? Encoder::Ending::Quick : Encoder::Ending::Whole) && encoded;
    std::error_code placing;
    const bool placed = written && !dropped && part.commit(&placing);
    if (!written && !cancelled && failureText.isEmpty())
        failureText = encoderProblem(encoder->failure());
    // The file is whole and in place before what takes long goes: the
    // picture still being encoded, the encoder's threads and buffers (a 4K
    // encoder's take a while), the compositor's.
    encoding.finish();
    times.convert = encoding.convertNs();
    times.encode = encoding.encodeNs();
    times.sound = encoding.soundNs();
    times.encodeWait = encoding.waitNs();
    times.pace = pace.report();
    encoder.reset();
    gpu.release();
    if (!written) {
        std::cerr << "[Exporter] Failed to write " << outputPath.toStdString() << std::endl;
        return false;
    }
    if (dropped)
        return false;
    if (!placed) {
        std::cerr << "[Exporter] Failed to replace " << outputPath.toStdString() << std::endl;
        failureText = QStringLiteral("the written file could not be put in place (%1)")
                          .arg(QString::fromStdString(placing.message()));
        return false;
    }
    return !cancelled;
}
