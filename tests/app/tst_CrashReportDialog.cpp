// The crash report window in this process, and the crash report mode as the
// program runs it (a child process).

#include "app/shell/CrashReportDialog.h"
#include "tests/app/ProbeRun.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

namespace {

// Two records one after the other, each opened by an empty line. Tests compare the whole string
// with what the window, the clipboard and the child process give back, so a lost record, a trimmed
// line break or a changed order shows up.
const QString twoRecords = QStringLiteral("\n=== KELVANE CRASH DETECTED ===\nReason: SIGABRT (Abort)\n"
                                          "\n=== KELVANE CRASH DETECTED ===\nReason: SIGFPE (Floating Point Exception)\n");

// Returns the full path of the new file, or an empty string if it cannot be opened for writing.
// The QFile closes and flushes when the function returns, so the content is on disk before the
// caller passes the path on.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(content);
    return file.fileName();
}

// Finds a button by the beginning of its text, so a test can ask for the leading symbol alone and
// still check the full label itself. The first match among the children wins, and null comes back
// when there is none.
QPushButton *buttonStartingWith(QWidget &window, const QString &start)
{
    for (auto *button : window.findChildren<QPushButton *>())
        if (button->text().startsWith(start))
            return button;
    return nullptr;
}

} // namespace

// Receives the pages the program asks the desktop to open.
class OpenedPages : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> pages;
    // QDesktopServices calls this by the name given as a string to setUrlHandler, so it has to
    // stay invokable, keep its name and take a single QUrl. The compiler would not notice a
    // mismatch.
    Q_INVOKABLE void open(const QUrl &url) { pages << url; }
};

class CrashReportDialogTest : public QObject
{
    Q_OBJECT

    OpenedPages opened;

private slots:
    void initTestCase()
    {
        // Points the QStandardPaths locations at test folders instead of the user's own.
        QStandardPaths::setTestModeEnabled(true);
        // From here on https pages land in the list of opened pages and no browser starts. Other
        // schemes are not caught.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
    }
    // Runs before each test function and each data row. Without it the report site stored by one
    // row would still be set for the next test, and pages opened earlier would be counted again.
    void init()
    {
        QSettings(QStringLiteral("Kelvane"), QStringLiteral("Kelvane")).clear();
        opened.pages.clear();
    }
    // Qt keeps only a pointer to the handler object, so the handler is taken out while that object
    // still exists.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void showsTheWindowAndTheLog()
    {
        QTemporaryDir dir;
        CrashReportDialog dialog(writeFile(dir, QStringLiteral("kelvane_crash.log"), twoRecords.toUtf8()));
        dialog.show();
        // The geometry checks further down need a window that has been laid out, so the test waits
        // until it is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QCOMPARE(dialog.windowTitle(), QStringLiteral("Kelvane - Unexpected Error"));
        QCOMPARE(dialog.minimumSize(), QSize(600, 400));
        QVERIFY(!dialog.isModal());
        const auto labels = dialog.findChildren<QLabel *>();
        // The children come back in the order they were added, which is why index 0 is the heading
        // and index 1 the explanation.
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels[0]->text(), QStringLiteral("<b>We apologize, but Kelvane has closed unexpectedly.</b>"));
        QCOMPARE(labels[0]->textFormat(), Qt::RichText);
        QCOMPARE(labels[0]->styleSheet(), QStringLiteral("font-size: 16px; color: #ff5555;"));
        QCOMPARE(labels[1]->text(), QStringLiteral("A critical error occurred in the media engine. To help us fix "
                                                   "this, please copy the log below and open an issue on our tracker."));
        QVERIFY(labels[1]->wordWrap());

        auto *log = dialog.findChild<QPlainTextEdit *>();
        QVERIFY(log->isReadOnly());
        QCOMPARE(log->toPlainText(), twoRecords); // both records, the older first
        QCOMPARE(log->styleSheet(), QStringLiteral("font-family: Consolas, monospace; background: #111; color: #aaa;"));

