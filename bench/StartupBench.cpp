/*
 * Measures the time from process start to the first painted window, for the program and for a bare
 * Qt window. The benchmark starts its own executable again with a flag that runStartupChild
 * recognises; that child shows one of the two windows, prints a mark after the first paint and
 * quits. In the parent, timeToFirstPaint stops its clock when the mark arrives on the child's
 * standard output.
 */
#include "bench/StartupBench.h"

#include "app/shell/Startup.h"
#include "bench/BenchRunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

const char *const childFlag = "--startup-child";
const char *const shownMark = "#first-paint";

// Writes the mark once the window has painted, then quits.
class FirstPaint : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the paint event before the window handles it, so the zero timer puts the
        // mark off until control is back in the event loop. The flush is needed because output to
        // a pipe is buffered.
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            QTimer::singleShot(0, [] {
                std::printf("%s\n", shownMark);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen = false;
};

// Both cases see only the program's name, as a start without arguments.
int runKelvaneToFirstPaint(char **argv)
{
    StartupHooks hooks;
    hooks.afterStep = [](StartupStep step, QWidget *window) {
        if (step == StartupStep::WindowShown)
            window->installEventFilter(new FirstPaint(window));
    };
    return runKelvane(1, argv, hooks);
}

int runBareToFirstPaint(char **argv)
{
    int argc = 1;
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kelvane - Untitled Project"));
    window.resize(1400, 900);
    window.installEventFilter(new FirstPaint(&window));
    window.show();
    return QApplication::exec();
}

// Nanoseconds from starting the child to its mark.
double timeToFirstPaint(const QString &program, const QString &which)
{
    QProcess child;
    child.setWorkingDirectory(QStringLiteral(KELVANE_PROGRAM_DIR));
    QElapsedTimer timer;
    timer.start();
    child.start(program, {QString::fromLatin1(childFlag), which});
    QByteArray output;
    double elapsed = -1;
    // Output is gathered across reads, as the mark may arrive in pieces. The 30 s limit applies to
    // each wait, and a child that ends without the mark gives 1e300.
    while (elapsed < 0 && child.waitForReadyRead(30000)) {
        output += child.readAllStandardOutput();
        if (output.contains(shownMark))
            elapsed = double(timer.nsecsElapsed());
    }
    child.waitForFinished(30000);
    return elapsed < 0 ? 1e300 : elapsed;
}

} // namespace

// Has to run before this process makes a QApplication, because the child creates its own.
bool runStartupChild(int argc, char **argv, int &exitCode)
{
    if (argc < 3 || std::strcmp(argv[1], childFlag) != 0)
        return false;
    exitCode = std::strcmp(argv[2], "kelvane") == 0 ? runKelvaneToFirstPaint(argv)
                                                      : runBareToFirstPaint(argv);
    return true;
}

void addStartupBench(BenchRunner &runner)
{
    const QString program = QCoreApplication::applicationFilePath();
    const QString group = QStringLiteral("start-up to first paint");
    runner.addSelfTimed(group, QStringLiteral("kelvane start-up"), [program](long) {
        return timeToFirstPaint(program, QStringLiteral("kelvane"));
    });
    runner.addSelfTimed(group, QStringLiteral("peer: QApplication + QMainWindow"), [program](long) {
        return timeToFirstPaint(program, QStringLiteral("bare"));
    });
}
