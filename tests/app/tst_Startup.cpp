// Start-up as the program runs it, in a child process (the probe runs
// runKelvane and reports what it built): the console lines, the window, the
// theme, the icon, the language, the project argument, how numbers read
// under other locales, and the failures.

#include "tests/app/ProbeRun.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// SHELL_PROBE has to expand to a string literal, as QStringLiteral accepts nothing else.
const QString probe = QStringLiteral(SHELL_PROBE);

// Builds the child's command line: the mode word, then the fault to inject, then whatever the
// program itself is to receive. For example, "none" with {"/projects/film.kvproj"} gives startup,
// none, /projects/film.kvproj. The fault must be present even when nothing is to fail, or the
// project path would take its place.
QStringList arguments(const QString &fault, const QStringList &rest = {})
{
    return QStringList{QStringLiteral("startup"), fault} + rest;
}

// Puts the language into the settings file under the scratch folder, so call it before runProbe
// and with the same scratch folder. It returns void because a failing QVERIFY leaves through a
// bare return; that ends this helper only, with the failure recorded for the running test.
void setLanguage(const QTemporaryDir &scratch, const QByteArray &code)
{
    // QFile creates a file but not its folders, so the path has to exist before the open.
    QDir().mkpath(scratch.filePath(QStringLiteral("config/Kelvane")));
    QFile settings(scratch.filePath(QStringLiteral("config/Kelvane/Kelvane.conf")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // The text reaches the disk when `settings` is destroyed at the end of the helper, before the
    // caller starts the child.
    settings.write("[Settings]\nLanguage=" + code + "\n");
}

} // namespace

// Each test function, and each data row, starts its own child with a fresh scratch folder, so
// settings written for one run do not reach the next.
class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void normalStart()
    {
        QTemporaryDir scratch;
        // The last argument is the child's working folder; the icon check below depends on it.
        const ProbeRun run = runProbe(probe, arguments(QStringLiteral("none")), scratch, {},
                                      QStringLiteral(KELVANE_BIN_DIR));

        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        // The whole list is compared, so a missing, extra or reordered line fails.
        QCOMPARE(run.mainLines(), QStringList({"[Main] Starting Kelvane...", "[Main] Initializing QApplication...",
                                               "[Main] creating MainWindow...", "[Main] Showing Window...",
                                               "[Main] Executing Event Loop..."}));
        // Only the program's own lines are barred from standard error; other output there is
        // tolerated.
        QVERIFY(run.err.filter(QStringLiteral("[Main]")).isEmpty());
        QCOMPARE(run.reported(QStringLiteral("title")), QStringLiteral("Kelvane - Untitled Project"));
        QCOMPARE(run.reported(QStringLiteral("size")), QStringLiteral("1400x900"));
        QCOMPARE(run.reported(QStringLiteral("style")), QStringLiteral("fusion"));
        QCOMPARE(run.reported(QStringLiteral("icon")), QStringLiteral("set")); // icon.ico of the program's folder
        QCOMPARE(run.reported(QStringLiteral("File")), QStringLiteral("File"));
        // The crash capture made the log's folder; the built-in languages were written.
        QVERIFY(QFileInfo(scratch.filePath(QStringLiteral("data/Kelvane"))).isDir());
        // The language files lie beside the probe, not in the scratch folder, so they outlast the
        // run.
        QVERIFY(QFile::exists(QStringLiteral(SHELL_PROBE_DIR "/locales/en.json")));
        QVERIFY(QFile::exists(QStringLiteral(SHELL_PROBE_DIR "/locales/ka.json")));
    }

    // Numbers read as the time code writes them, whatever the system's
    // locale: in the inspector's fields and in Qt's own widgets alike.
    void numbersReadTheSameEverywhere_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("Egypt: Arabic-Indic digits") << "ar_EG.UTF-8";
        QTest::newRow("Germany: a comma") << "de_DE.UTF-8";
    }
    void numbersReadTheSameEverywhere()
    {
        QFETCH(QString, locale);
        QTemporaryDir scratch;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("LANG"), locale);
        // LC_ALL overrides LANG and the single LC_ variables, so a value inherited from the
        // machine cannot decide the outcome.
        environment.insert(QStringLiteral("LC_ALL"), locale);
        const ProbeRun run = runProbe(probe, arguments(QStringLiteral("none")), scratch, environment);
        QCOMPARE(run.exitCode, 0);
        // Under the German locale's own rules this would read with a comma, as 100,00.
        QCOMPARE(run.reported(QStringLiteral("opacity")), QStringLiteral("100.00%"));
        QCOMPARE(run.reported(QStringLiteral("progress")), QStringLiteral("50%"));
    }

    // The icon is opened by its bare name from the working folder only.
    void iconComesFromTheWorkingFolder()
    {
        QTemporaryDir scratch;
        // The new scratch folder holds no icon.ico, which makes this the counterpart of the icon
        // check in normalStart.
        const ProbeRun run = runProbe(probe, arguments(QStringLiteral("none")), scratch, {}, scratch.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.reported(QStringLiteral("icon")), QStringLiteral("none"));
    }

    void firstArgumentIsTheProject_data()
    {
        QTest::addColumn<QStringList>("rest");
        QTest::addColumn<QString>("project");
        QTest::newRow("one path") << QStringList{"/projects/film.kvproj"} << "/projects/film.kvproj";
        QTest::newRow("second argument ignored") << QStringList{"/projects/film.kvproj", "/other.kvproj"}
                                                 << "/projects/film.kvproj";
        // Text that looks like an option is still taken as the project path.
        QTest::newRow("--show-crash alone") << QStringList{"--show-crash"} << "--show-crash";
        QTest::newRow("non-ASCII path") << QStringList{"/პროექტები/ფილმი.kvproj"} << "/პროექტები/ფილმი.kvproj";
    }
    void firstArgumentIsTheProject()
    {
        QFETCH(QStringList, rest);
        QFETCH(QString, project);
        QTemporaryDir scratch;
        const ProbeRun run = runProbe(probe, arguments(QStringLiteral("none"), rest), scratch);
        QCOMPARE(run.exitCode, 0);
        // Announced after the window is built and before it is shown.
        QCOMPARE(run.mainLines().mid(2, 3),
                 QStringList({"[Main] creating MainWindow...",
                              "[Main] Attempting to open project from command line: " + project,
                              "[Main] Showing Window..."}));
    }

    void languageFromTheSettings_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("file");
        QTest::newRow("Georgian") << QByteArray("ka") << "ფაილი";
        QTest::newRow("English") << QByteArray("en") << "File";
        // A code without a language file falls back to the English text.
        QTest::newRow("no file for the code") << QByteArray("xx") << "File";
    }
    void languageFromTheSettings()
    {
        QFETCH(QByteArray, code);
        QFETCH(QString, file);
        QTemporaryDir scratch;
        setLanguage(scratch, code);
        const ProbeRun run = runProbe(probe, arguments(QStringLiteral("none")), scratch);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.reported(QStringLiteral("File")), file);
    }

    // An exception out of start-up or the event loop: a line on standard
    // error, the "Kelvane Crash" box, exit status -1.
    void exceptionsAreReported_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("errorLine");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("lastMainLine");
        // The doubled backslash makes the expected text hold a backslash and an n, not a line
        // break: that is how the report spells a break inside a message. The last column tells how
        // far start-up got before the exception.
        QTest::newRow("std::exception while building the window")
            << "std" << "[Main] Critical Error: injected failure" << "A critical error occurred:\\ninjected failure"
            << "[Main] creating MainWindow...";
        QTest::newRow("other exception while loading the language")
            << "other" << "[Main] Unknown Error during startup" << "An unknown error occurred during startup."
            << "[Main] Initializing QApplication...";
        QTest::newRow("std::exception in the event loop")
            << "loop" << "[Main] Critical Error: failure in the event loop"
            << "A critical error occurred:\\nfailure in the event loop" << "[Main] Executing Event Loop...";
    }
    void exceptionsAreReported()
    {
        QFETCH(QString, fault);
        QFETCH(QString, errorLine);
        QFETCH(QString, message);
        QFETCH(QString, lastMainLine);
        QTemporaryDir scratch;
        const ProbeRun run = runProbe(probe, arguments(fault), scratch);

        // An exception that nobody caught would abort the process and show as a crash exit here.
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        // The system keeps only the low eight bits of an exit status, so -1 arrives as 255.
        QCOMPARE(run.exitCode, 255);
        QVERIFY2(run.err.contains(errorLine), qPrintable(run.err.join(QLatin1Char('\n'))));
        QCOMPARE(run.mainLines().last(), lastMainLine);
        // Comparing the full list also proves that exactly one box was shown; its fields are kind,
        // title, text and buttons.
        QCOMPARE(run.reportedAll(QStringLiteral("dialog")),
                 QStringList{QStringLiteral("critical|Kelvane Crash|") + message + QStringLiteral("|Ok")});
    }
};

// The windows live in the child process, so the test itself needs only a core application and no
// display.
QTEST_GUILESS_MAIN(StartupTest)
#include "tst_Startup.moc"
