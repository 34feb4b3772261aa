/*
 * Plays a timeline in a real MainWindow and measures how evenly and completely its frames appear.
 * play() opens the window, lets the caller fill it (oneClip does so for a single clip), seeks to
 * the start, waits for a first picture and then runs until playback stops. Two event filters time
 * the render tick and the preview's paint, while a slot on the render timer compares the frames on
 * show with those wanted. Filters, slot and play() work through the GUI event loop and share
 * play()'s local variables, so these need no locking.
 */
#include "bench/WindowPlayback.h"

#include "app/MainWindow.h"
#include "bench/BenchMedia.h"
#include "bench/BusyThreads.h"
#include "bench/EventLoop.h"
#include "engine/decoding/VideoDecoder.h"
#include "playback/ClipTiming.h"
#include "preview/VideoWidget.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace WindowPlayback {

namespace {

// CPU time of the calling thread, so time spent waiting does not count.
double threadCpuMs()
{
    return BenchMedia::cpuNs(CLOCK_THREAD_CPUTIME_ID) / 1e6;
}

// Times what runs inside the events of an object: the render timer's tick
// (the render loop) or the preview's paint (its composition, waited for with
// glFinish when `finishGl`). `before` and `after` run around each event.
class EventTimer : public QObject
{
public:
    // The target must outlive this object, whose destructor takes the filter off it again.
    EventTimer(QObject *target, QEvent::Type type, bool finishGl)
        : m_target(target), m_type(type), m_finishGl(finishGl)
    {
        target->installEventFilter(this);
    }
    ~EventTimer() override { m_target->removeEventFilter(this); }
    double lastMs = 0;
    double cpuMs = 0; // the GUI thread's CPU time inside all the events so far
    int count = 0;    // events so far
    std::function<void()> before;
    std::function<void()> after;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An event of the same type arriving while one is being timed goes its normal way, so it
        // is not counted twice.
        if (watched != m_target || event->type() != m_type || m_inside)
            return false;
        m_inside = true;
        if (before)
            before();
        const double cpuBefore = threadCpuMs();
        QElapsedTimer timer;
        timer.start();
        // Delivers the event itself, so that the work falls between the two clock readings;
        // returning true below stops Qt from delivering it again.
        watched->event(event);
        // Without glFinish the time would cover handing over the drawing commands but not their
        // completion. It needs the widget's context to be current.
        if (m_finishGl) {
            auto *widget = static_cast<VideoWidget *>(watched);
            widget->makeCurrent();
            QOpenGLContext::currentContext()->functions()->glFinish();
            widget->doneCurrent();
        }
        lastMs = double(timer.nsecsElapsed()) / 1e6;
        cpuMs += threadCpuMs() - cpuBefore;
        ++count;
        if (after)
            after();
        m_inside = false;
        return true;
    }

private:
    QObject *m_target;
    QEvent::Type m_type;
    bool m_finishGl;
    bool m_inside = false;
};

} // namespace

std::unique_ptr<MainWindow> shownWindow(const Setup &setup)
{
    auto window = std::make_unique<MainWindow>();
    window->videoWidget->setFixedSize(setup.preview);
    window->show();
    // The window has to be shown first, as the preview's OpenGL side is set up only then; the wait
    // gives up after 10 s.
    processUntil(10000, [&] { return window->videoWidget->isValid(); });
    window->model.settings = {setup.project.width(), setup.project.height(), setup.fps};
    return window;
}

void oneClip(MainWindow &window, const QString &path, double seconds, const std::function<void(MediaItem &)> &describe)
{
    TimelineModel &model = window.model;
    const int id = model.addMedia(path, seconds);
    MediaItem *medium = model.mediaById(id);
    describe(*medium);
    // Set after describe(), so it overrides whatever that chose: the clip plays without sound.
    medium->hasAudio = false;
    Clip clip;
    // A fixed id, so the window's timeline must still be empty.
    clip.id = 1;
    clip.mediaId = id;
    clip.duration = seconds;
    model.addClips({clip});
    model.recalculateDuration();
    window.audioDecoder.updateTimeline(&model);
}

