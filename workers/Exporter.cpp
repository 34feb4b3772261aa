#include "workers/Exporter.h"

#include "workers/Encoder.h"
#include "workers/ExportEncodeStage.h"
#include "workers/ExportAudioMix.h"
#include "workers/ExportFrameRate.h"
#include "workers/ExportLayers.h"
#include "workers/GpuExportCompositor.h"
#include "workers/SoftwareCompositor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <iostream>
#include <vector>

namespace {

constexpr int sampleRate = ExportAudioMix::sampleRate;

// The file being written: a temporary name in the target's folder, with the
// target's suffix (the muxer is chosen by it). Removed unless put in place.
class PartFile
{
public:
    explicit PartFile(const QString &target)
    {
        // Made by the muxer itself, so it gets the permissions of any new file.
        static std::atomic<int> counter{0};
        const QFileInfo info(target);
        for (int attempt = 0; attempt < 100 && path.isEmpty(); ++attempt) {
            const QString candidate = info.absoluteDir().filePath(
                QStringLiteral(".%1.part%2-%3.%4")
                    .arg(info.completeBaseName())
                    .arg(QCoreApplication::applicationPid())
                    .arg(counter++)
                    .arg(info.suffix()));
            if (!QFileInfo::exists(candidate))
                path = candidate;
        }
    }
    ~PartFile()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // Replaces the target with the written file.
    bool commit(const QString &target)
    {
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(path.toStdString()),
                                std::filesystem::path(target.toStdString()), error);
        if (error)
            return false;
        path.clear();
        return true;
    }

    QString path;
};

// A layer that is only laid over what is below it: its picture fills the
// frame in place with nothing applied but its opacity.
bool isPlainLayer(const ExportLayer &layer, int width, int height)
{
    const VideoFrame *frame = layer.frame.get();
    return frame && !frame->isYuv && frame->width == width && frame->height == height
           && frame->rgbaPixels().size() >= qsizetype(width) * height * 4 && layer.posX == 0.0f && layer.posY == 0.0f
           && layer.scaleX == 1.0f && layer.scaleY == 1.0f && layer.rotation == 0.0f && layer.trackerMode == 0
           && layer.trackerRotation == 0.0f && layer.borderRadius <= 0.0f && !layer.cornerPinEnabled && layer.masks.empty()
           && layer.effects.empty();
}

// Plain layers composited as the GPU blends them (colour by the layer's
// alpha, rounded to bytes; the layers of a mix summed by their weights and
// laid over as one) over opaque black, without drawing anything. The
// topmost layer outside a mix that covers everything is copied; those below
// it are hidden.
void layPlainLayers(const std::vector<ExportLayer> &layers, std::uint8_t *out, size_t count)
{
    size_t first = layers.size();
    while (first > 0) {
        const ExportLayer &layer = layers[first - 1];
        if (layer.mixGroup == 0 && layer.opacity * layer.mixWeight >= 1.0f && everyPixelOpaque(layer.frame->rgbaPixels()))
            break;
        --first;
    }
    if (first > 0) {
        std::memcpy(out, layers[first - 1].frame->rgbaPixels().constData(), count * 4);
    } else {
        for (size_t i = 0; i < count; ++i)
            out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = 0, out[i * 4 + 3] = 255;
    }
    for (size_t l = first; l < layers.size();) {
        size_t end = l + 1;
        while (layers[l].mixGroup != 0 && end < layers.size() && layers[end].mixGroup == layers[l].mixGroup)
            ++end;
        if (end == l + 1) {
            const ExportLayer &layer = layers[l++];
            const float opacity = layer.opacity * layer.mixWeight;
            const auto *src = reinterpret_cast<const std::uint8_t *>(layer.frame->rgbaPixels().constData());
            for (size_t i = 0; i < count; ++i) {
                const float a = float(src[i * 4 + 3]) / 255.0f * opacity;
                for (int c = 0; c < 3; ++c)
                    out[i * 4 + c] = std::uint8_t(float(src[i * 4 + c]) * a + float(out[i * 4 + c]) * (1.0f - a) + 0.5f);
            }
            continue;
        }
        std::vector<const std::uint8_t *> sources;
        std::vector<float> shares; // of each layer's alpha: its opacity by its weight
        for (; l < end; ++l) {
            sources.push_back(reinterpret_cast<const std::uint8_t *>(layers[l].frame->rgbaPixels().constData()));
            shares.push_back(layers[l].opacity * layers[l].mixWeight / 255.0f);
        }
        for (size_t i = 0; i < count; ++i) {
            float sum[3] = {0.0f, 0.0f, 0.0f}, alpha = 0.0f;
            for (size_t m = 0; m < sources.size(); ++m) {
                const std::uint8_t *p = sources[m] + i * 4;
                const float a = float(p[3]) * shares[m];
                for (int c = 0; c < 3; ++c)
                    sum[c] += float(p[c]) * a;
                alpha += a;
            }
            const float keep = std::max(0.0f, 1.0f - alpha);
            for (int c = 0; c < 3; ++c)
                out[i * 4 + c] = std::uint8_t(std::min(255.0f, sum[c] + float(out[i * 4 + c]) * keep + 0.5f));
        }
    }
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
    // An owner that goes away (the window closing) ends the run first.
    requestCancel();
    wait();
}

