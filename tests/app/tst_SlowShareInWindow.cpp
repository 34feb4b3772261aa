// A share that answers, but slowly, through the real main window: each read
// and write of a file's contents on it takes most of a second (the
// stalled-share file system, made slow and writable). The window goes on
// while it waits for a project file or an import's probes, and what the user
// does meanwhile stands: an edit made while the project is saved (Save, Save
// As) keeps the window unsaved, and the file holds the project as it was when
// the save began; a save given up for a slow answer never replaces the file; an edit made while a project file is read is asked about
// before the Open replaces it; New, Open and a second Save wait for the file
// and say why; an import lands only on the project and timeline it was made
// for (a second import waits and says why, an edit of the timeline leaves
// the dropped files unplaced, a New drops the import), each with a word.

#include "app/MainWindow.h"
#include "app/ProjectFile.h"
#include "model/TimelineModel.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/StalledShare.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <chrono>
#include <functional>

using namespace ProjectTestSupport;
using namespace std::chrono_literals;

namespace {

#define SHARE_OR_SKIP(share)                                                                                           \
    if (!(share).isUp())                                                                                               \
    QSKIP(qPrintable(QStringLiteral("no stalled share: ") + (share).whyNot()))

// How late the slow share answers each read and write of contents.
constexpr auto slowness = 700ms;
constexpr int clipCount = 6;

// One local medium and `clipCount` clips of it, one after another.
void fillSixClips(TimelineModel &model)
{
    const int media = model.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    std::vector<Clip> clips;
    for (int i = 0; i < clipCount; ++i)
        clips.push_back(plainClip(i + 1, media, 0, 0, 4.0 * i, 4.0));
    model.addClips(clips);
}

// The window shown, its background work recorded rather than run, and six
// clips on its timeline; false when it could not be shown.
bool showWithSixClips(MainWindow &window)
{
    RecordingJobs::installIn(window);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    fillSixClips(window.model);
    return true;
}

// The number of clips the project file at `path` holds; -1 when unreadable.
int clipsInFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? int(document.object().value(QStringLiteral("clips")).toArray().size()) : -1;
}

// Runs `act` once, the first time a call is held on the share while the
// window's events go on: the user acting while the window waits for the file.
class WhileHeld
{
public:
    WhileHeld(StalledShare &share, std::function<void()> act)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, &share, act = std::move(act)] {
            if (share.heldCalls() == 0)
                return;
            m_timer.stop();
            act();
            done = true;
        });
        m_timer.start(5);
    }
    bool done = false;

private:
    QTimer m_timer;
};

// Select All and Delete, as the user chooses them.
void deleteEverything(MainWindow &window)
{
    window.actions.value(QStringLiteral("Select All"))->trigger();
    window.actions.value(QStringLiteral("Delete"))->trigger();
}

bool asked(const DialogScript &dialogs, const QString &title)
{
    for (const Dialogs::Request &request : dialogs.asked) {
        if (request.title == title)
            return true;
    }
    return false;
}

} // namespace

class tst_SlowShareInWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void editDuringSaveStaysUnsaved_data();
    void editDuringSaveStaysUnsaved();
    void saveGivenUpLeavesTheFile();
    void editDuringOpenIsAskedAbout_data();
    void editDuringOpenIsAskedAbout();
    void importLandsWhereItWasMade_data();
    void importLandsWhereItWasMade();

private:
    WindowTestSupport::IsolatedSettings settings;
};

void tst_SlowShareInWindow::editDuringSaveStaysUnsaved_data()
{
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<QString>("during"); // what the user does while the file is written
    QTest::newRow("Save, Delete meanwhile") << false << "delete";
    QTest::newRow("Save As, Delete meanwhile") << true << "delete";
    QTest::newRow("Save, New meanwhile") << false << "new";
    QTest::newRow("Save, Open meanwhile") << false << "open";
    QTest::newRow("Save, Save meanwhile") << false << "save";
    QTest::newRow("Save, Exit and Save meanwhile") << false << "exit";
}

