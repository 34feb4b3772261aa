// The library panels in the real main window: each in its dock, the media
// bin following the media records (import, thumbnails from the real worker,
// deleting with the question, Select All and Deselect All while it has the
// focus, drags onto the timeline), saved presets
// listed at once, the effect-preview worker started after construction, and
// the colour scopes fed from the preview.

#include "app/shell/Localization.h"
#include "app/MainWindow.h"
#include "panels/ColorScopesWidget.h"
#include "panels/EffectsLibraryWidget.h"
#include "panels/MediaBinWidget.h"
#include "panels/PresetsLibraryWidget.h"
#include "panels/ScopeDisplay.h"
#include "tests/app/TimelineDrops.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/FixtureMedia.h"
#include "timeline/TextPresetFile.h"
#include "timeline/TimelineWidget.h"
#include "workers/EffectPreviewGenerator.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QDropEvent>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <algorithm>

namespace {

// The channels are only 0 or 255, so the expected scope levels are easy to work out. With Rec. 601
// weights the bars have luma 255, 225, 178, 149, 105, 76, 29 and 0 from left to right. For
// example, yellow is 0.299 * 255 + 0.587 * 255 = 225.9, which is looked for as level 225.
const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};

// Returns the path of the written picture, or an empty string when saving fails, so callers must
// check it. The file lives in `dir` and goes away with it. PNG is lossless, so the bars keep their
// exact colours.
QString writeColourBars(const QTemporaryDir &dir)
{
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    // Eight bars of 80 pixels fill the 640 pixel width exactly, leaving no uninitialised column.
    for (int i = 0; i < 8; ++i)
        painter.fillRect(QRect(i * 80, 0, 80, 360), bars[i]);
    // Painting has to be finished before the image is saved.
    painter.end();
    const QString path = dir.filePath(QStringLiteral("bars.png"));
    return image.save(path) ? path : QString();
}

// Whether any column of the trace shows `level` (row 255 - level opaque).
bool showsLevel(const QImage &trace, int level, int firstColumn = 0, int columns = 256)
{
    // Level 255 is the top row and level 0 is row 255, so the trace must have at least 256 rows.
    // The column range must lie inside its width, because no bounds are checked here. One opaque
    // pixel is enough.
    for (int x = firstColumn; x < firstColumn + columns; ++x)
        if (qAlpha(trace.pixel(x, 255 - level)) != 0)
            return true;
    return false;
}

// The colour most lit traces show in each third of a scope's picture, as
// "R", "G" or "B" per third ("-" where nothing is lit): a luma waveform is
// green throughout, a parade red, green and blue from the left.
QString dominantThirds(const QImage &shown)
{
    QString out;
    for (int third = 0; third < 3; ++third) {
        // Counts the lit pixels by their strongest channel: red, green, blue.
        int counts[3] = {0, 0, 0};
        // Both column bounds use the same integer division, so neighbouring thirds meet without a
        // gap or overlap even when the width is not a multiple of three.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = third * shown.width() / 3; x < (third + 1) * shown.width() / 3; ++x) {
                const QColor c = shown.pixelColor(x, y);
                const int channel[3] = {c.red(), c.green(), c.blue()};
                // A pixel counts when its top channel is over 100 and more than one and a half
                // times each of the others. For (30, 200, 30) the test is 400 > 90, so it counts
                // as green; a grey (200, 200, 200) gives 400 > 600 and is skipped, as are labels
                // and grid lines of that kind.
                const int top = int(std::max_element(channel, channel + 3) - channel);
                // Lit: one channel well above the others and the background.
                if (channel[top] > 100 && 2 * channel[top] > 3 * channel[(top + 1) % 3]
                    && 2 * channel[top] > 3 * channel[(top + 2) % 3])
                    ++counts[top];
            }
        // On a tie the first channel wins, in the order red, green, blue. A count of zero means
        // that nothing in this third was lit.
        const int most = int(std::max_element(counts, counts + 3) - counts);
        out += counts[most] == 0 ? QLatin1Char('-') : QLatin1Char("RGB"[most]);
    }
    return out;
}

