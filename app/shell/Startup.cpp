#include "app/shell/Startup.h"

#include "app/AutosaveFiles.h"
#include "app/shell/ConsoleLog.h"
#include "app/shell/CrashHandler.h"
#include "app/shell/CrashReportDialog.h"
#include "app/shell/DialogSeam.h"
#include "app/shell/ExitDeadline.h"
#include "app/shell/Localization.h"
#include "app/shell/RunMarker.h"
#include "app/MainWindow.h"
#include "app/shell/Theme.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/files/RunTemporaries.h"
#include "engine/ffmpeg/FfmpegLogLevel.h"
#include "inspector/NumberText.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QScopeGuard>
#include <QSettings>
#include <QStringList>

#include <SDL2/SDL.h>

#include <chrono>
#include <exception>
#include <memory>

namespace {

void reportFailure(std::unique_ptr<QApplication> &application, int &argc, char **argv, const QString &text)
{
    // A message box needs an application object; make one if start-up failed before it had one.
    if (!QApplication::instance()) {
        try {
            application = std::make_unique<QApplication>(argc, argv);
        } catch (...) {
            return;
        }
    }
    Dialogs::critical(nullptr, QStringLiteral("Kelvane Crash"), text, QMessageBox::Ok);
}

// How long the start waits for a share to remove a file an ended run left
// on it; one that does not answer keeps it.
constexpr std::chrono::seconds leftoverAnswerLimit{2};

// Keeps aside the safety copy of every run that ended otherwise than
// normally (a crash, a kill, a power cut), whose unsaved work lives only
// there, and clears what writes cut short left (its temporary files, an
// export's among them), but not what runs still going may be writing.
// Returns the latest copy kept; empty when none was.
QString keepCopiesOfEndedRuns(const RunMarker &runMarker, const QString &folder)
{
    QString latest;
    for (const RunMarker::Run &ended : runMarker.endedRuns()) {
        const QString kept = AutosaveFiles::keepAside(folder, ended.copy, ended.started);
        RunTemporaries::removeLeftovers(ended.temporaries, ended.identity, leftoverAnswerLimit);
        RunMarker::forget(ended);
        if (kept.isEmpty())
            continue;
        consoleLine("[Main] The last run did not end normally; its autosave is kept as " + kept.toStdString());
        if (latest.isEmpty() || QFileInfo(kept).lastModified() > QFileInfo(latest).lastModified())
            latest = kept;
    }
    // This run has written nothing yet: what its copy's name left is stale too.
    QStringList beingWritten;
    for (const RunMarker::Run &going : runMarker.goingRuns())
        beingWritten << going.copy;
    AutosaveFiles::removeStaleTemporaries(folder, beingWritten);
    return latest;
}

} // namespace

int runKelvane(int argc, char **argv, const StartupHooks &hooks)
{
    attachParentConsole();
    consoleLine("[Main] Starting Kelvane...");
    SDL_SetMainReady();
    limitFfmpegLogToErrors();
    if (runCrashReportMode(argc, argv))
        return 0;

    const auto after = [&hooks](StartupStep step, QWidget *window) {
        if (hooks.afterStep)
            hooks.afterStep(step, window);
    };

    std::unique_ptr<QApplication> application;
    try {
        consoleLine("[Main] Initializing QApplication...");
        application = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Kelvane"));
        // Numbers read the same everywhere in the window, Qt's own widgets
        // (progress bars, the colour picker's fields) included: as the time
        // code and the number fields write them, whatever the system's locale.
        QLocale::setDefault(NumberText::locale());
        QApplication::setWindowIcon(QIcon(QStringLiteral("icon.ico")));
        installCrashHandler();
        applyTheme(*application, QStringLiteral("Dark"));
        after(StartupStep::ApplicationReady, nullptr);

        QSettings settings(QStringLiteral("Kelvane"), QStringLiteral("Kelvane"));
        loadLanguage(currentTranslations(),
                     settings.value(QStringLiteral("Settings/Language"), QStringLiteral("en")).toString());
        after(StartupStep::LanguageLoaded, nullptr);

        // This run is under way until it ends normally, and writes its own
        // safety copy: no run writes over another's, nor over what a run
        // that ended otherwise left, which is kept. Made before the window,
        // the marker goes after it, and so after its autosave writer.
        const QString dataFolder = AutosaveFiles::folder();
        RunMarker runMarker(dataFolder, AutosaveFiles::sharedName());
        AutosaveFiles::setRunCopy(runMarker.copy());
        // The marker lists this run's temporary files elsewhere while they
        // exist (not once the run ends normally: they go with it).
        RunTemporaries::recordIn([&runMarker](const QStringList &paths) { runMarker.record(paths); });
        const auto unrecorded = qScopeGuard([] { RunTemporaries::recordIn({}); });
        const QString kept = keepCopiesOfEndedRuns(runMarker, dataFolder);

        consoleLine("[Main] creating MainWindow...");
        MainWindow window;
        // Quitting starts when the user asks: every read of a medium ends
        // now, and the rest of quitting, the event loop's end included, gets
        // its deadline from this moment, whatever any reader is doing.
        bool closed = false;
        QObject::connect(&window, &MainWindow::closingForGood, &window, [&closed] {
            closed = true;
            ff::Interrupt::cancelEveryRead();
            ExitDeadline::arm(0);
            QCoreApplication::quit();
        });
        after(StartupStep::WindowBuilt, &window);

        const QStringList arguments = QCoreApplication::arguments();
        const bool projectGiven = arguments.size() > 1;
        if (projectGiven)
            consoleLine("[Main] Attempting to open project from command line: " + arguments.at(1).toStdString());

        consoleLine("[Main] Showing Window...");
        window.show();
        // Read with the window up and answering: a project file on a share
        // that does not answer is given up with a message, and meanwhile the
        // window can be closed (which ends the run here, before the loop).
        if (projectGiven)
            window.loadProjectFile(arguments.at(1));
        if (!kept.isEmpty() && !closed)
            window.offerKeptAutosave(kept);
        after(StartupStep::WindowShown, &window);

        consoleLine("[Main] Executing Event Loop...");
        const int code = closed ? 0 : QApplication::exec();
        RunTemporaries::recordIn({});
        runMarker.endNormally();
        // Quitting (already under way when the window closed): every read of
        // a medium ends, so that no thread the window's teardown joins waits
        // for a medium that does not answer, and the teardown has a deadline
        // for what no cancel reaches.
        ff::Interrupt::cancelEveryRead();
        ExitDeadline::arm(code);
        return code;
    } catch (const std::exception &error) {
        consoleError(std::string("[Main] Critical Error: ") + error.what());
        reportFailure(application, argc, argv,
                      QStringLiteral("A critical error occurred:\n") + QString::fromUtf8(error.what()));
    } catch (...) {
        consoleError("[Main] Unknown Error during startup");
        reportFailure(application, argc, argv, QStringLiteral("An unknown error occurred during startup."));
    }
    return -1;
}
