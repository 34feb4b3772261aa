/*
 * Registers cases that time a main window opening, saving, importing and autosaving, each beside a
 * barer peer that does the core of the same work. The open and save cases share one generated
 * project of 10000 clips and one window, built when first needed and dropped by the save peer.
 * Best times are kept in shared structs, from which the notes write their summary lines. Order
 * matters for the import, whose peer reads the list of files that the window's case made.
 */
#include "bench/ProjectBench.h"

#include "app/MainWindow.h"
#include "app/ProjectFile.h"
#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "bench/BenchWindow.h"
#include "bench/ProjectBuilder.h"
#include "engine/ffmpeg/FfmpegHandles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using BenchWindow::answerEverything;
using BenchWindow::showIfPossible;

// Handling events can post or schedule more of them, so a few passes are made. It does not wait
// for anything that comes later.
void drainEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Best times so far in nanoseconds; 0 means not measured yet.
struct Figures
{
    double open = 0, save = 0, parse = 0, serialise = 0;
    double importPerFile = 0, probePerFile = 0, longestStall = 0;
};

void addFileCases(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &dir,
                  const std::shared_ptr<Figures> &figures)
{
    const QString project = dir->filePath(QStringLiteral("big.kvproj"));
    {
        // The inner scope closes the file before its size is read below; until then part of the
        // text could still sit in QFile's buffer. If the file cannot be opened, none of the open
        // and save cases is registered.
        TimelineModel model;
        ProjectBuilder::fill(model, 10'000);
        QFile file(project);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QJsonDocument(model.toJson()).toJson(QJsonDocument::Indented));
    }
    const QString size = QStringLiteral("%1 MB").arg(double(QFileInfo(project).size()) / 1e6, 0, 'f', 1);
    // The lambdas hold copies of the outer pointer, so they all see the same window, and one of
    // them can drop it for the others.
    auto window = std::make_shared<std::unique_ptr<MainWindow>>();
    // Builds the window on first use, or again after it was dropped. The callers do this before
    // starting their timers, so construction is not measured.
    auto ensureWindow = [window] {
        if (!*window) {
            answerEverything();
            *window = std::make_unique<MainWindow>();
            showIfPossible(**window);
            drainEvents();
        }
        return window->get();
    };

    const QString open = QStringLiteral("open + show 10000 clips, ") + size;
    runner.addSelfTimed(open, "MainWindow::loadProjectFile", [=](long) {
        MainWindow *w = ensureWindow();
        QElapsedTimer timer;
        timer.start();
        w->loadProjectFile(project);
        drainEvents(); // the views refreshed
        const double ns = double(timer.nsecsElapsed());
        // Keeps the fastest run, with 0 standing for none yet: runs of 410, 395 and 402 ms leave
        // 395.
        figures->open = figures->open > 0 ? std::min(figures->open, ns) : ns;
        return ns;
    });
    runner.addSelfTimed(open, "peer: read + QJsonDocument parse", [=](long) {
        QElapsedTimer timer;
        timer.start();
        QFile file(project);
        file.open(QIODevice::ReadOnly);
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        const double ns = double(timer.nsecsElapsed());
        figures->parse = figures->parse > 0 ? std::min(figures->parse, ns) : ns;
        // A negative time marks a run whose file did not parse to an object.
        return document.isObject() ? ns : -ns;
    });

    const QString saved = dir->filePath(QStringLiteral("saved.kvproj"));
    const QString save = QStringLiteral("save 10000 clips, ") + size;
    runner.addSelfTimed(save, "MainWindow::saveProject", [=](long) {
        MainWindow *w = ensureWindow();
        // A freshly built window has no clips; the project is then loaded first, outside the
        // timing, so that there is something to save.
        if (w->model.clips.empty())
            w->loadProjectFile(project);
        // Gives the save a path of its own, so that big.kvproj stays as the input of the other
        // cases.
        w->currentProjectPath = saved;
        QElapsedTimer timer;
        timer.start();
        w->saveProject();
        const double ns = double(timer.nsecsElapsed());
        figures->save = figures->save > 0 ? std::min(figures->save, ns) : ns;
        return ns;
    });
    auto document = std::make_shared<QJsonDocument>();
    runner.addSelfTimed(save, "peer: QJsonDocument serialise + write", [=](long) {
        // Parsed once, before the timer starts, and kept for later rounds: the peer measures only
        // serialising and writing.
        if (document->isNull()) {
            QFile file(project);
            file.open(QIODevice::ReadOnly);
            *document = QJsonDocument::fromJson(file.readAll());
        }
        QElapsedTimer timer;
        timer.start();
        QFile file(dir->filePath(QStringLiteral("bare.kvproj")));
        file.open(QIODevice::WriteOnly);
        file.write(document->toJson(QJsonDocument::Indented));
        file.close();
        const double ns = double(timer.nsecsElapsed());
        figures->serialise = figures->serialise > 0 ? std::min(figures->serialise, ns) : ns;
        window->reset(); // the window is not needed any more
        return ns;
    });
    runner.note([figures] {
        // Adds the best open and the best save and divides by the same sum for the peers: 400 +
        // 200 ms against 150 + 150 ms gives 2.00.
        const double ours = figures->open + figures->save;
        const double bare = figures->parse + figures->serialise;
        return QStringLiteral("open + save of 10000 clips: %1 ms; bare parse + serialise: %2 ms; ratio %3 (goal 2)")
            .arg(ours / 1e6, 0, 'f', 1)
            .arg(bare / 1e6, 0, 'f', 1)
            .arg(bare > 0 ? ours / bare : 0.0, 0, 'f', 2);
    });
}