// Finds an item by the media id kept in its first column's user role, going through nested items
// too. Returns null when the bin has no such item, which the deletion test relies on.
QTreeWidgetItem *binItem(MediaBinWidget *bin, int mediaId)
{
    QTreeWidgetItemIterator it(bin);
    for (; *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == mediaId)
            return *it;
    return nullptr;
}


} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data supplies the rows for the
// slot of the same name. Each test builds its own MainWindow, so no model or selection carries
// over from one to the next.
class tst_PanelsInWindow : public QObject
{
    Q_OBJECT

private slots:
    // Switched on before the first window exists, so that QStandardPaths lookups lead to test
    // locations rather than the user's own folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs before each test function and each data row, so settings left by one window do not
    // reach the next.
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void eachPanelSitsInItsDock()
    {
        MainWindow window;
        QCOMPARE(window.mediaBinDock->widget(), window.mediaBin);
        QCOMPARE(window.effectsLibraryDock->widget(), window.effectsLibrary);
        QCOMPARE(window.presetsLibraryDock->widget(), window.presetsLibrary);
        QCOMPARE(window.colorScopesDock->widget(), window.colorScopes);
        // The preview worker waits for the window to settle, then runs.
        QVERIFY(!window.effectsLibrary->previewWorker()->isRunning());
        // The check above holds because no event has been handled since construction; this one
        // spins the event loop, which gives the delayed start its chance.
        QTRY_VERIFY(window.effectsLibrary->previewWorker()->isRunning());
    }

