/*
 * Times how long one decoded picture takes to become the preview's frame, comparing a hardware
 * transfer's layout (NV12, P010) with the planar software layout of the same picture. For each
 * size and format, ffmpeg writes a one-picture file, the picture is read back and a second copy is
 * put into the transferred layout. Closures registered with the runner then time FrameMaker on
 * both copies and a conversion to RGBA. With a working OpenGL context they also time making,
 * compositing and finishing the draw. Closures share their frames, maker, GL state and kept
 * results through shared pointers, and the notes turn the kept results into ratios.
 */
#include "bench/HardwareBench.h"

#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "engine/composition/FrameCompositor.h"
#include "engine/composition/RenderLayer.h"
#include "engine/decoding/FrameMaker.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/pictures/PictureToRgba.h"
#include "engine/pictures/YuvColour.h"
#include "tests/support/HardwareTransfer.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The first picture of a one-picture FFV1 file of testsrc2 at `size` in
// `format`, BT.709 limited range; null when it cannot be made.
std::shared_ptr<ff::Frame> softwarePicture(const QTemporaryDir &dir, QSize size, const char *format)
{
    // The name holds the format and the width only, so two sizes of equal width in one format
    // would share a file.
    const QString path = dir.filePath(QStringLiteral("%1_%2.mkv").arg(QLatin1String(format)).arg(size.width()));
    QString error;
    // 0.04 s at 25 frames a second is exactly one picture. The scale filter converts the pixels to
    // BT.709 limited range, and the later flags tag the stream to match, so the tags agree with
    // the data.
    const QStringList arguments{"-f", "lavfi", "-i",
                                QStringLiteral("testsrc2=s=%1x%2:r=25:d=0.04,scale=out_color_matrix=bt709:"
                                               "out_range=tv,format=%3")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(QLatin1String(format)),
                                "-c:v", "ffv1", "-color_range", "tv", "-colorspace", "bt709", path};
    if (!BenchMedia::runFfmpeg(arguments, error)) {
        std::fprintf(stderr, "hardware benchmark: %s\n", qPrintable(error));
        return nullptr;
    }
    return BenchMedia::firstPicture(path);
}

// The picture as a hardware decoder's transfer gives it.
std::shared_ptr<ff::Frame> transferred(const AVFrame &picture)
{
    auto memory = std::make_shared<ff::Frame>(ff::makeFrame());
    // A failed allocation and a negative result from the transfer both end as null, which the
    // caller treats as no picture.
    if (!*memory || HardwareTransfer::asTransferred(memory->get(), &picture) < 0)
        return nullptr;
    return memory;
}

// The preview's context and compositor, drawing into a target of the
// picture's size, made for the first picture of that size.
struct Gl
{
    // Declared before the context, so it is destroyed after it.
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<FrameCompositor> compositor;
    std::unique_ptr<QOpenGLFramebufferObject> target;

    ~Gl()
    {
        // The compositor and the target own GL objects, which can only be released while their
        // context is current. They are therefore reset here, before the context member itself is
        // destroyed. A context that was never created has nothing to release.
        if (!context.isValid() || !context.makeCurrent(&surface))
            return;
        compositor.reset();
        target.reset();
        context.doneCurrent();
    }
};

// One picture of the decoder made into the preview's frame (the codec's
// frame is the software picture, whose tags count), and, with `gl`, drawn.
double makeAndDraw(FrameMaker &maker, const AVFrame &decoded, const AVFrame &picture, Gl *gl)
{
    auto frame = std::make_shared<VideoFrame>();
    // Both variants pass the software frame as `decoded`, so only the layout of `picture` differs
    // between them.
    if (maker.make(decoded, picture, nullptr, *frame) != FrameMaker::Result::Made)
        return -1.0;
    if (gl) {
        RenderLayer layer;
        layer.frame = frame;
        const QSize size(frame->width, frame->height);
        // The target is kept from call to call while the size stays the same, so its allocation is
        // not paid for every picture. Creating it needs the context to be current, which the timed
        // closures see to before calling.
        if (!gl->target || gl->target->size() != size)
            gl->target = std::make_unique<QOpenGLFramebufferObject>(size);
        gl->target->bind();
        gl->compositor->composite({layer}, size, size, QRectF(QPointF(0, 0), QSizeF(size)), gl->target->handle());
        // GL calls may return before the drawing is done. Waiting here puts the drawing into the
        // measured time.
        gl->context.functions()->glFinish();
    }
    return frame->isYuv ? 1.0 : 0.0;
}