// Ten files of each kind the import tells apart, under distinct names.
QStringList makeImportFiles(const QTemporaryDir &dir)
{
    // `arguments` is the ffmpeg command up to the output path, which is added when the file is
    // made.
    struct Source
    {
        const char *name;
        QStringList arguments;
    };
    const Source sources[] = {
        {"clip.mp4",
         {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=10", "-f", "lavfi", "-i", "sine=f=440:d=10", "-c:v",
          "libx264", "-preset", "veryfast", "-c:a", "aac", "-shortest"}},
        {"tone.wav", {"-f", "lavfi", "-i", "sine=f=330:d=10", "-c:a", "pcm_s16le"}},
        {"song.mp3", {"-f", "lavfi", "-i", "sine=f=550:d=10", "-c:a", "libmp3lame"}},
        {"still.png", {"-f", "lavfi", "-i", "testsrc2=s=1280x720:d=1", "-frames:v", "1"}},
        {"loop.gif", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=2"}},
    };
    QStringList paths;
    for (const Source &source : sources) {
        const QString first = dir.filePath(QLatin1String(source.name));
        QString error;
        if (!BenchMedia::runFfmpeg(source.arguments + QStringList{first}, error)) {
            std::fprintf(stderr, "import bench: %s\n", qPrintable(error));
            // One failed kind gives up the whole list, including the files already made.
            return {};
        }
        paths << first;
        // ffmpeg runs once per kind, and the nine others are plain copies named 1_clip.mp4 to
        // 9_clip.mp4; five kinds of ten make the 50 files.
        for (int copy = 1; copy < 10; ++copy) {
            const QString name = dir.filePath(QStringLiteral("%1_%2").arg(copy).arg(QLatin1String(source.name)));
            QFile::copy(first, name);
            paths << name;
        }
    }
    return paths;
}

void addImportCases(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &dir,
                    const std::shared_ptr<Figures> &figures)
{
    auto paths = std::make_shared<QStringList>();
    auto window = std::make_shared<std::unique_ptr<MainWindow>>();
    const QString group = QStringLiteral("import of 50 files, per file");
    runner.addSelfTimed(group, "MainWindow::importFiles", [=](long) {
        if (paths->isEmpty())
            *paths = makeImportFiles(*dir);
        if (!*window) {
            answerEverything();
            *window = std::make_unique<MainWindow>();
            showIfPossible(**window);
            drainEvents();
        }
        MainWindow *w = window->get();
        // Each round imports into an empty model, so files from an earlier round do not add to the
        // work.
        w->model.clear();

        // A 1 ms timer on the GUI thread: the longest gap between its ticks is
        // the longest time the event loop could not run.
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
        bool done = false;
        double ns = 0;
        // Started from inside the event loop, after the tick timer is running, so a blocking
        // import shows up as one long gap between two ticks. The captured locals stay valid
        // because the loop below does not leave before `done` is set.
        QTimer::singleShot(5, w, [&] {
            QElapsedTimer timer;
            timer.start();
            w->importFiles(*paths);
            ns = double(timer.nsecsElapsed()) / double(paths->size());
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // While the import blocks, the tick cannot run, and `done` is set before it gets its turn.
        // These 20 ms let the delayed tick fire and record the gap, along with any stall from work
        // the import left queued.
        const qint64 settle = clock.nsecsElapsed() + 20'000'000;
        while (clock.nsecsElapsed() < settle)
            QCoreApplication::processEvents();
        figures->importPerFile = figures->importPerFile > 0 ? std::min(figures->importPerFile, ns) : ns;
        // The lowest of the rounds' longest gaps, so a single disturbed round does not decide the
        // figure.
        figures->longestStall = figures->longestStall > 0 ? std::min(figures->longestStall, double(longest))
                                                          : double(longest);
        return ns;
    });
    // Uses the paths filled by the import case and makes none itself. With no file opened, as with
    // an empty list, it returns -1 and never divides by the size.
    runner.addSelfTimed(group, "peer: FFmpeg open + stream info", [=](long) {
        QElapsedTimer timer;
        timer.start();
        int opened = 0;
        for (const QString &path : *paths)
            opened += ff::openInput(path) ? 1 : 0;
        window->reset();
        return opened ? double(timer.nsecsElapsed()) / double(paths->size()) : -1.0;
    });
    runner.note([figures] {
        return QStringLiteral("import of 50 files: longest GUI stall %1 ms (%2 ms per file)")
            .arg(figures->longestStall / 1e6, 0, 'f', 1)
            .arg(figures->importPerFile / 1e6, 0, 'f', 2);
    });
}

} // namespace

// The model is filled once and the window kept for all rounds. Both cases write the same 10000
// clips, one through the window's autosave and one directly.
void addAutosaveBench(BenchRunner &runner)
{
    struct State
    {
        // Declared before the window, so it is destroyed after it and the folder outlasts the
        // window.
        QTemporaryDir dataHome; // the safety copies go here, not to the user's folder
        std::unique_ptr<MainWindow> window;
        double autosave = 0, oldRoad = 0;
    };
    auto state = std::make_shared<State>();
    auto ensureWindow = [state] {
        if (!state->window) {
            answerEverything();
            state->window = std::make_unique<MainWindow>();
            ProjectBuilder::fill(state->window->model, 10'000);
            showIfPossible(*state->window);
            drainEvents();
        }
        return state->window.get();
    };
    // The user's data folder while a case runs, so that AutosaveFiles points into `dataHome`.
    auto inDataHome = [state](const std::function<double()> &body) {
        const QByteArray old = qgetenv("XDG_DATA_HOME");
        // qgetenv returns an empty value both for an unset and for an empty variable, so this is
        // asked separately to restore the right one of the two.
        const bool had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", state->dataHome.path().toLocal8Bit());
        const double result = body();
        if (had)
            qputenv("XDG_DATA_HOME", old);
        else
            qunsetenv("XDG_DATA_HOME");
        return result;
    };

    // The window's thread takes a copy of the model and hands it over; the
    // writer's thread builds and writes the file.
    const QString group = QStringLiteral("autosave 10000 clips, on the GUI thread");
    runner.addSelfTimed(group, "MainWindow::autoSave", [=](long) {
        MainWindow *w = ensureWindow();
        return inDataHome([&] {
            QElapsedTimer timer;
            timer.start();
            w->autoSave();
            // Taken before the wait, so only the time autoSave holds the calling thread counts.
            // The wait also has to stay inside this body, so that the writer works while
            // XDG_DATA_HOME still points to the temporary folder.
            const double ns = double(timer.nsecsElapsed());
            // Not timed: the write ends before the next round, which would let its turn pass.
            const bool written = w->autosaveWriter.waitIdle(std::chrono::minutes(2));
            state->autosave = state->autosave > 0 ? std::min(state->autosave, ns) : ns;
            return written ? ns : -ns;
        });
    });
    // The old road: the whole write on the calling thread.
    runner.addSelfTimed(group, "peer: the whole write on the calling thread", [=](long) {
        MainWindow *w = ensureWindow();
        QElapsedTimer timer;
        timer.start();
        const bool written =
            ProjectFile::write(w->model, state->dataHome.filePath(QStringLiteral("written-here.kvproj")));
        const double ns = double(timer.nsecsElapsed());
        state->oldRoad = state->oldRoad > 0 ? std::min(state->oldRoad, ns) : ns;
        // A negative time marks a write that failed.
        return written ? ns : -ns;
    });
    runner.note([state] {
        // The window with its 10000 clips is of no more use once the figures are reported.
        state->window.reset();
        return QStringLiteral("autosave of 10000 clips: %1 ms on the GUI thread (target at most 50 ms); "
                              "the whole write on the GUI thread: %2 ms")
            .arg(state->autosave / 1e6, 0, 'f', 1)
            .arg(state->oldRoad / 1e6, 0, 'f', 1);
    });
}

// Both groups hold the same temporary folder, which goes when the last lambda holding it does.
void addProjectBench(BenchRunner &runner)
{
    auto dir = std::make_shared<QTemporaryDir>();
    auto figures = std::make_shared<Figures>();
    addFileCases(runner, dir, figures);
    addImportCases(runner, dir, figures);
}
