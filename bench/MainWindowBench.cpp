/*
 * Times two things about the main window: from construction to first paint, and its reaction to a
 * changed undo stack on a large project. The start-up runs build a new window each time and
 * destroy it after the clock is read. The step runs share one window, which the onStackChanged run
 * builds on its first call; the peer works on that window's model, so it has to come second.
 */
#include "bench/MainWindowBench.h"

#include "app/MainWindow.h"
#include "bench/BenchRunner.h"
#include "bench/ProjectBuilder.h"
#include "model/ClipSetCommands.h"
#include "preview/VideoWidget.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QUndoStack>
#include <QVBoxLayout>

#include <memory>

namespace {

// Shows the window and returns once it has painted itself (or after 10 s).
void showAndWaitForPaint(QMainWindow &window)
{
    // Sees each event before the window does and returns false to let it through. The flag is
    // therefore up before painting, but processEvents comes back only when the paint event has
    // been handled, so the wait covers the painting itself.
    struct PaintWatch : QObject
    {
        bool painted = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            painted = painted || event->type() == QEvent::Paint;
            return false;
        }
    } watch;
    window.installEventFilter(&watch);
    window.show();
    QElapsedTimer limit;
    limit.start();
    // The 5 ms slices let the limit be checked often. If it runs out, the function returns as
    // usual and the caller's time is then at least 10 s.
    while (!watch.painted && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window.removeEventFilter(&watch);
}

// The second peer puts the preview widget in the middle, to tell its GL
// start-up from the window's own work.
std::unique_ptr<QMainWindow> bareWindowWithDocks(bool withPreview)
{
    auto window = std::make_unique<QMainWindow>();
    auto *central = new QWidget(window.get());
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel(QStringLiteral("Preview Monitor"), central));
    if (withPreview)
        layout->addWidget(new VideoWidget(central), 1);
    else
        layout->addWidget(new QWidget(central), 1);
    window->setCentralWidget(central);
    const char *titles[] = {"Media Bin", "Effects Library", "Titles and Presets", "Effect Controls",
                            "Audio Tools"};
    // Each dock is tabbed onto the one before, which makes the five a single stack of tabs on the
    // left.
    QDockWidget *previous = nullptr;
    for (const char *title : titles) {
        auto *dock = new QDockWidget(QString::fromUtf8(title), window.get());
        dock->setObjectName(QString::fromUtf8(title));
        dock->setWidget(new QWidget(dock));
        window->addDockWidget(Qt::LeftDockWidgetArea, dock);
        if (previous)
            window->tabifyDockWidget(previous, dock);
        previous = dock;
    }
    auto *scopes = new QDockWidget(QStringLiteral("Color Scopes"), window.get());
    scopes->setWidget(new QWidget(scopes));
    window->addDockWidget(Qt::RightDockWidgetArea, scopes);
    auto *timeline = new QDockWidget(QStringLiteral("Timeline"), window.get());
    timeline->setWidget(new QWidget(timeline));
    window->addDockWidget(Qt::BottomDockWidgetArea, timeline);
    window->resize(1400, 900);
    return window;
}

template<typename Make>
double timeToFirstPaint(Make make)
{
    // The clock starts before make, so construction counts, and is read before the window is
    // destroyed. Events left over are then processed so that they don't fall into the next run.
    QElapsedTimer timer;
    timer.start();
    auto window = make();
    showAndWaitForPaint(*window);
    const double ns = double(timer.nsecsElapsed());
    window.reset();
    QCoreApplication::processEvents();
    return ns;
}

} // namespace

void addMainWindowBench(BenchRunner &runner)
{
    const QString paint = QStringLiteral("window construction to first paint");
    runner.addSelfTimed(paint, "MainWindow", [](long) {
        return timeToFirstPaint([] { return std::make_unique<MainWindow>(); });
    });
    runner.addSelfTimed(paint, "peer: bare QMainWindow, same docks", [](long) {
        return timeToFirstPaint([] { return bareWindowWithDocks(false); });
    });
    runner.addSelfTimed(paint, "peer: the same with the preview", [](long) {
        return timeToFirstPaint([] { return bareWindowWithDocks(true); });
    });

    // One move on a 10 000-clip project, then the window's reaction to it.
    auto window = std::make_shared<std::unique_ptr<MainWindow>>();
    // Like the window above, empty until a run first needs it, so that registering builds neither.
    auto move = std::make_shared<std::unique_ptr<MoveClipsCommand>>();
    const QString step = QStringLiteral("one step, 10000 clips");
    runner.add(step, "MainWindow::onStackChanged", 20, [window](long n) {
        if (!*window) {
            *window = std::make_unique<MainWindow>();
            ProjectBuilder::fill((*window)->model, 10'000);
            // push runs the command's redo at once, so the clip is already 1.3 s later before the
            // first onStackChanged call.
            const Clip &c = (*window)->model.clips[5000];
            (*window)->undoStack->push(new MoveClipsCommand(&(*window)->model, {{c.id, c.start, c.trackIndex}},
                                                            {{c.id, c.start + 1.3, c.trackIndex}}));
        }
        for (long i = 0; i < n; ++i)
            (*window)->onStackChanged();
        return double((*window)->model.clips.size());
    });
    runner.add(step, "peer: the step's redo or undo alone", 20, [window, move](long n) {
        TimelineModel &model = (*window)->model;
        if (!*move) {
            const Clip &c = model.clips[5000];
            *move = std::make_unique<MoveClipsCommand>(&model, std::vector<MoveEntry>{{c.id, c.start, c.trackIndex}},
                                                       std::vector<MoveEntry>{{c.id, c.start + 1.3, c.trackIndex}});
        }
        for (long i = 0; i < n; ++i) {
            if (i % 2)
                (*move)->undo();
            else
                (*move)->redo();
        }
        // An odd count ends on a redo: 3 turns are redo, undo, redo. This undo puts the clip back,
        // so each call starts from the same place.
        if (n % 2)
            (*move)->undo();
        return double(model.clips.size());
    });
}
