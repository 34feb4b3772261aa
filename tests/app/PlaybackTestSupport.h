#pragma once

// Helpers of the playback tests: a shown main window with a small project of
// counter clips at 320x240 and 30 fps, the frame index read back from the
// preview's canvas grab, and a hook run after every render tick.

#include "app/MainWindow.h"
#include "preview/VideoWidget.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/ModelBuilders.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace PlaybackTestSupport {

constexpr double fps = 30.0;
// counter_full_b.mp4 counts from this index.
constexpr int secondFileOffset = 1000;

// Run before the first window: no sound device, so the audio engine's dummy
// clock drives playback.
inline void useDummyClock()
{
    qputenv("SDL_AUDIODRIVER", "kelvane-no-such-driver");
    qputenv("KELVANE_HWACCEL", "none");
}

// A generated video file as a medium of the project.
inline int addVideo(TimelineModel &model, const QString &fixture, double duration)
{
    const int id = model.addMedia(FixtureMedia::path(fixture), duration);
    MediaItem *medium = model.mediaById(id);
    medium->fps = fps;
    medium->width = 320;
    medium->height = 240;
    medium->hasAudio = false;
    return id;
}

inline Clip videoClip(int id, int mediaId, double start, double duration, double sourceIn, int track = 0)
{
    Clip c = ModelBuilders::clip(id, start, duration, track);
    c.mediaId = mediaId;
    c.sourceIn = sourceIn;
    return c;
}

// The clip shown at half size in one quadrant of the canvas (0 top left,
// 1 top right, 2 bottom left, 3 bottom right).
inline void placeInQuadrant(Clip &clip, int quadrant)
{
    clip.scaleX = 0.5;
    clip.scaleY = 0.5;
    clip.posX = quadrant % 2 ? 80.0 : -80.0;
    clip.posY = quadrant / 2 ? 60.0 : -60.0;
}

inline QRect quadrant(int index)
{
    return QRect(index % 2 ? 160 : 0, index / 2 ? 120 : 0, 160, 120);
}

// A window of its own, shown, with a 320x240 project at 30 fps and no clips.
inline std::unique_ptr<MainWindow> makeWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->model.settings.width = 320;
    window->model.settings.height = 240;
    window->model.settings.fps = fps;
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

// After the clips are in: duration, audio engine, and a precise seek to `at`.
inline void projectReady(MainWindow &window, double at = 0.0)
{
    window.model.sortClipsByStart();
    window.model.recalculateDuration();
    window.audioDecoder.updateTimeline(&window.model);
    window.onSeek(at, false);
}

// A window whose project holds one clip (id 1) of a counter file over
// [0, duration) from `sourceIn`, sought precisely to `at`.
inline std::unique_ptr<MainWindow> windowWithClip(double at, const QString &fixture = QStringLiteral("counter_full_a.mp4"),
                                                  double duration = 8.0, double sourceIn = 0.0)
{
    auto window = makeWindow();
    if (!window)
        return nullptr;
    const int medium = addVideo(window->model, fixture, 8.0);
    window->model.addClips({videoClip(1, medium, 0.0, duration, sourceIn)});
    projectReady(*window, at);
    return window;
}

// The frame index in a region of the canvas grab; `alpha` undoes the
// region's opacity over the black canvas. -1 when the bands do not read.
inline int indexIn(const QImage &grab, const QRect &region, double alpha = 1.0)
{
    if (grab.isNull() || alpha <= 0)
        return -1;
    QImage part = grab.copy(region).convertToFormat(QImage::Format_RGB32);
    if (alpha < 1.0) {
        for (int y = 0; y < part.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(part.scanLine(y));
            for (int x = 0; x < part.width(); ++x) {
                const auto undo = [alpha](int v) { return std::clamp(int(std::lround(v / alpha)), 0, 255); };
                line[x] = qRgb(undo(qRed(line[x])), undo(qGreen(line[x])), undo(qBlue(line[x])));
            }
        }
    }
    return FixtureMedia::frameIndexFromRgb(part);
}

inline int shownIndex(MainWindow &window, const QRect &region = QRect(0, 0, 320, 240), double alpha = 1.0)
{
    return indexIn(window.videoWidget->grabCanvasImage(), region, alpha);
}

