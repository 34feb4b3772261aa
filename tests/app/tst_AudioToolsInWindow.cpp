// The audio tools inside the real main window: the panel in the "Audio Tools"
// dock, its targets following the timeline's selection, the playhead it reads,
// a project reset clearing its targets, and its edits taking the window's road.

#include "app/MainWindow.h"
#include "model/ClipSetCommands.h"
#include "panels/AudioToolsWidget.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/ModelBuilders.h"
#include "timeline/TimelineWidget.h"

#include <QComboBox>
#include <QDockWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QUndoStack>

using ModelBuilders::clip;

class tst_AudioToolsInWindow : public QObject
{
    Q_OBJECT

private slots:
    void panelFollowsTheWindow()
    {
        WindowTestSupport::IsolatedSettings settings;
        MainWindow window;
        auto *scroll = qobject_cast<QScrollArea *>(window.audioToolsDock->widget());
        QVERIFY(scroll);
        auto *panel = qobject_cast<AudioToolsWidget *>(scroll->widget());
        QVERIFY(panel);
        QCOMPARE(panel, window.audioToolsWidget);
        QCOMPARE(panel->model, &window.model);
        QCOMPARE(panel->undoStack, window.undoStack);

        window.model.addMedia(QStringLiteral("/media/clip.mp4"), 100.0);
        std::vector<Clip> clips{clip(1, 0, 4), clip(2, 0, 4, 0, 1), clip(3, 5, 4), clip(4, 5, 4, 0, 1)};
        for (Clip &c : clips)
            c.selected = c.id >= 2;
        window.undoStack->push(new AddClipsCommand(&window.model, clips));
        window.onTimelineSelectionChanged();
        QCOMPARE(panel->videoClipId, 3);
        QCOMPARE(panel->audioClipId, 2);
        QVERIFY(panel->loadVstButton->isEnabled());

        window.onSeek(2.5, false);
        QCOMPARE(panel->playheadTime, 2.5);

        // The VST3 question goes through the window's dialog seam.
        DialogScript dialogs;
        dialogs.answerFile(QStringLiteral("/nowhere/at_missing.vst3"));
        QTest::mouseClick(panel->loadVstButton, Qt::LeftButton);
        QCOMPARE(dialogs.asked.size(), size_t(1));
        QCOMPARE(dialogs.asked[0].title, QStringLiteral("Select VST3 Plugin"));
        QCOMPARE(window.model.clipById(2)->effects.size(), 1);
        QCOMPARE(window.model.clipById(2)->effects[0].vst3Path, QStringLiteral("/nowhere/at_missing.vst3"));

        // A visualizer change is an undo step; the panel's selection signal
        // re-targets the panel through the window.
        const int before = window.undoStack->count();
        panel->onVisualizerChanged(0);
        QCOMPARE(window.undoStack->count(), before + 1);
        window.model.clipById(3)->selected = false;
        emit panel->selectionChanged();
        QCOMPARE(panel->videoClipId, -1);

        dialogs.answerButton(QMessageBox::Discard);
        window.onNewProject();
        QCOMPARE(panel->videoClipId, -1);
        QCOMPARE(panel->audioClipId, -1);
        QVERIFY(!panel->analyzeButton->isEnabled());
    }
};

QTEST_MAIN(tst_AudioToolsInWindow)
#include "tst_AudioToolsInWindow.moc"