        // Copy on the left, then a stretch, Restart and Close on the right.
        const auto buttons = dialog.findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 3);
        QPushButton *copy = buttonStartingWith(dialog, QStringLiteral("📋"));
        QPushButton *restart = buttonStartingWith(dialog, QStringLiteral("🔄"));
        QPushButton *close = buttonStartingWith(dialog, QStringLiteral("Close"));
        QCOMPARE(copy->text(), QStringLiteral("📋 Copy Log && Open Issue Tracker")); // drawn with one "&"
        QCOMPARE(copy->styleSheet(),
                 QStringLiteral("background-color: #2a82da; font-weight: bold; color: white; padding: 6px;"));
        QCOMPARE(restart->text(), QStringLiteral("🔄 Restart Kelvane"));
        QCOMPARE(restart->styleSheet(),
                 QStringLiteral("background-color: #333; font-weight: bold; color: white; padding: 6px;"));
        QCOMPARE(close->text(), QStringLiteral("Close"));
        // The gap has to be wider than ordinary spacing to prove the stretch: if Copy ends at x =
        // 250, Restart must begin beyond 270.
        QVERIFY(copy->geometry().right() < restart->geometry().left() - 20);
        QVERIFY(restart->geometry().right() < close->geometry().left());
        QVERIFY(log->geometry().bottom() < copy->geometry().top());
    }

    // Two ways for the read to fail: nothing at the path, and something that exists there but
    // cannot be opened as a file. The second row shows that an existence check alone would not be
    // enough.
    void missingLogIsSaid_data()
    {
        QTest::addColumn<bool>("folderInPlace");
        QTest::newRow("no file") << false;
        QTest::newRow("a folder in its place") << true;
    }
    void missingLogIsSaid()
    {
        QFETCH(bool, folderInPlace);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kelvane_crash.log"));
        if (folderInPlace)
            QVERIFY(QDir().mkpath(path));
        CrashReportDialog dialog(path);
        QCOMPARE(dialog.findChild<QPlainTextEdit *>()->toPlainText(), QStringLiteral("Could not load crash log."));
    }

    void copyPutsTheLogOnTheClipboardAndOpensTheReportPage_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QUrl>("page");
        // An empty site means that the setting is not written at all, so the built-in page is
        // expected.
        QTest::newRow("default site") << QString() << QUrl(QStringLiteral("https://kelvane.app/report"));
        // The configured site ends in a slash and the expected page has just one before "report",
        // so joining the two must not double it.
        QTest::newRow("site from the settings")
            << "https://issues.example.org/kelvane/" << QUrl(QStringLiteral("https://issues.example.org/kelvane/report"));
    }
    void copyPutsTheLogOnTheClipboardAndOpensTheReportPage()
    {
        QFETCH(QString, site);
        QFETCH(QUrl, page);
        // Written before the dialog is built, so it counts whether the dialog reads the setting on
        // construction or on the click.
        if (!site.isEmpty())
            QSettings(QStringLiteral("Kelvane"), QStringLiteral("Kelvane")).setValue("Settings/ReportSite", site);
        QTemporaryDir dir;
        CrashReportDialog dialog(writeFile(dir, QStringLiteral("kelvane_crash.log"), twoRecords.toUtf8()));
        dialog.show();
        // Both rows copy the same text, so without this the second row could pass on what the
        // first one left behind.
        QApplication::clipboard()->clear();

        buttonStartingWith(dialog, QStringLiteral("📋"))->click();

        QCOMPARE(QApplication::clipboard()->text(), twoRecords);
        // The click runs its handlers before it returns, so no waiting is needed. The list must
        // hold exactly one page, so opening it twice fails too.
        QCOMPARE(opened.pages, QList<QUrl>{page});
        QVERIFY(dialog.isVisible());
    }

    // The restarted program: no arguments, the current working folder.
    void restartStartsTheProgramAndCloses()
    {
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("started"));
        // The script writes its working folder and its argument count to a ".part" file and then
        // renames it. The record therefore appears only once it is complete, and the wait below
        // cannot catch it half written.
        const QString standIn = writeFile(dir, QStringLiteral("stand-in"),
                                          "#!/bin/sh\n{ pwd -P; echo \"$#\"; } > \"" + record.toUtf8() + ".part\"\n"
                                          "mv \"" + record.toUtf8() + ".part\" \"" + record.toUtf8() + "\"\n");
        // A freshly written file is not executable, and the restart could not run it.
        QVERIFY(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        CrashReportDialog dialog(dir.filePath(QStringLiteral("kelvane_crash.log")));
        dialog.setRestartProgram(standIn);
        dialog.show();

        buttonStartingWith(dialog, QStringLiteral("🔄"))->click();

        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The script runs in a process of its own, which may still be starting when the dialog has
        // already closed.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
        QFile started(record);
        QVERIFY(started.open(QIODevice::ReadOnly));
        // Both sides have symbolic links resolved, by canonicalPath here and by "pwd -P" in the
        // script, so a linked folder compares equal. The "0" is the argument count.
        QCOMPARE(QString::fromLocal8Bit(started.readAll()),
                 QDir::current().canonicalPath() + QStringLiteral("\n0\n"));
    }

    void closeOnlyCloses()
    {
        QTemporaryDir dir;
        CrashReportDialog dialog(dir.filePath(QStringLiteral("kelvane_crash.log")));
        // Nothing exists at this path, so even a mistaken restart could not launch a real program
        // from the test.
        dialog.setRestartProgram(dir.filePath(QStringLiteral("must-not-start")));
        dialog.show();
        // A known text shows whether Close touches the clipboard, which an empty clipboard would
        // not.
        QApplication::clipboard()->setText(QStringLiteral("untouched"));

        buttonStartingWith(dialog, QStringLiteral("Close"))->click();

        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
        QVERIFY(opened.pages.isEmpty());
    }

    // Only "--show-crash" followed by a path, as the first argument, is the mode.
    void otherCommandLinesAreNotTheMode_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::newRow("no argument") << QStringList{"kelvane"};
        QTest::newRow("a project") << QStringList{"kelvane", "project.kvproj"};
        QTest::newRow("--show-crash alone") << QStringList{"kelvane", "--show-crash"};
        // Complete except for the capital letters, so this row fails if the option is compared
        // without regard to case.
        QTest::newRow("other case") << QStringList{"kelvane", "--Show-Crash", "crash.log"};
        QTest::newRow("second argument") << QStringList{"kelvane", "project.kvproj", "--show-crash"};
    }
    void otherCommandLinesAreNotTheMode()
    {
        QFETCH(QStringList, words);
        // These arrays own the characters that argv points into, so they have to live until the
        // call has returned.
        std::vector<QByteArray> bytes;
        for (const QString &word : words)
            bytes.push_back(word.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &word : bytes)
            argv.push_back(word.data());
        // Ends the array with a null as main() gets it. The count leaves it out: three words give
        // four pointers and a count of 3.
        argv.push_back(nullptr);
        QVERIFY(!runCrashReportMode(int(words.size()), argv.data()));
    }

    // The program started with "--show-crash LOG": the crash window alone, in
    // the theme, never the main window; 0 once it is closed.
    void crashReportModeShowsOnlyTheCrashWindow()
    {
        QTemporaryDir scratch;
        const QString log = writeFile(scratch, QStringLiteral("kelvane_crash.log"), twoRecords.toUtf8());
        const ProbeRun run = runProbe(QStringLiteral(SHELL_PROBE),
                                      {QStringLiteral("startup"), QStringLiteral("none"), QStringLiteral("--show-crash"), log},
                                      scratch);
        // Checked first because the exit code means nothing if the process crashed.
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.mainLines(), QStringList{QStringLiteral("[Main] Starting Kelvane...")});
        // The full list is compared, so a main window opened beside the crash window would fail
        // here.
        QCOMPARE(run.reportedAll(QStringLiteral("window")), QStringList{QStringLiteral("CrashReportDialog")});
        QCOMPARE(run.reported(QStringLiteral("title")), QStringLiteral("Kelvane - Unexpected Error"));
        QCOMPARE(run.reported(QStringLiteral("style")), QStringLiteral("fusion"));
        // The expected text has each line break turned into a backslash and an "n", the form in
        // which the log is reported on a single line.
        QCOMPARE(run.reported(QStringLiteral("log")), QString(twoRecords).replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        QVERIFY(!QFile::exists(scratch.filePath(QStringLiteral("data/Kelvane"))));
    }
};

QTEST_MAIN(CrashReportDialogTest)
#include "tst_CrashReportDialog.moc"