    void importedMediaAppearWithTheirThumbnails()
    {
        MainWindow window;
        const QList<int> ids = window.importFiles({FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4"))});
        QCOMPARE(ids.size(), 1);
        QTreeWidgetItem *item = binItem(window.mediaBin, ids.first());
        QVERIFY(item);
        QCOMPARE(item->text(0), QStringLiteral("counter_h264_aac.mp4"));
        // Looks the item up again on each call instead of keeping the pointer, so it does not
        // depend on the item surviving the thumbnail update. A missing item gives an invalid
        // colour. The pixel (50, 5) lies near the top edge of the 100 by 70 icon.
        auto corner = [&] {
            QTreeWidgetItem *shown = binItem(window.mediaBin, ids.first());
            return shown ? shown->icon(0).pixmap(QSize(100, 70)).toImage().pixelColor(50, 5) : QColor();
        };
        QCOMPARE(corner(), QColor(Qt::black)); // "LOADING"
        // The thumbnail comes from a real worker, so the wait is a generous 30 seconds and ends as
        // soon as the flag is set.
        QTRY_VERIFY_WITH_TIMEOUT(window.model.mediaById(ids.first())->thumbnailLoaded, 30000);
        QVERIFY(corner() != QColor(Qt::black));

        // A solid colour shows its own colour at once.
        window.onCreateSolidColor(QColor(200, 10, 10));
        // Relies on media ids being handed out consecutively: the solid colour gets the id after
        // the imported file.
        QTreeWidgetItem *solid = binItem(window.mediaBin, ids.first() + 1);
        QVERIFY(solid);
        QCOMPARE(solid->icon(0).pixmap(QSize(100, 70)).toImage().pixelColor(50, 35), QColor(200, 10, 10));
    }

    void deletingFromTheBinAsksWhenMediaAreInUse()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<int> ids = window.importFiles({FixtureMedia::path(QStringLiteral("photo_320x240.jpg"))});
        QCOMPARE(ids.size(), 1);
        QVERIFY(WindowTestSupport::dropOnTimeline(window, QStringLiteral("vorlix/mediaids:%1").arg(ids.first()), 1.0));
        QCOMPARE(window.model.clips.size(), std::size_t(1));
        QCOMPARE(window.model.clips.front().mediaId, ids.first());

        DialogScript dialogs;
        // The two answers are used in order: the first deletion is refused, the second confirmed.
        Dialogs::Answer no;
        no.button = QMessageBox::No;
        Dialogs::Answer yes;
        yes.button = QMessageBox::Yes;
        dialogs.answer(no);
        dialogs.answer(yes);
        // A widget gets keyboard focus only in an active window, and a dock hidden behind another
        // tab must be raised first, hence this order before the focus is checked.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.mediaBinDock->raise();
        window.mediaBin->setFocus();
        QTRY_VERIFY(window.mediaBin->hasFocus());
        binItem(window.mediaBin, ids.first())->setSelected(true);
        QAction *deleteAction = window.actions.value(QStringLiteral("Delete"));
        deleteAction->trigger();
        // Exactly one question was asked, and answering No leaves both the medium and its clip in
        // place.
        QCOMPARE(dialogs.asked.size(), std::size_t(1));
        QCOMPARE(dialogs.asked[0].title, QStringLiteral("Media in Use"));
        QVERIFY(window.model.mediaById(ids.first()));
        QCOMPARE(window.model.clips.size(), std::size_t(1));

        // Selected again so that the second deletion does not depend on whether the selection
        // outlived the refusal.
        binItem(window.mediaBin, ids.first())->setSelected(true);
        deleteAction->trigger();
        // Answering Yes removes the medium, the clip that used it and the bin's item together.
        QVERIFY(!window.model.mediaById(ids.first()));
        QVERIFY(window.model.clips.empty());
        QVERIFY(!binItem(window.mediaBin, ids.first()));
        QCOMPARE(window.mediaBin->topLevelItemCount(), 0);
    }

    void selectAllFollowsTheFocus_data()
    {
        // Each row runs the whole test once, so the menu action and the key press must behave
        // alike.
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("Edit menu") << false;
        QTest::newRow("keys") << true;
    }

    void selectAllFollowsTheFocus()
    {
        QFETCH(bool, byKeys);
        MainWindow window;
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<int> ids = window.importFiles({FixtureMedia::path(QStringLiteral("photo_320x240.jpg")),
                                                   FixtureMedia::path(QStringLiteral("odd_333x187.png"))});
        QCOMPARE(ids.size(), 2);
        QVERIFY(WindowTestSupport::dropOnTimeline(window, QStringLiteral("vorlix/mediaids:%1").arg(ids.first()), 1.0));
        QCOMPARE(window.model.clips.size(), std::size_t(1));
        // This reference stays valid only while no clip is added or removed, which holds for the
        // rest of the test.
        Clip &clip = window.model.clips.front();

        // The key press is sent to the given widget, whereas the menu action gets no target and
        // must find it from the current focus. The caller therefore has to set the focus first.
        auto selectAll = [&](QWidget *focus) {
            if (byKeys)
                QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
            else
                window.actions.value(QStringLiteral("Select All"))->trigger();
        };
        auto deselectAll = [&](QWidget *focus) {
            if (byKeys)
                QTest::keyClick(focus, Qt::Key_D, Qt::ControlModifier);
            else
                window.actions.value(QStringLiteral("Deselect All"))->trigger();
        };
        // The selection is sorted by id so that it can be compared with the imported ids, whatever
        // order the bin reports it in.
        auto selectedInBin = [&] {
            QList<int> selected;
            for (const QTreeWidgetItem *item : window.mediaBin->selectedItems())
                selected << item->data(0, Qt::UserRole).toInt();
            std::sort(selected.begin(), selected.end());
            return selected;
        };

        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.mediaBinDock->raise();
        window.mediaBin->setFocus();
        QTRY_VERIFY(window.mediaBin->hasFocus());

        // In the bin both act on the bin's items; the clips keep their selection.
        clip.selected = false;
        selectAll(window.mediaBin);
        QCOMPARE(selectedInBin(), ids);
        QVERIFY(!clip.selected);
        // Set to true first, so that a deselect wrongly reaching the clips would show.
        clip.selected = true;
        deselectAll(window.mediaBin);
        QCOMPARE(selectedInBin(), QList<int>());
        QVERIFY(clip.selected);

        // Elsewhere they act on the clips and leave the bin alone.
        binItem(window.mediaBin, ids.last())->setSelected(true);
        // Moving the focus is the only change; the bin item selected above must survive both
        // actions from here on.
        window.timelineWidget->setFocus();
        QTRY_VERIFY(window.timelineWidget->hasFocus());
        deselectAll(window.timelineWidget);
        QVERIFY(!clip.selected);
        QCOMPARE(selectedInBin(), QList<int>{ids.last()});
        selectAll(window.timelineWidget);
        QVERIFY(clip.selected);
        QCOMPARE(selectedInBin(), QList<int>{ids.last()});
    }

    void savedPresetsAreListedAtOnce()
    {
        MainWindow window;
        const int before = window.presetsLibrary->count();
        TextPreset preset;
        preset.name = QStringLiteral("Fresh Preset");
        const QString path = textPresetSavePath(preset.name);
        QVERIFY(preset.write(path));
        // The test emits the signal itself after writing the file. The count is compared without
        // running the event loop, so the list has to be updated within the emit.
        emit window.timelineWidget->presetSaved();
        QCOMPARE(window.presetsLibrary->count(), before + 1);
        // Removed so that windows built by later tests do not list it.
        QFile::remove(path);
    }

    void textsDraggedFromOtherProgramsAreRefused_data()
    {
        // Neither path is a regular preset file: reading /dev/zero never reaches an end, and /tmp
        // is a directory.
        QTest::addColumn<QString>("text");
        QTest::newRow("preset naming an endless device") << QStringLiteral("vorlix/preset:/dev/zero");
        QTest::newRow("preset naming a folder") << QStringLiteral("vorlix/preset:/tmp");
    }

    void textsDraggedFromOtherProgramsAreRefused()
    {
        QFETCH(QString, text);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const size_t media = window.model.media.size();
        // The helper is expected to return true here as well; the refusal shows in the unchanged
        // model and in the status bar.
        QVERIFY(WindowTestSupport::dropOnTimeline(window, text, 1.0));
        QVERIFY(window.model.clips.empty());
        QCOMPARE(window.model.media.size(), media);
        const QString shown = window.statusBar()->currentMessage();
        // The message must name the path after the first colon, such as "/dev/zero" for the first
        // row.
        QVERIFY2(shown.contains(text.mid(text.indexOf(QLatin1Char(':')) + 1)), qPrintable(shown));
    }

    void panelsFollowTheLanguage()
    {
        MainWindow window;
        // A copy is kept because the next line replaces the shared translations.
        const QJsonObject saved = currentTranslations();
        currentTranslations() = QJsonObject{{"Blur", "Flou"}, {"TEXT PRESETS", "MODELES"}, {"RGB Parade", "Parade"}};
        window.retranslateUI();
        // Put back before the first check, since a failing check leaves the function at once and
        // would otherwise pass these words on to later tests.
        currentTranslations() = saved;
        bool blurTile = false;
        for (int i = 0; i < window.effectsLibrary->count(); ++i)
            blurTile = blurTile || window.effectsLibrary->item(i)->text() == QStringLiteral("Flou");
        QVERIFY(blurTile);
        // The first entry of the presets list is a heading, drawn by a label set as its item
        // widget rather than by the item's own text.
        auto *heading = qobject_cast<QLabel *>(window.presetsLibrary->itemWidget(window.presetsLibrary->item(0)));
        QVERIFY(heading);
        QCOMPARE(heading->text(), QStringLiteral("MODELES"));
        QCOMPARE(window.colorScopes->modeBox()->itemText(1), QStringLiteral("Parade"));
    }

    void scopesShowThePreview()
    {
        MainWindow window;
        // The project has the same size as the picture of the bars, so the preview frame has the
        // same proportions.
        window.model.settings.width = 640;
        window.model.settings.height = 360;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTemporaryDir dir;
        const QString path = writeColourBars(dir);
        QVERIFY(!path.isEmpty());
        const QList<int> ids = window.importFiles({path});
        QCOMPARE(ids.size(), 1);
        QVERIFY(WindowTestSupport::dropOnTimeline(window, QStringLiteral("vorlix/mediaids:%1").arg(ids.first()), 0.0));
        // Moves into the clip dropped at 0.0, so that the preview has the bars to show.
        window.onSeek(0.5, false);

        // Tells the two modes apart by the trace alone. Luma is 256 columns wide and shows a level
        // for each bar except black. The parade is 768 wide, three blocks of 256 starting at
        // columns 0, 256 and 512; each block reaches 255, and the red and blue ones have nothing
        // at 128, since the bars hold no middle values.
        auto levelsShown = [&](ColorScopesWidget::Mode mode) {
            const QImage trace = window.colorScopes->display()->trace();
            if (trace.isNull())
                return false;
            if (mode == ColorScopesWidget::LumaWaveform)
                return trace.width() == 256 && showsLevel(trace, 255) && showsLevel(trace, 225)
                       && showsLevel(trace, 178) && showsLevel(trace, 149) && showsLevel(trace, 105)
                       && showsLevel(trace, 76) && showsLevel(trace, 29);
            return trace.width() == 768 && showsLevel(trace, 255, 0) && showsLevel(trace, 255, 256)
                   && showsLevel(trace, 255, 512) && !showsLevel(trace, 128, 0) && !showsLevel(trace, 128, 512);
        };
        QTRY_VERIFY_WITH_TIMEOUT(levelsShown(ColorScopesWidget::LumaWaveform), 10000);

        // Paused, no new frame comes: the mode box alone redraws the scope
        // from the last picture, before any event is handled.
        QTRY_VERIFY(!window.previewDirty && !window.scopesFrameReady.load());
        // Both flags are down here, so no frame is waiting and any change below must come from the
        // mode box.
        QComboBox *mode = window.colorScopes->modeBox();
        QCOMPARE(dominantThirds(window.colorScopes->display()->grab().toImage()), QStringLiteral("GGG"));
        // The key event is delivered directly to the box, so the new trace must be ready when the
        // call returns.
        QTest::keyClick(mode, Qt::Key_Down);
        QCOMPARE(mode->currentIndex(), int(ColorScopesWidget::RgbParade));
        QVERIFY(levelsShown(ColorScopesWidget::RgbParade));
        QCOMPARE(dominantThirds(window.colorScopes->display()->grab().toImage()), QStringLiteral("RGB"));
        QTest::keyClick(mode, Qt::Key_Up);
        QVERIFY(levelsShown(ColorScopesWidget::LumaWaveform));
        QCOMPARE(dominantThirds(window.colorScopes->display()->grab().toImage()), QStringLiteral("GGG"));
        QTest::keyClick(mode, Qt::Key_Down);
        QVERIFY(levelsShown(ColorScopesWidget::RgbParade));
        // Nothing was rendered for it.
        QVERIFY(!window.previewDirty);
        window.previewDirty = true; // a new frame is rendered, then grabbed in the same mode
        // Waits for both steps: the preview has been rendered and the scopes have taken the frame.
        QTRY_VERIFY(!window.previewDirty && !window.scopesFrameReady.load());
        QVERIFY(levelsShown(ColorScopesWidget::RgbParade));

        // Hidden, the scopes grab nothing: the frame stays waiting.
        window.colorScopesDock->hide();
        window.previewDirty = true;
        QTRY_VERIFY(window.scopesFrameReady.load());
        // Gives the running event loop time in which a hidden scope could wrongly take the frame;
        // the flag must still be up afterwards.
        QTest::qWait(200);
        QVERIFY(window.scopesFrameReady.load());
        // Showing the dock is enough to have the waiting frame taken; the preview is not marked
        // dirty again.
        window.colorScopesDock->show();
        QTRY_VERIFY(!window.scopesFrameReady.load());
    }
};

// Supplies main() with the application object. The moc file is included below because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_PanelsInWindow)
#include "tst_PanelsInWindow.moc"