Figures play(const Setup &setup, const std::function<void(MainWindow &)> &build, bool timeComposition,
             const BusyThreads *others)
{
    BenchMedia::QuietStdout quiet;
    const double fps = setup.fps;
    Figures figures;
    auto window = shownWindow(setup);
    build(*window);
    window->onSeek(0.0, false);
    // As a user plays: once the first picture is in (a 4K film on a busy
    // machine takes a while), and a second later.
    processUntil(30000, [&] {
        const std::vector<int> clips = window->decoders.clipIds();
        const auto busy = [&](int clipId) { return window->decoders.decoder(clipId)->isBusy(); };
        const auto shown = [](const auto &entry) { return bool(entry.second); };
        // With no decoders none_of is true at once, so the test for a picture is what keeps the
        // wait going.
        return !window->decoders.opening() && std::none_of(clips.begin(), clips.end(), busy)
               && std::any_of(window->currentFrames.begin(), window->currentFrames.end(), shown);
    });
    processFor(1000);

    struct Seen
    {
        std::set<int> shown;
        // Reversed extremes, so the first wanted frame sets both ends.
        double firstWanted = 1e300;
        double lastWanted = -1e300;
    };
    std::map<int, Seen> seen;
    QElapsedTimer wall;
    qint64 lastTick = -1;
    // True from pressing play until the first tick that no longer waits for decoders; ticks during
    // the hold are left out of the figures.
    bool held = true;
    // The tick's own work is timed around the timer event; the composition of
    // the frame it hands over happens in the preview's next paint.
    EventTimer tick(window->renderTimer, QEvent::Timer, false);
    EventTimer paint(window->videoWidget, QEvent::Paint, timeComposition);
    double lastTickEndCpu = -1;
    double paintCpuAtLastTick = 0;
    int paintsAtLastTick = 0;
    tick.before = [&] {
        if (held || !window->isPlaying) {
            lastTickEndCpu = -1;
            return;
        }
        // GUI thread work between two ticks that is not painting: 9 ms of CPU since the last tick
        // with 4 ms of it in paints gives 5 ms.
        if (lastTickEndCpu >= 0)
            figures.otherGuiMs.push_back(threadCpuMs() - lastTickEndCpu - (paint.cpuMs - paintCpuAtLastTick));
    };
    tick.after = [&] {
        lastTickEndCpu = threadCpuMs();
        paintCpuAtLastTick = paint.cpuMs;
    };
    // Runs inside the timer event that `tick` is timing, before lastMs is updated. tick.lastMs is
    // therefore the previous tick's work, which belongs to the gap ending now.
    QObject::connect(window->renderTimer, &QTimer::timeout, window->renderTimer, [&] {
        if (!window->isPlaying)
            return;
        if (held && !window->waitingForDecoders) {
            held = false;
            figures.holdMs = double(wall.nsecsElapsed()) / 1e6;
        }
        if (held)
            return;
        const qint64 now = wall.nsecsElapsed();
        if (lastTick >= 0) {
            const double gapMs = double(now - lastTick) / 1e6;
            figures.tickGapsMs.push_back(gapMs);
            figures.renderMs.push_back(tick.lastMs);
            // At 30 frames a second a gap is long above 50 ms, one and a half frame times.
            const bool longGap = gapMs > 1.5 * 1000.0 / fps;
            figures.longGaps += longGap ? 1 : 0;
            // An unchanged count means nothing was painted since the last tick, so the old paint
            // time is not recorded again.
            if (timeComposition && paint.count != paintsAtLastTick) {
                // The paint since the last tick composed that tick's layers.
                figures.composeMs.push_back(paint.lastMs);
                figures.longGapsAfterSlowPaint += longGap && paint.lastMs > 1000.0 / 60 ? 1 : 0;
            }
            paintsAtLastTick = paint.count;
        }
        lastTick = now;
        ++figures.ticks;
        const double t = window->lastRenderedPlayhead;
        bool late = false;
        for (const Clip &clip : window->model.clips) {
            if (!PlaybackClips::ownRangeHolds(clip, t))
                continue;
            // The wanted position as a fractional frame number, at the project's rate: 0.41 s at
            // 30 is 12.3.
            const double wanted = clip.sourceTimeAt(t) * fps;
            Seen &s = seen[clip.id];
            s.firstWanted = std::min(s.firstWanted, wanted);
            s.lastWanted = std::max(s.lastWanted, wanted);
            const VideoFramePtr frame = window->currentFrames[clip.id];
            if (frame)
                s.shown.insert(int(std::lround(frame->pts * fps)));
            // Slightly over half a frame, so at 12.5 both 12 and 13 are on time while 11 is late.
            // A missing picture also counts as late.
            if (!frame || std::abs(frame->pts * fps - wanted) > 0.55) {
                late = true;
                ++figures.lateFrames;
            }
        }
        // Counts the tick once, however many of its clips were late; lateFrames counts them
        // singly.
        figures.lateTicks += late ? 1 : 0;
    });

    const auto programCpuNs = [others] {
        // The busy threads' load belongs to the test setup, so it is taken off the process's
        // total.
        return BenchMedia::cpuNs(CLOCK_PROCESS_CPUTIME_ID) - (others ? others->cpuNs() : 0.0);
    };
    if (setup.started)
        setup.started();
    // Read after started(), so the CPU time of that callback stays out.
    const double cpuBefore = programCpuNs();
    wall.start();
    window->togglePlayPause();
    // The limit is three times the planned length: 15 s for 5 s of playback.
    processUntil(qint64(setup.seconds * 3000), [&] { return !window->isPlaying; });
    figures.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    // Divided by the planned seconds, not the wall time, so a stretched playback does not make the
    // load look smaller.
    figures.cpuPerSecondNs = (programCpuNs() - cpuBefore) / setup.seconds;
    if (setup.ended)
        setup.ended();

    for (const auto &[id, s] : seen) {
        // Whole frames between the first and last wanted positions: 0.3 to 4.7 expects frames 1 to
        // 4, and if 3 was never shown, one is dropped.
        for (int k = int(std::ceil(s.firstWanted)); k <= int(std::floor(s.lastWanted)); ++k) {
            ++figures.expected;
            if (!s.shown.count(k)) {
                ++figures.dropped;
                figures.droppedFrames.push_back(k);
            }
        }
    }
    // After a timeout the window is still playing, and the timer's slot refers to locals of this
    // function.
    window->setPlaying(false);
    return figures;
}

// Takes a copy, so sorting leaves the caller's order alone. For an even count the upper middle
// value is used: 1, 2, 3, 10 gives 3 and 10.
std::pair<double, double> medianAndWorst(std::vector<double> values)
{
    if (values.empty())
        return {0, 0};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

// Begins with a comma to be appended to a line, as in ", dropped frames 12 13"; without drops it
// adds nothing.
QString droppedFramesText(const Figures &figures)
{
    if (figures.droppedFrames.empty())
        return {};
    QStringList frames;
    for (int k : figures.droppedFrames)
        frames << QString::number(k);
    return QStringLiteral(", dropped frames %1").arg(frames.join(QLatin1Char(' ')));
}

void processFor(int ms)
{
    // The condition never holds, so the full time passes while events are handled.
    processUntil(ms, [] { return false; });
}

} // namespace WindowPlayback
