// A helper program for the shell's tests, always run as a child process:
//   shell_probe crash <kind> [uninstalled]  installs the crash capture and faults
//   shell_probe --show-crash LOG             stands in for the crash report copy:
//                                            writes its arguments to $KELVANE_PROBE_RECORD
//   shell_probe startup <fault> [args...]    runs start-up with `args`, reports what it
//                                            built on standard output, then quits;
//                                            <fault> is none, std, other or loop
//   shell_probe startup stay [args...]       the same, but stays in the event loop
//                                            once it reported the window and whether
//                                            the audio engine opened its device
//   shell_probe startup exit [args...]       the same, playing, until the file named
//                                            by $KELVANE_PROBE_EXIT exists: then File >
//                                            Exit, as a user chooses it (reported with
//                                            the monotonic clock's milliseconds as
//                                            "exit-clock"); with $KELVANE_PROBE_IMPORT
//                                            set, it imports that file meanwhile
//   shell_probe startup export [args...]     the same, exporting to $KELVANE_PROBE_EXPORT
//                                            with the export dialog's proposals: at the
//                                            percentage $KELVANE_PROBE_EXIT_AT, File > Exit
//                                            (with $KELVANE_PROBE_KILL set, it is killed
//                                            there instead: SIGKILL)
//   shell_probe startup autosave [args...]   the same, with a project of $KELVANE_PROBE_CLIPS
//                                            clips on a colour medium, unsaved: writes its
//                                            safety copy, reports it, then waits for
//                                            $KELVANE_PROBE_EXIT as `exit` does (or a signal;
//                                            SIGINT and SIGTERM have their default action);
//                                            with $KELVANE_PROBE_RESTART set, it starts the
//                                            probe again in its own process once the copy is
//                                            reported (exec: the same process id, this run
//                                            gone without a normal end), as `startup none`
// Every start-up mode answers the question about a safety copy kept from a run
// that did not end normally with $KELVANE_PROBE_KEPT ("Yes" or "No") when set
// (after "Yes", the quit's question about the opened copy with Discard), and
// reports the window's clip count, project path, title and process id once it is shown
// (and how its numbers read: the inspector's opacity field, a progress bar at 50 %),
// with the dialogs asked until then.
// Reports are lines "probe: <what>: <value>" with line breaks written as "\n".

#include "app/AutosaveFiles.h"
#include "app/dialogs/ExportDialog.h"
#include "app/shell/CrashHandler.h"
#include "app/shell/Localization.h"
#include "app/MainWindow.h"
#include "app/shell/Startup.h"
#include "inspector/EffectControlsWidget.h"
#include "inspector/ScrubbingSpinBox.h"
#include "model/ClipSetCommands.h"
#include "model/GeneratedMediaPath.h"
#include "tests/app/StyleName.h"
#include "tests/support/DialogScript.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QUndoStack>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

void report(const char *what, const QString &value)
{
    QString flat = value;
    flat.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::printf("probe: %s: %s\n", what, flat.toUtf8().constData());
    std::fflush(stdout);
}

int recordArguments(int argc, char **argv)
{
    const QByteArray target = qgetenv("KELVANE_PROBE_RECORD");
    if (target.isEmpty())
        return 2;
    QByteArray lines;
    for (int i = 0; i < argc; ++i)
        lines += QByteArray(argv[i]) + '\n';
    const QByteArray partial = target + ".part";
    QFile file(QString::fromLocal8Bit(partial));
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(lines);
    file.close();
    return QFile::rename(QString::fromLocal8Bit(partial), QString::fromLocal8Bit(target)) ? 0 : 2;
}

int recurse(int depth)
{
    volatile char pad[1024];
    pad[0] = char(depth);
    if (depth < 0)
        return 0;
    return recurse(depth + 1) + pad[0];
}

int fault(const QString &kind)
{
    if (kind == QLatin1String("null")) {
        volatile int *volatile nowhere = nullptr;
        *nowhere = 1;
    } else if (kind == QLatin1String("null-on-thread")) {
        std::thread([] {
            volatile int *volatile nowhere = nullptr;
            *nowhere = 1;
        }).join();
    } else if (kind == QLatin1String("abort")) {
        std::abort();
    } else if (kind == QLatin1String("divide")) {
        volatile int one = 1; // both unknown to the compiler, so a real division happens
        volatile int zero = 0;
        volatile int result = one / zero;
        (void)result;
    } else if (kind == QLatin1String("illegal")) {
        __builtin_trap(); // ud2 on x86-64
    } else if (kind == QLatin1String("overflow")) {
        return recurse(0);
    } else if (kind == QLatin1String("uncaught")) {
        throw std::runtime_error("nothing catches this");
    }
    return 3; // no fault happened
}

