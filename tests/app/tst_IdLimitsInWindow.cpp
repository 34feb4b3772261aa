// A project whose id counters stand at the top, worked through the real main
// window: every road that makes new clips, links or media does nothing, says
// so on the status bar, and leaves a project that saves and reads back equal.

#include "app/dialogs/LyricsImportDialog.h"
#include "app/shell/Localization.h"
#include "app/MainWindow.h"
#include "app/dialogs/TextEditorDialog.h"
#include "app/TextMedia.h"
#include "inspector/EffectControlsWidget.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/app/TimelineDrops.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "timeline/DropPayload.h"
#include "timeline/TextPresetFile.h"
#include "timeline/TimelineWidget.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QJsonDocument>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUndoStack>

#include <algorithm>
#include <functional>

using namespace ProjectTestSupport;

namespace {

// A counter holds the next id to hand out, so one that stands at this value has nothing left and
// the highest id in use is last - 1.
constexpr int last = TimelineModel::maxIdCounter;



// The flags are written straight into the model, which bypasses the timeline's own selection
// handling, so the window has to be told by hand afterwards. Clips whose id is not listed lose
// their selection.
void selectOnly(MainWindow &window, std::initializer_list<int> ids)
{
    for (Clip &c : window.model.clips)
        c.selected = std::find(ids.begin(), ids.end(), c.id) != ids.end();
    window.onTimelineSelectionChanged();
}

// A file that cannot be opened, or that holds no JSON object, comes back as an empty object; the
// comparison with a saved project then fails instead of the read.
QJsonObject readProject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class tst_IdLimitsInWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row too, so no row starts from settings an earlier window left behind.
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void actionsAtTheLimitDoNothing_data();
    void actionsAtTheLimitDoNothing();
    void aDropTakesTheLastIds();

private:
    // Writes and opens a project whose media ids reach the top, and its clip
    // and link ids but for `room` of each: a linked video and audio pair of
    // one file (clips 1 and 2) and a text clip after it.
    bool openProjectAtTheLimit(MainWindow &window, const QString &path, int room = 0);
    // Both ids are set by openProjectAtTheLimit() and are valid only after it; a test that opens a
    // second project in the same object gets new ones.
    int textClip = 0;
    int videoMedium = 0;

    // Lives as long as the test object, so each window the tests build is built and destroyed
    // while it exists.
    WindowTestSupport::IsolatedSettings settings;
};

// The clip and link counters are not set here. Clips with ids just under the limit are added,
// saved and loaded, and the result tells whether the counters then stand one above the highest id.
// With room = 2 the text clip is last - 3 and both counters must read last - 2, leaving last - 2
// and last - 1 to hand out.
bool tst_IdLimitsInWindow::openProjectAtTheLimit(MainWindow &window, const QString &path, int room)
{
    textClip = last - 1 - room;
    TimelineModel &m = window.model;
    videoMedium = m.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    // One media id is left on purpose: registering the text below takes last - 1 and brings the
    // counter to last.
    m.nextMediaId = last - 1;
    TextProperties props;
    props.text = QStringLiteral("Title");
    const int text = TextMedia::registerText(m, props, QStringLiteral("t"), 5.0, QStringLiteral("Text: "));
    Clip video = plainClip(1, videoMedium, 0, 0, 0.0, 4.0);
    Clip audio = plainClip(2, videoMedium, 1, 0, 0.0, 4.0);
    video.linkId = audio.linkId = last - 1 - room;
    m.addClips({video, audio, plainClip(textClip, text, 0, 0, 6.0, 5.0)});
    // Gives the save its target, the same file that is loaded again below.
    window.currentProjectPath = path;
    window.saveProject();
    if (!window.loadProjectFile(path))
        return false;
    // Checked after the load, so a test does not go on from a project that only nearly reaches the
    // limit.
    return m.nextMediaId == last && m.nextClipId == last - room && m.nextLinkId == last - room;
}

// The string selects a branch in both if-chains of the test. A new row needs a branch in the
// second chain, or no action runs and the status bar check fails.
void tst_IdLimitsInWindow::actionsAtTheLimitDoNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("media drop") << "media drop";
    QTest::newRow("preset drop") << "preset drop";
    QTest::newRow("text edit in the inspector") << "text edit";
    QTest::newRow("paste") << "paste";
    QTest::newRow("split") << "split";
    QTest::newRow("link") << "link";
    QTest::newRow("add text") << "add text";
    QTest::newRow("pasted lyrics") << "lyrics";
}

