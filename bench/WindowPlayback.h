#pragma once

// Playback in the real main window, watched tick by tick: late and dropped
// frames, the processor time per second of playback, tick gaps and, when
// asked, each composition timed. Shared by the playback benchmarks; makes no
// media and builds no timeline of its own.

#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class BusyThreads;
class MainWindow;
struct MediaItem;

namespace WindowPlayback {

struct Setup
{
    QSize preview{960, 540};  // the preview widget's fixed size
    QSize project{1920, 1080}; // the project's picture size
    double fps = 30.0;         // the project's and the media's frame rate
    double seconds = 20.0;     // the timeline's length, played from 0 to its end
    // Called as playing starts and as it ends, when given.
    std::function<void()> started;
    std::function<void()> ended;
};

struct Figures
{
    int ticks = 0;
    int lateTicks = 0;      // some clip showed another frame than the wanted one
    int lateFrames = 0;     // clip-ticks showing another frame
    int dropped = 0;        // frames of the played ranges never shown
    std::vector<int> droppedFrames; // which, by clip: the frame numbers of its file
    int expected = 0;       // frames of the played ranges
    double holdMs = 0;      // from Play until the decoders let the clock run
    double cpuPerSecondNs = 0;
    double wallSeconds = 0;
    std::vector<double> tickGapsMs;
    std::vector<double> renderMs;  // the render loop's own work per tick
    std::vector<double> composeMs; // when timed: the paint after each tick
    int longGaps = 0;          // ticks more than 1.5 frames apart: frames skipped
    int longGapsAfterSlowPaint = 0; // of them, those with a paint over 16.7 ms in the gap
    // The GUI thread's CPU time between two ticks outside the preview's
    // paints: every other widget's paint and flush, events, timers.
    std::vector<double> otherGuiMs;
};

// A main window shown with its preview at the setup's size, its project at
// the setup's size and rate, once the preview's GL is up.
std::unique_ptr<MainWindow> shownWindow(const Setup &setup);

// One clip of the whole film at `path`, `seconds` long, on the first track,
// without its sound; `describe` fills in the medium's picture (size, rate).
void oneClip(MainWindow &window, const QString &path, double seconds, const std::function<void(MediaItem &)> &describe);

// Shows a window, lets `build` fill its timeline (media of `setup.fps` whose
// clips start at 0), then plays it from 0 to its end and watches every
// render tick. The CPU time of `others`, when given, is not the program's.
// Each composition is timed (waited for with glFinish) when `timeComposition`.
Figures play(const Setup &setup, const std::function<void(MainWindow &)> &build, bool timeComposition,
             const BusyThreads *others = nullptr);

// The median and the largest of the values (0, 0 when empty).
std::pair<double, double> medianAndWorst(std::vector<double> values);
// ", dropped frames 3 17 ..." for the frames a playback dropped; empty when none.
QString droppedFramesText(const Figures &figures);

// Lets the event loop run for `ms`.
void processFor(int ms);

} // namespace WindowPlayback