void Exporter::requestCancel()
{
    cancelRequested = true;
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

    // A folder proposed for the file may not exist yet (a fresh account's
    // videos folder): it is made, and one that cannot be made fails the run.
    const QString folder = QFileInfo(outputPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        std::cerr << "[Exporter] Failed to create folder " << folder.toStdString() << std::endl;
        std::cerr << "[Exporter] Failed to init encoder!" << std::endl;
        return false;
    }
    PartFile part(outputPath);
    auto encoder = std::make_unique<Encoder>();
    if (part.path.isEmpty() || !encoder->open(part.path.toStdString(), outW, outH, rate, sampleRate, bitrate)) {
        std::cerr << "[Exporter] Failed to init encoder!" << std::endl;
        return false;
    }
    std::unique_ptr<ExportAudioMix> audio;
    if (!kind.gif)
        audio = std::make_unique<ExportAudioMix>(model);
    const std::int64_t frameCount = rate.frameCount(duration);

    GpuExportCompositor gpu;
    std::unique_ptr<SoftwareCompositor> software;
    if (!kind.mp3) {
        gpuUsed = !forceSoftware && gpu.initialize(surface.get(), outW, outH);
        if (!gpuUsed)
            software = std::make_unique<SoftwareCompositor>();
    }
    ExportLayers layers(model);
    // The pictures of frame i + 1 are decoded while frame i is encoded: the
    // sources and their buffers are free once frame i is composited, and the
    // sources see the same times in the same order, so the file is the same.
    auto decode = [&layers, rate](std::int64_t i) {
        const double t = rate.frameTime(i);
        layers.refresh(t);
        return layers.build(t);
    };
    std::future<std::vector<ExportLayer>> next;
    auto startDecoding = [&](std::int64_t i) {
        if (kind.mp3 || i >= frameCount)
            return;
        next = std::async(overlapDecoding ? std::launch::async : std::launch::deferred, decode, i);
    };
    startDecoding(0);
    const size_t frameBytes = size_t(outW) * size_t(outH) * 4;
    QElapsedTimer clock;
    // Pictures are converted and encoded on threads of their own while the
    // next ones are composed; they take them in order, so the file is the same.
    ExportEncodeStage encoding(*encoder, audio.get(), rate, sampleRate, kind.mp3 ? 0 : outW, kind.mp3 ? 0 : outH);
    bool encoded = true;
    bool cancelled = false; // only the frame loop can be cancelled

    for (std::int64_t i = 0; i < frameCount && encoded; ++i) {
        if (cancelRequested) {
            cancelled = true;
            break;
        }
        std::vector<std::uint8_t> buffer;
        if (!kind.mp3) {
            clock.start();
            std::vector<ExportLayer> list = next.get();
            times.decode += clock.nsecsElapsed();
            clock.start();
            buffer = encoding.takeBuffer();
            const bool plain = std::all_of(list.begin(), list.end(),
                                           [&](const ExportLayer &layer) { return isPlainLayer(layer, outW, outH); });
            if (plain && !list.empty()) {
                layPlainLayers(list, buffer.data(), frameBytes / 4);
            } else if (list.empty() || !gpuUsed) {
                std::fill(buffer.begin(), buffer.end(), std::uint8_t(0));
                if (!list.empty())
                    software->composite(list, buffer.data(), outW, outH);
            } else {
                gpu.composite(list, buffer.data());
            }
            list.clear(); // the pictures go back to their sources
            times.compose += clock.nsecsElapsed();
            startDecoding(i + 1);
        }
        encoded = encoding.push(std::move(buffer), i);
        ++times.frames;
        emit progressChanged(int(float(i) / float(frameCount) * 100.0f));
    }
    if (next.valid())
        next.wait();
    encoded = encoding.finish() && encoded;
    times.convert = encoding.convertNs();
    times.encode = encoding.encodeNs();
    times.encodeWait = encoding.waitNs();

    emit progressChanged(100);
    if (audio) {
        audio->flush(*encoder);
        readersPeak = audio->readersPeak();
    }
    gpu.release();
    const bool written = encoder->finish() && encoded;
    encoder.reset();
    if (!written) {
        std::cerr << "[Exporter] Failed to write " << outputPath.toStdString() << std::endl;
        return false;
    }
    if (!part.commit(outputPath)) {
        std::cerr << "[Exporter] Failed to replace " << outputPath.toStdString() << std::endl;
        return false;
    }
    return !cancelled;
}
