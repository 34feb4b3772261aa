// A helper program for the save tests, always run as a child process with
// the offscreen platform. Each mode builds the real main window, fills its
// model with a project of <clips> clips in one of two variants ("a" or "b")
// and saves it to <path> through the window's Save:
//   save_probe write <path> <clips> <variant>   saves once (reference files)
//   save_probe loop <path> <clips>              saves b, a, b, ... until killed;
//                                               says "probe: ready: 1" before the first
//                                               and "probe: saved: <ms>" after each
//   save_probe fsize <path> <clips> <bytes>     saves once with files limited to
//                                               <bytes> (SIGXFSZ ignored, so writes
//                                               fail with EFBIG) and reports the
//                                               dialogs, the unsaved state and the title
// Reports are lines "probe: <what>: <value>".

#include "app/MainWindow.h"
#include "model/ClipSetCommands.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/support/DialogScript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QUndoStack>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

void report(const char *what, const QString &value)
{
    std::printf("probe: %s: %s\n", what, value.toUtf8().constData());
    std::fflush(stdout);
}

// `count` clips, each with keys, a mask and effects, as one undo step, so
// that the window counts the project as unsaved.
void fill(MainWindow &window, int count)
{
    std::vector<Clip> clips;
    for (int i = 0; i < count; ++i) {
        Clip c = ProjectTestSupport::richVideoClip(i + 1, 1, 1);
        c.linkId = 0;
        c.start = i * 3.0;
        c.trackIndex = i % 4;
        clips.push_back(c);
    }
    while (window.model.videoTrackCount() < 4)
        window.model.appendDefaultTrack();
    window.model.addMedia(QStringLiteral("/media/probe.mp4"), 60.0);
    window.undoStack->push(new AddClipsCommand(&window.model, clips));
}

void setVariant(MainWindow &window, bool b)
{
    window.model.settings.fps = b ? 25.0 : 30.0;
    window.model.binFolders = QStringList{b ? QStringLiteral("variant b") : QStringLiteral("variant a")};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: save_probe write|loop|fsize PATH CLIPS [ARG]\n");
        return 2;
    }
    const char *mode = argv[1];
    QApplication app(argc, argv);
    MainWindow window;
    window.currentProjectPath = QString::fromLocal8Bit(argv[2]);
    fill(window, std::atoi(argv[3]));
    DialogScript dialogs;

    if (std::strcmp(mode, "write") == 0 && argc > 4) {
        setVariant(window, std::strcmp(argv[4], "b") == 0);
        window.saveProject();
        return window.isUnsaved() ? 1 : 0;
    }
    if (std::strcmp(mode, "loop") == 0) {
        report("ready", QStringLiteral("1"));
        for (bool b = true;; b = !b) {
            setVariant(window, b);
            QElapsedTimer timer;
            timer.start();
            window.saveProject();
            if (!dialogs.asked.empty())
                return 1;
            report("saved", QString::number(timer.elapsed()));
        }
    }
    if (std::strcmp(mode, "fsize") == 0 && argc > 4) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = rlim_t(std::atoll(argv[4]));
        const rlimit fileSize{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            return 2;
        dialogs.answerButton(QMessageBox::Ok);
        window.saveProject();
        for (const Dialogs::Request &request : dialogs.asked)
            report("dialog", request.title + QLatin1Char('|') + request.text);
        report("unsaved", QString::number(window.isUnsaved()));
        report("title", window.windowTitle());
        return 0;
    }
    return 2;
}
