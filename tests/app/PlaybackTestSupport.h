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