// An edit made while the project is written is not marked saved: the file
// holds the project as it was when the save began and the window stays
// unsaved until the next save, which writes the edit. New, Open and Save
// meanwhile (Save also as the answer to Exit's question) do not run and say
// why; the save then marks its copy saved.
void tst_SlowShareInWindow::editDuringSaveStaysUnsaved()
{
    QFETCH(bool, saveAs);
    QFETCH(QString, during);
    QTemporaryDir source;
    StalledShare share(source.path(), StalledShare::Access::Writable);
    SHARE_OR_SKIP(share);
    const QString path = share.path(QStringLiteral("a.kvproj"));

    DialogScript dialogs;
    MainWindow window;
    QVERIFY(showWithSixClips(window));
    window.markModifiedOutsideStack();
    if (saveAs)
        dialogs.answerFile(path);
    else
        window.currentProjectPath = path;
    if (during == QLatin1String("exit"))
        dialogs.answerButton(QMessageBox::Save); // to the question about unsaved changes
    QVERIFY(window.isUnsaved());

    share.slow(slowness);
    ShareRescue rescue(share, 20s);
    bool opened = false;
    WhileHeld meanwhile(share, [&] {
        if (during == QLatin1String("delete"))
            deleteEverything(window);
        else if (during == QLatin1String("new"))
            window.onNewProject();
        else if (during == QLatin1String("open"))
            opened = window.loadProjectFile(share.path(QStringLiteral("other.kvproj")));
        else if (during == QLatin1String("exit"))
            window.close();
        else
            window.saveProject();
    });
    if (saveAs)
        window.saveProjectAs();
    else
        window.saveProject();
    rescue.end();
    share.release();
    QVERIFY2(meanwhile.done, "nothing was held on the share while the project was written");

    QVERIFY(!opened);
    QCOMPARE(window.currentProjectPath, path);
    QCOMPARE(clipsInFile(path), clipCount);
    if (during == QLatin1String("delete")) {
        QVERIFY(window.model.clips.empty());
        QVERIFY(window.isUnsaved());
        QVERIFY2(window.windowTitle().endsWith(QLatin1Char('*')), qPrintable(window.windowTitle()));
        QVERIFY2(window.statusBar()->currentMessage().contains(QStringLiteral("not saved yet")),
                 qPrintable(window.statusBar()->currentMessage()));
        // The next save writes the edit, and marks it saved.
        window.saveProject();
        QCOMPARE(clipsInFile(path), 0);
        QVERIFY(!window.isUnsaved());
        return;
    }
    // The command did not run: nothing was asked, and the saved project is
    // the one in the window.
    QVERIFY2(window.statusBar()->currentMessage().contains(QStringLiteral("cannot run now")),
             qPrintable(window.statusBar()->currentMessage()));
    QCOMPARE(asked(dialogs, QStringLiteral("Unsaved Changes")), during == QLatin1String("exit"));
    QVERIFY(window.isVisible());
    QCOMPARE(window.model.clips.size(), std::size_t(clipCount));
    QVERIFY(!window.isUnsaved());
}

// A save whose file answers too slowly is given up with a message, and the
// write, which goes on in the kernel, never takes the old file's place: the
// file holds the project as last saved, and the window stays unsaved.
void tst_SlowShareInWindow::saveGivenUpLeavesTheFile()
{
    QTemporaryDir source;
    StalledShare share(source.path(), StalledShare::Access::Writable);
    SHARE_OR_SKIP(share);
    const QString path = share.path(QStringLiteral("a.kvproj"));

    DialogScript dialogs;
    MainWindow window;
    QVERIFY(showWithSixClips(window));
    window.currentProjectPath = path;
    window.saveProject();
    QCOMPARE(clipsInFile(path), clipCount);
    deleteEverything(window);
    QVERIFY(window.isUnsaved());

    window.projectFileAnswerLimit = 300ms;
    share.slow(1500ms);
    ShareRescue rescue(share, 20s);
    window.saveProject();
    rescue.end();
    QVERIFY(!dialogs.asked.empty());
    QVERIFY2(dialogs.asked.back().text.contains(QStringLiteral("does not answer")),
             qPrintable(dialogs.asked.back().text));
    QVERIFY(window.isUnsaved());
    // The write given up ends once the share answers it: then the folder
    // holds the project file alone, as it was.
    QTRY_VERIFY_WITH_TIMEOUT(share.heldCalls() == 0
                                 && QDir(source.path()).entryList(QDir::Files | QDir::Hidden)
                                        == QStringList{QStringLiteral("a.kvproj")},
                             20000);
    share.release();
    QCOMPARE(clipsInFile(path), clipCount);
}

void tst_SlowShareInWindow::editDuringOpenIsAskedAbout_data()
{
    QTest::addColumn<int>("answer"); // to the question about the edit
    QTest::newRow("kept") << int(QMessageBox::Cancel);
    QTest::newRow("discarded") << int(QMessageBox::Discard);
}