// A named pipe that delivers the head of a streamable MP4 (its index and the
// first third of its pictures) and then nothing more while it stays open: a
// decoder reading it blocks and never answers a seek. Closing the pipe (on
// release or destruction) ends the file.
class StalledFile
{
public:
    explicit StalledFile(const QString &fixture);
    ~StalledFile();
    StalledFile(const StalledFile &) = delete;
    StalledFile &operator=(const StalledFile &) = delete;

    QString path() const { return m_path; }
    void release();

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::thread m_writer;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
};

// The calling thread's own time in nanoseconds: the monotonic clock less the
// time the thread has waited for a processor so far (the scheduler's own
// count). What the thread runs or waits on itself (a lock, a file, another
// thread) counts; a machine busy with other programs adds nothing. Only
// differences of two readings on one thread mean anything.
qint64 threadOwnNs();

// The window's render ticks timed by the GUI thread's own time (threadOwnNs)
// and by its time on a processor (its own CPU time, which neither a machine
// busy with other programs nor a wait for another thread adds to): each tick
// from its timer event to the end of its handling, and the gap from one
// tick's start to the next. `counting` decides, at each tick's end, whether
// that tick and the gap before it count.
class TickTimes : public QObject
{
public:
    TickTimes(MainWindow &window, std::function<bool()> counting)
        : m_timer(window.renderTimer)
        , m_counting(std::move(counting))
    {
        m_timer->installEventFilter(this);
        m_connection = QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { tickEnded(); });
    }
    ~TickTimes() override
    {
        QObject::disconnect(m_connection);
        m_timer->removeEventFilter(this);
    }
    TickTimes(const TickTimes &) = delete;
    TickTimes &operator=(const TickTimes &) = delete;

    int ticks = 0;           // counted ticks
    double longestMs = 0;    // the longest counted tick
    double longestCpuMs = 0; // of the longest tick, the time the thread ran
    // The most time the thread ran in one counted tick: the tick's own work.
    // On a busy machine a tick also waits, painting, for the software GL's
    // threads and the display, which its own time still counts.
    double mostTickCpuMs = 0;
    double longestGapMs = 0; // the longest counted gap
    // The most time the thread ran in one counted gap: its own work between
    // two ticks, without what it waited for. On a busy machine the thread
    // also waits, painting, for the software GL's threads and the display,
    // and for locks that threads kept from a processor hold.
    double mostGapCpuMs = 0;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_timer && event->type() == QEvent::Timer) {
            const qint64 own = threadOwnNs();
            const qint64 cpu = cpuNs();
            m_gapNs = m_startNs >= 0 ? own - m_startNs : -1;
            m_gapCpuNs = cpu - m_startCpuNs;
            m_startNs = own;
            m_startCpuNs = cpu;
        }
        return false;
    }

private:
    static qint64 cpuNs();
    void tickEnded()
    {
        if (m_startNs < 0 || !m_counting())
            return;
        ++ticks;
        const double ms = double(threadOwnNs() - m_startNs) / 1e6;
        const double cpuMs = double(cpuNs() - m_startCpuNs) / 1e6;
        if (ms > longestMs) {
            longestMs = ms;
            longestCpuMs = cpuMs;
        }
        mostTickCpuMs = std::max(mostTickCpuMs, cpuMs);
        if (m_gapNs >= 0) {
            longestGapMs = std::max(longestGapMs, double(m_gapNs) / 1e6);
            mostGapCpuMs = std::max(mostGapCpuMs, double(m_gapCpuNs) / 1e6);
        }
    }

    QTimer *m_timer;
    std::function<bool()> m_counting;
    QMetaObject::Connection m_connection;
    qint64 m_startNs = -1;
    qint64 m_startCpuNs = 0;
    qint64 m_gapNs = -1;
    qint64 m_gapCpuNs = 0;
};

// Runs `hook` right after every render tick of the window while alive.
class TickHook
{
public:
    TickHook(MainWindow &window, std::function<void()> hook)
    {
        connection = QObject::connect(window.renderTimer, &QTimer::timeout, window.renderTimer, std::move(hook));
    }
    ~TickHook() { QObject::disconnect(connection); }
    TickHook(const TickHook &) = delete;
    TickHook &operator=(const TickHook &) = delete;

private:
    QMetaObject::Connection connection;
};

} // namespace PlaybackTestSupport