int crash(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kelvane"));
    installCrashHandler();
    if (argc > 3 && std::strcmp(argv[3], "uninstalled") == 0)
        uninstallCrashHandler();
    return fault(QString::fromLatin1(argv[2]));
}

void reportWindow(QWidget *window)
{
    report("title", window->windowTitle());
    report("size", QStringLiteral("%1x%2").arg(window->width()).arg(window->height()));
    report("style", underlyingStyleName());
    report("icon", QApplication::windowIcon().pixmap(32).isNull() ? QStringLiteral("none") : QStringLiteral("set"));
    report("File", translateText(QStringLiteral("File")));
    // How numbers read: in the inspector's field and in a Qt widget of its own.
    if (auto *main = qobject_cast<MainWindow *>(window))
        report("opacity", main->effectControls->opacityBox->text());
    QProgressBar progress;
    progress.setValue(50);
    report("progress", progress.text());
}

// The crash report mode makes its own application object and shows its
// window; this looks at the window once it shows and then closes it.
void inspectCrashReportWindow()
{
    QTimer::singleShot(0, [] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            report("window", QString::fromLatin1(window->metaObject()->className()));
            reportWindow(window);
            if (auto *log = window->findChild<QPlainTextEdit *>())
                report("log", log->toPlainText());
            for (auto *button : window->findChildren<QPushButton *>())
                if (button->text() == QLatin1String("Close"))
                    QTimer::singleShot(0, button, &QPushButton::click);
        }
    });
}

// File > Exit, as a user chooses it, once the file $KELVANE_PROBE_EXIT exists.
void exitOnRequest(MainWindow &main)
{
    auto *poll = new QTimer(&main);
    QObject::connect(poll, &QTimer::timeout, &main, [&main, poll] {
        if (!QFile::exists(QString::fromLocal8Bit(qgetenv("KELVANE_PROBE_EXIT"))))
            return;
        poll->stop();
        report("exit", QStringLiteral("asked"));
        report("exit-clock", QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count()));
        main.exitAction->trigger();
    });
    poll->start(20);
    // The poll goes on in the import's own event loop.
    const QString importing = qEnvironmentVariable("KELVANE_PROBE_IMPORT");
    if (!importing.isEmpty())
        QTimer::singleShot(0, &main, [&main, importing] { main.importFiles({importing}); });
}

// `count` clips of a colour medium, one undo step, then the window's own
// autosave; reports the safety copy once it is written.
void writeSafetyCopy(MainWindow &main, int count)
{
    main.onCreateSolidColor(QColor(40, 120, 200));
    const int medium = main.model.mediaIdOfPath(GeneratedMediaPath::forColor(QColor(40, 120, 200)));
    std::vector<Clip> clips;
    for (int i = 0; i < count; ++i) {
        Clip clip;
        clip.id = i + 1;
        clip.mediaId = medium;
        clip.isImage = true;
        clip.start = i * 2.0;
        clip.duration = 2.0;
        clips.push_back(clip);
    }
    main.undoStack->push(new AddClipsCommand(&main.model, clips));
    main.autoSave();
    auto *poll = new QTimer(&main);
    QObject::connect(poll, &QTimer::timeout, &main, [&main, poll] {
        if (main.autosaveWriter.busy())
            return;
        poll->stop();
        report("autosaved", main.autosaveWriter.written() == 1 ? AutosaveFiles::path() : QStringLiteral("failed"));
        if (qEnvironmentVariableIsSet("KELVANE_PROBE_RESTART")) {
            qunsetenv("KELVANE_PROBE_RESTART");
            const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
            char *const arguments[] = {const_cast<char *>(program.constData()), const_cast<char *>("startup"),
                                       const_cast<char *>("none"), nullptr};
            ::execv(program.constData(), arguments);
            report("restart", QStringLiteral("failed"));
        }
    });
    poll->start(5);
}