// Nanoseconds of one `op`, averaged over at least two and a quarter of a
// second; the runner keeps the best of its rounds.
template<typename Op>
double timeOps(Op op)
{
    QElapsedTimer timer;
    timer.start();
    long count = 0;
    double sum = 0;
    do {
        // The results are summed so that each one is used; the total itself is not reported.
        sum += op();
        ++count;
    } while (count < 2 || timer.nsecsElapsed() < 250'000'000);
    (void)sum;
    return double(timer.nsecsElapsed()) / double(count);
}

// Registers the cases of one size, for both bit depths. The closures capture by value, so they
// keep the frames and buffers alive after this function returns. A null `gl` leaves out the
// composited cases.
void addSize(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &dir, const std::shared_ptr<Gl> &gl,
             QSize size, const QString &name)
{
    struct Kind
    {
        const char *format;
        const char *layout;
        const char *peer;
    };
    for (const Kind &kind : {Kind{"yuv420p", "NV12", "8-bit 4:2:0"}, Kind{"yuv420p10le", "P010", "10-bit 4:2:0"}}) {
        const std::shared_ptr<ff::Frame> software = softwarePicture(*dir, size, kind.format);
        const std::shared_ptr<ff::Frame> hardware = software ? transferred(**software) : nullptr;
        // Null covers both a software picture that could not be made and a failed transfer. Only
        // this layout is skipped; the loop goes on with the next.
        if (!hardware) {
            std::fprintf(stderr, "hardware benchmark of %s %s skipped: no picture\n", qPrintable(name), kind.layout);
            continue;
        }
        const QString layout = QLatin1String(kind.layout), peer = QLatin1String(kind.peer);
        auto maker = std::make_shared<FrameMaker>();
        // The huge start value loses to the first real time in `best`, which keeps the minimum for
        // the note but hands each round's own time back to the runner.
        auto ours = std::make_shared<double>(1e300), theirs = std::make_shared<double>(1e300);
        auto best = [](const std::shared_ptr<double> &kept, double ns) {
            *kept = std::min(*kept, ns);
            return ns;
        };
        // On the decoder's thread.
        const QString made = QStringLiteral("%1 %2 made into the preview's frame").arg(name, layout);
        runner.addSelfTimed(made, QStringLiteral("%1 (hardware), FrameMaker").arg(layout), [=](long) {
            return best(ours, timeOps([&] { return makeAndDraw(*maker, **software, **hardware, nullptr); }));
        });
        runner.addSelfTimed(made, QStringLiteral("peer: %1 (software), FrameMaker").arg(peer), [=](long) {
            return best(theirs, timeOps([&] { return makeAndDraw(*maker, **software, **software, nullptr); }));
        });
        auto toRgba = std::make_shared<PictureToRgba>(1);
        // Four bytes a pixel: 1920 x 1080 needs 8,294,400. The cast comes first so the whole
        // product is computed as std::size_t.
        auto rgba = std::make_shared<std::vector<std::uint8_t>>(std::size_t(size.width()) * size.height() * 4);
        // Must match the range and matrix that softwarePicture gives the file.
        const YuvColour::Colour colour{YuvRange::Limited, YuvMatrix::Bt709};
        runner.addSelfTimed(made, QStringLiteral("before: %1 to RGBA, PictureToRgba on one thread").arg(layout),
                            [=](long) {
                                return timeOps([&] {
                                    return toRgba->convert(**hardware, colour, rgba->data(), size.width() * 4,
                                                           size.width(), size.height())
                                               ? 1.0
                                               : 0.0;
                                });
                            });
        // Reads the kept minimums when the note is called, not when it is registered. With 2 ms
        // for ours and 4 ms for theirs it prints 0.50x, so below 1 the hardware layout is the
        // faster.
        runner.note([made, ours, theirs] {
            return QStringLiteral("%1: %2x the software picture's time").arg(made).arg(*ours / *theirs, 0, 'f', 2);
        });
        if (!gl)
            continue;
        // Made, uploaded and drawn: the preview's whole cost of a picture. Software
        // GL on a shared machine is noisy: the two take turns, round by round,
        // and the median round of each counts.
        constexpr int rounds = 9;
        auto drawnOurs = std::make_shared<std::vector<double>>(), drawnTheirs = std::make_shared<std::vector<double>>();
        const auto kept = [](const std::shared_ptr<std::vector<double>> &rounds, double ns) {
            rounds->push_back(ns);
            return ns;
        };
        const QString drawn = QStringLiteral("%1 %2 made and composited").arg(name, layout);
        runner.addSelfTimed(
            drawn, QStringLiteral("%1 (hardware), FrameMaker + FrameCompositor").arg(layout),
            [=](long) {
                // A round without a current context returns before `kept`, so it adds nothing to
                // the times behind the note's median.
                if (!gl->context.makeCurrent(&gl->surface))
                    return 0.0;
                return kept(drawnOurs, timeOps([&] { return makeAndDraw(*maker, **software, **hardware, gl.get()); }));
            },
            rounds, BenchRunner::Round::Median);
        runner.addSelfTimed(
            drawn, QStringLiteral("peer: %1 (software), FrameMaker + FrameCompositor").arg(peer),
            [=](long) {
                if (!gl->context.makeCurrent(&gl->surface))
                    return 0.0;
                return kept(drawnTheirs,
                            timeOps([&] { return makeAndDraw(*maker, **software, **software, gl.get()); }));
            },
            rounds, BenchRunner::Round::Median);
        runner.note([drawn, drawnOurs, drawnTheirs] {
            // Takes its vector by value, so sorting leaves the kept rounds in their order. Nine
            // rounds give index 4, the fifth smallest.
            const auto median = [](std::vector<double> rounds) {
                std::sort(rounds.begin(), rounds.end());
                return rounds.empty() ? 0.0 : rounds[rounds.size() / 2];
            };
            return QStringLiteral("%1: %2x the software picture's time (medians)")
                .arg(drawn)
                .arg(median(*drawnOurs) / median(*drawnTheirs), 0, 'f', 2);
        });
    }
}

} // namespace

// Sets up the GL state once and shares it between both sizes. No registered closure uses the
// temporary directory, so it goes when this function returns, after the pictures have been read
// from it.
void addHardwareBench(BenchRunner &runner)
{
    auto dir = std::make_shared<QTemporaryDir>();
    auto gl = std::make_shared<Gl>();
    gl->surface.create();
    // The order matters: the context can only be made current on a valid surface, and the
    // compositor is created and initialized with that context current. A failure at any step drops
    // `gl`, and the cases without drawing still run.
    if (gl->surface.isValid() && gl->context.create() && gl->context.makeCurrent(&gl->surface)) {
        gl->compositor = std::make_unique<FrameCompositor>();
        if (!gl->compositor->initialize())
            gl.reset();
    } else {
        gl.reset();
    }
    if (!gl)
        std::printf("hardware bench: no OpenGL context, the pictures are only made\n");
    for (const auto &[size, name] : {std::pair(QSize(1920, 1080), QStringLiteral("1080p")),
                                     std::pair(QSize(3840, 2160), QStringLiteral("4K"))})
        addSize(runner, dir, gl, size, name);
}