// An edit made while a project file is read is asked about before the Open
// replaces the project: kept, the Open does not go on; discarded, it does.
void tst_SlowShareInWindow::editDuringOpenIsAskedAbout()
{
    QFETCH(int, answer);
    QTemporaryDir source;
    TimelineModel other;
    fillSixClips(other);
    other.clips.resize(2);
    QVERIFY(ProjectFile::write(other, QDir(source.path()).filePath(QStringLiteral("other.kvproj"))));
    StalledShare share(source.path(), StalledShare::Access::Writable);
    SHARE_OR_SKIP(share);
    QTemporaryDir local;
    const QString here = local.filePath(QStringLiteral("here.kvproj"));

    DialogScript dialogs;
    MainWindow window;
    QVERIFY(showWithSixClips(window));
    window.currentProjectPath = here;
    window.saveProject();
    QVERIFY(!window.isUnsaved());

    dialogs.answerButton(QMessageBox::StandardButton(answer));
    share.slow(slowness);
    ShareRescue rescue(share, 20s);
    WhileHeld meanwhile(share, [&] { deleteEverything(window); });
    const bool opened = window.loadProjectFile(share.path(QStringLiteral("other.kvproj")));
    rescue.end();
    share.release();
    QVERIFY2(meanwhile.done, "nothing was held on the share while the project was read");

    QVERIFY(asked(dialogs, QStringLiteral("Unsaved Changes")));
    if (answer == QMessageBox::Cancel) {
        QVERIFY(!opened);
        QCOMPARE(window.currentProjectPath, here);
        QVERIFY(window.model.clips.empty());
        QVERIFY(window.isUnsaved());
        window.onUndo();
        QCOMPARE(window.model.clips.size(), std::size_t(clipCount));
    } else {
        QVERIFY(opened);
        QCOMPARE(window.currentProjectPath, share.path(QStringLiteral("other.kvproj")));
        QCOMPARE(window.model.clips.size(), std::size_t(2));
        QVERIFY(!window.isUnsaved());
    }
}

void tst_SlowShareInWindow::importLandsWhereItWasMade_data()
{
    QTest::addColumn<QString>("during"); // what the user does while the files are probed
    QTest::addColumn<QString>("said");   // in the status bar afterwards
    QTest::newRow("Delete") << "delete" << "were not placed";
    QTest::newRow("second import") << "import" << "cannot run now";
    QTest::newRow("New") << "new" << "import was dropped";
}

// Files dropped on the timeline from the slow share, while the window goes
// on: an edit of the timeline meanwhile leaves them in the bin unplaced, a
// second import waits, a New drops the import; each is said.
void tst_SlowShareInWindow::importLandsWhereItWasMade()
{
    QFETCH(QString, during);
    QFETCH(QString, said);
    QTemporaryDir source;
    for (const QString &name : {QStringLiteral("counter_h264_aac.mp4"), QStringLiteral("sawtooth_48k_stereo.wav")})
        QVERIFY(QFile::copy(FixtureMedia::path(name), QDir(source.path()).filePath(name)));
    StalledShare share(source.path());
    SHARE_OR_SKIP(share);

    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::Discard); // New's question about the clips
    MainWindow window;
    QVERIFY(showWithSixClips(window));

    share.slow(slowness);
    ShareRescue rescue(share, 20s);
    QList<int> secondImport;
    WhileHeld meanwhile(share, [&] {
        if (during == QLatin1String("delete"))
            deleteEverything(window);
        else if (during == QLatin1String("import"))
            secondImport = window.importFiles({share.path(QStringLiteral("sawtooth_48k_stereo.wav"))});
        else
            window.onNewProject();
    });
    const QString dropped = share.path(QStringLiteral("counter_h264_aac.mp4"));
    window.onExternalFilesDroppedOnTimeline({dropped}, 30.0, 0, 0);
    rescue.end();
    share.release();
    QVERIFY2(meanwhile.done, "nothing was held on the share while the files were probed");
    const QString shown = window.statusBar()->currentMessage();

    const auto placedFromShare = [&window, &dropped] {
        int placed = 0;
        for (const Clip &clip : window.model.clips) {
            const MediaItem *item = window.model.mediaById(clip.mediaId);
            placed += int(item && item->path == dropped);
        }
        return placed;
    };
    if (during == QLatin1String("new")) {
        QVERIFY(window.model.media.empty());
        QVERIFY(window.model.clips.empty());
        QVERIFY2(shown.contains(said), qPrintable(shown));
        return;
    }
    // The dropped file is in the bin, and nothing else from the share.
    QVERIFY(secondImport.isEmpty());
    QCOMPARE(window.model.media.size(), std::size_t(2));
    QCOMPARE(window.model.media.rbegin()->second.path, dropped);
    if (during == QLatin1String("delete")) {
        QVERIFY(window.model.clips.empty()); // the user's Delete, and nothing placed after it
    } else {
        QCOMPARE(placedFromShare(), 2); // its picture and its sound
        QCOMPARE(window.model.clips.size(), std::size_t(clipCount + 2));
    }
    QVERIFY2(shown.contains(said), qPrintable(shown));
}

QTEST_MAIN(tst_SlowShareInWindow)
#include "tst_SlowShareInWindow.moc"