int startup(int argc, char **argv)
{
    const QString faultKind = QString::fromLatin1(argv[2]);
    std::vector<char *> arguments{argv[0]};
    for (int i = 3; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    if (argc > 3 && std::strcmp(argv[3], "--show-crash") == 0)
        qAddPreRoutine(inspectCrashReportWindow);
    if (faultKind == QLatin1String("stay") || faultKind == QLatin1String("autosave")) {
        // As a program started from a terminal has them, whatever the test runner left.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }

    DialogScript dialogs;
    const QByteArray kept = qgetenv("KELVANE_PROBE_KEPT");
    if (kept == "Yes") {
        dialogs.answerButton(QMessageBox::Yes);
        dialogs.answerButton(QMessageBox::Discard); // the quit's question about the opened copy
    } else if (!kept.isEmpty()) {
        dialogs.answerButton(QMessageBox::No);
    }
    if (faultKind == QLatin1String("autosave"))
        dialogs.answerButton(QMessageBox::Discard); // File > Exit's question about the unsaved project
    if (faultKind == QLatin1String("export")) {
        const QString target = QString::fromLocal8Bit(qgetenv("KELVANE_PROBE_EXPORT"));
        dialogs.respond(DialogScript::accepting<ExportDialog>([target](ExportDialog &dialog) {
            dialog.pathEdit->setText(target);
        }));
    }
    dialogs.answerButton(QMessageBox::Ok);

    StartupHooks hooks;
    hooks.afterStep = [&faultKind, &dialogs](StartupStep step, QWidget *window) {
        if (faultKind == QLatin1String("std") && step == StartupStep::WindowBuilt)
            throw std::runtime_error("injected failure");
        if (faultKind == QLatin1String("other") && step == StartupStep::LanguageLoaded)
            throw 42;
        if (step != StartupStep::WindowShown)
            return;
        if (faultKind == QLatin1String("loop")) {
            QTimer::singleShot(0, [] { throw std::runtime_error("failure in the event loop"); });
            return;
        }
        reportWindow(window);
        if (auto *main = qobject_cast<MainWindow *>(window)) {
            report("clips", QString::number(main->model.clips.size()));
            report("path", main->currentProjectPath);
            report("pid", QString::number(QCoreApplication::applicationPid()));
        }
        // Now: the quit's deadline may end the process before the reports after it.
        for (const Dialogs::Request &request : dialogs.asked)
            report("asked before shown", request.title + QLatin1Char('|') + request.text);
        if (faultKind == QLatin1String("autosave")) {
            auto *main = static_cast<MainWindow *>(window);
            writeSafetyCopy(*main, qEnvironmentVariableIntValue("KELVANE_PROBE_CLIPS"));
            exitOnRequest(*main);
            return;
        }
        if (faultKind == QLatin1String("exit")) {
            auto *main = static_cast<MainWindow *>(window);
            main->togglePlayPause();
            exitOnRequest(*main);
            return;
        }
        if (faultKind == QLatin1String("export")) {
            auto *main = static_cast<MainWindow *>(window);
            const int exitAt = qEnvironmentVariableIntValue("KELVANE_PROBE_EXIT_AT");
            QTimer::singleShot(0, main, [main, exitAt] {
                main->onExport();
                // Quits with the export under way, its progress window up.
                auto *poll = new QTimer(main);
                QObject::connect(poll, &QTimer::timeout, main, [main, poll, exitAt] {
                    auto *progress = main->findChild<QProgressDialog *>();
                    if (!progress || progress->value() < exitAt)
                        return;
                    poll->stop();
                    if (qEnvironmentVariableIsSet("KELVANE_PROBE_KILL")) {
                        report("killed", QStringLiteral("at %1 %").arg(progress->value()));
                        ::raise(SIGKILL);
                    }
                    report("exit", QStringLiteral("asked at %1 %").arg(progress->value()));
                    main->exitAction->trigger();
                });
                poll->start(5);
            });
            return;
        }
        if (faultKind == QLatin1String("stay")) {
            const bool device = static_cast<MainWindow *>(window)->audioDecoder.hasDevice();
            report("audio", device ? QStringLiteral("device") : QStringLiteral("none"));
            return;
        }
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    const int result = runKelvane(int(arguments.size()) - 1, arguments.data(), hooks);
    for (const Dialogs::Request &request : dialogs.asked)
        report("dialog", QStringLiteral("%1|%2|%3|%4")
                             .arg(request.kind == Dialogs::Kind::Critical ? QStringLiteral("critical")
                                                                          : QStringLiteral("other"),
                                  request.title, request.text,
                                  request.buttons == QMessageBox::Ok ? QStringLiteral("Ok")
                                                                     : QString::number(request.buttons)));
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "--show-crash") == 0)
        return recordArguments(argc, argv);
    if (std::strcmp(mode, "crash") == 0 && argc > 2)
        return crash(argc, argv);
    if (std::strcmp(mode, "startup") == 0 && argc > 2)
        return startup(argc, argv);
    std::fprintf(stderr, "usage: shell_probe crash|startup ...\n");
    return 2;
}