void tst_IdLimitsInWindow::actionsAtTheLimitDoNothing()
{
    QFETCH(QString, action);
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("full.kvproj"));
    MainWindow window;
    RecordingJobs::installIn(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openProjectAtTheLimit(window, project));
    DialogScript script;

    // What the action starts from: the selection, the clipboard, the playhead.
    if (action == QLatin1String("paste")) {
        // The playhead goes to 20 s, well past the text clip's end at 6 + 5 = 11 s, so the used-up
        // ids are what stands in the way of the paste and not a lack of room.
        selectOnly(window, {1, 2, textClip});
        window.actions.value(QStringLiteral("Copy"))->trigger();
        window.playhead = 20.0;
    } else if (action == QLatin1String("split")) {
        // Two seconds lies inside clip 1, which covers 0 to 4 s, so there is something to split.
        selectOnly(window, {1});
        window.playhead = 2.0;
    } else if (action == QLatin1String("text edit") || action == QLatin1String("link")) {
        // Clips 1 and 2 already share a link; the text clip was given none, so the link action has
        // to ask for a new link id.
        selectOnly(window, {textClip});
    }
    // Taken after the selection and the copy, so a later difference can only come from the action
    // under test.
    const QJsonObject before = window.model.toJson();
    const int steps = window.undoStack->count();
    // A message left by the saving, loading or copying above must not pass for the action's own.
    window.statusBar()->clearMessage();

    if (action == QLatin1String("media drop")) {
        // The drop has to return true although it makes nothing. 12 s is free, as the last clip
        // ends at 11 s.
        QVERIFY(WindowTestSupport::dropOnTimeline(window, DropPayload::mediaIdsPrefix + QString::number(videoMedium), 12.0));
    } else if (action == QLatin1String("preset drop")) {
        TextPreset preset;
        preset.duration = 3.0;
        preset.textProps.text = QStringLiteral("A preset");
        const QString path = dir.filePath(QStringLiteral("p.kvtext"));
        // The drop carries only a path, so the preset has to exist on disk before it.
        QVERIFY(preset.write(path));
        WindowTestSupport::dropOnTimeline(window, DropPayload::presetPrefix + path, 12.0);
    } else if (action == QLatin1String("text edit")) {
        // The answer is queued before the click, because the modal dialog opens inside the click
        // and must find its answer waiting.
        script.respond(DialogScript::accepting<TextEditorDialog>(
            [](TextEditorDialog &dialog) { dialog.textEdit->setPlainText(QStringLiteral("Edited")); }));
        QVERIFY(window.effectControls->editTextButton->isVisible());
        QTest::mouseClick(window.effectControls->editTextButton, Qt::LeftButton);
        // Proves that the dialog did open, so the unchanged model below comes from refusing the
        // edited text and not from a button that did nothing.
        QCOMPARE(script.asked.size(), std::size_t(1));
    } else if (action == QLatin1String("paste")) {
        window.actions.value(QStringLiteral("Paste"))->trigger();
    } else if (action == QLatin1String("split")) {
        window.actions.value(QStringLiteral("Split Clip"))->trigger();
    } else if (action == QLatin1String("link")) {
        window.actions.value(QStringLiteral("Link/Unlink Audio/Video"))->trigger();
    } else if (action == QLatin1String("add text")) {
        script.respond(DialogScript::accepting<TextEditorDialog>(
            [](TextEditorDialog &dialog) { dialog.textEdit->setPlainText(QStringLiteral("New")); }));
        window.actions.value(QStringLiteral("Add Text"))->trigger();
    } else if (action == QLatin1String("lyrics")) {
        script.respond(DialogScript::accepting<LyricsImportDialog>(
            [](LyricsImportDialog &dialog) { dialog.textEdit->setPlainText(QStringLiteral("one\ntwo")); }));
        window.actions.value(QStringLiteral("Paste Lyrics"))->trigger();
    }

    // The whole model is compared, counters included, so a change carried out halfway shows up as
    // well.
    QCOMPARE(window.model.toJson(), before);
    QCOMPARE(window.undoStack->count(), steps);
    // No clip may be left pointing at a medium that was refused.
    for (const Clip &c : window.model.clips)
        QVERIFY2(window.model.mediaById(c.mediaId), qPrintable(QString::number(c.id)));
    QCOMPARE(window.statusBar()->currentMessage(),
             translateText(QString::fromLatin1(TimelineModel::idsUsedUpText)));

    window.saveProject();
    QVERIFY(!window.isUnsaved());
    MainWindow reopened;
    RecordingJobs::installIn(reopened);
    QVERIFY(ProjectTestSupport::openProject(reopened, project));
    // Two comparisons: the reopened model writes the same JSON as the file holds, and it equals
    // the model from before the action, so neither saving nor loading loses anything at the limit.
    QCOMPARE(reopened.model.toJson(), readProject(project));
    QCOMPARE(reopened.model.toJson(), before);
}

// The counterpart of the refusals: the very last ids are still handed out, and the counters stop
// exactly at the limit.
void tst_IdLimitsInWindow::aDropTakesTheLastIds()
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("full.kvproj"));
    MainWindow window;
    RecordingJobs::installIn(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Room for one linked pair exactly.
    QVERIFY(openProjectAtTheLimit(window, project, 2));
    // The helper leaves two link ids; a linked pair needs only one, so the first is skipped to
    // make links run out together with clip ids.
    window.model.nextLinkId = last - 1;

    QVERIFY(WindowTestSupport::dropOnTimeline(window, DropPayload::mediaIdsPrefix + QString::number(videoMedium), 12.0));
    // The counter stood at last - 2, so the video clip gets that id and the audio clip the one
    // after it.
    const Clip *video = window.model.clipById(last - 2);
    const Clip *audio = window.model.clipById(last - 1);
    QVERIFY(video && audio);
    QCOMPARE(video->trackType, 0);
    QCOMPARE(audio->trackType, 1);
    QCOMPARE(video->linkId, last - 1);
    QCOMPARE(audio->linkId, last - 1);
    QCOMPARE(window.model.nextClipId, last);
    QCOMPARE(window.model.nextLinkId, last);

    // The next drop finds nothing left.
    const QJsonObject before = window.model.toJson();
    // The first pair ends at 12 + 4 = 16 s, so 20 s is free and only the missing ids can stop this
    // drop.
    QVERIFY(WindowTestSupport::dropOnTimeline(window, DropPayload::mediaIdsPrefix + QString::number(videoMedium), 20.0));
    QCOMPARE(window.model.toJson(), before);

    window.saveProject();
    MainWindow reopened;
    RecordingJobs::installIn(reopened);
    QVERIFY(ProjectTestSupport::openProject(reopened, project));
    QCOMPARE(reopened.model.toJson(), before);
}

QTEST_MAIN(tst_IdLimitsInWindow)
#include "tst_IdLimitsInWindow.moc"
