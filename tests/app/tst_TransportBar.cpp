// The transport bar above the timeline and its level meter.

#include "app/AudioCaptureDevices.h"
#include "app/MainWindow.h"
#include "app/VUMeterWidget.h"
#include "tests/app/WindowTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <cmath>
#include <memory>

// Checks the bar from outside: a window test builds a new MainWindow and reads its widget fields
// and model directly, while the meter tests drive a VUMeterWidget that stands alone. Qt Test runs
// the private slots in the order they are declared and calls a test once for each row of the
// function that shares its name plus "_data". Rows carry a string key instead of a widget pointer,
// because they are filled in before the test creates its window. A failed check leaves only the
// current function, so later checks may rely on earlier ones.
class tst_TransportBar : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before every test function and every data row, so each MainWindow is
    // built after the settings were cleared.
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void layoutLeftToRight();
    void toolButtons_data();
    void toolButtons();
    void buttonsReachTheirSlots_data();
    void buttonsReachTheirSlots();
    void flipButtonsEditSelection();
    void autoScrollActionAndFollowButtonMove_together();
    void iconsOfTheBar();
    void microphoneListIsSdlCaptureDevices();
    void scrollSyncDoesNotEcho();
    void colourSwatchStyle();
    void meterFalls();
    void meterJumpsToHigherLevels();
    void meterPaintsBarsAndPeaks();

private:
    WindowTestSupport::IsolatedSettings settings;
};

// Compares the bar with its expected order, widget by widget. The window is not shown here, so the
// sizes checked must already hold before its first display.
void tst_TransportBar::layoutLeftToRight()
{
    MainWindow window;
    QCOMPARE(window.transportBar->height(), 45);
    QCOMPARE(window.transportBar->maximumHeight(), 45);
    auto *layout = qobject_cast<QHBoxLayout *>(window.transportBar->layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins(15, 0, 15, 0));
    QCOMPARE(layout->spacing(), 10);

    // Stretches and spacers in the layout have no widget and are left out, so positions in `order`
    // count widgets only.
    QList<QWidget *> order;
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget *w = layout->itemAt(i)->widget())
            order << w;
    }
    // Has to come before the loop below: at() needs a valid index, and a missing widget would run
    // it past the end.
    QCOMPARE(order.size(), 17);
    const QList<QWidget *> named{window.timeLabel,    window.rippleButton,      window.snapButton,
                                 window.followButton, nullptr,                  window.flipHButton,
                                 window.flipVButton,  window.addTextButton,     window.pasteLyricsButton,
                                 window.snapshotButton, nullptr,                window.micCombo,
                                 window.recordButton, window.vuMeter,           window.playButton,
                                 nullptr,             window.zoomSlider};
    // `next` moves on for null entries too. Entry 4 is null, for example, so flipHButton is still
    // compared with order.at(5).
    int next = 0;
    for (QWidget *w : named) {
        if (!w) { // a separator, or the zoom icon before the slider
            ++next;
            continue;
        }
        QCOMPARE(order.at(next++), w);
    }
    QCOMPARE(window.timeLabel->text(), QStringLiteral("00:00.00"));
    QCOMPARE(window.playButton->text(), QStringLiteral("Play"));
    QCOMPARE(window.playButton->size(), QSize(90, 30));
    QCOMPARE(window.zoomSlider->minimum(), 1);
    QCOMPARE(window.zoomSlider->maximum(), 200);
    QCOMPARE(window.zoomSlider->value(), 125);
    QCOMPARE(window.zoomSlider->width(), 150);
    QCOMPARE(window.vuMeter->size(), QSize(140, 20));
    QCOMPARE(window.vuMeter->toolTip(), QStringLiteral("Master Audio Levels (L/R)"));
    QCOMPARE(window.micCombo->toolTip(), QStringLiteral("Microphone Input"));
    // The timeline's scroll bar closes the bottom panel.
    auto *panel = window.timelineDock->widget()->layout();
    QCOMPARE(panel->itemAt(panel->count() - 1)->widget(), window.timelineScrollBar);
    QCOMPARE(window.timelineScrollBar->orientation(), Qt::Horizontal);
}

// The values of a row must follow the order of the columns: member, tool tip, checkable, checked.
// A new button needs a row here and an entry with the same key in the map of toolButtons().
void tst_TransportBar::toolButtons_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("checked");
    QTest::newRow("ripple") << "ripple" << "Toggle Ripple Edit" << true << true;
    QTest::newRow("snap") << "snap" << "Toggle Snapping" << true << true;
    QTest::newRow("follow") << "follow" << "Auto-Scroll Timeline" << true << true;
    QTest::newRow("flip h") << "flipH" << "Flip Horizontal" << false << false;
    QTest::newRow("flip v") << "flipV" << "Flip Vertical" << false << false;
    QTest::newRow("text") << "text" << "Add Text Generator" << false << false;
    QTest::newRow("lyrics") << "lyrics" << "Paste Lyrics" << false << false;
    QTest::newRow("snapshot") << "snapshot" << "Take Snapshot" << false << false;
    QTest::newRow("record") << "record" << "Record Voiceover" << true << false;
}

void tst_TransportBar::toolButtons()
{
    QFETCH(QString, member);
    QFETCH(QString, toolTip);
    QFETCH(bool, checkable);
    QFETCH(bool, checked);
    MainWindow window;
    const QMap<QString, QToolButton *> buttons{
        {"ripple", window.rippleButton},   {"snap", window.snapButton},
        {"follow", window.followButton},   {"flipH", window.flipHButton},
        {"flipV", window.flipVButton},     {"text", window.addTextButton},
        {"lyrics", window.pasteLyricsButton}, {"snapshot", window.snapshotButton},
        {"record", window.recordButton}};
    // value() gives a null pointer for a key the map lacks, and the next line would dereference
    // it.
    QToolButton *button = buttons.value(member);
    QCOMPARE(button->toolTip(), toolTip);
    QCOMPARE(button->isCheckable(), checkable);
    QCOMPARE(button->isChecked(), checked);
    QCOMPARE(button->size(), QSize(32, 32));
    QCOMPARE(button->iconSize(), QSize(20, 20));
    // The record button has its own style. Comparing both contains() results with `record` also
    // proves that neither style carries the other's colour.
    const bool record = member == QLatin1String("record");
    QCOMPARE(button->styleSheet().contains(QLatin1String("border: 1px solid #d48806")), !record);
    QCOMPARE(button->styleSheet().contains(QLatin1String("background: #aa3333")), record);
}

void tst_TransportBar::buttonsReachTheirSlots_data()
{
    QTest::addColumn<QString>("sender");
    QTest::newRow("play") << "play";
    QTest::newRow("ripple") << "ripple";
    QTest::newRow("snap") << "snap";
    QTest::newRow("follow") << "follow";
    QTest::newRow("flip h") << "flipH";
    QTest::newRow("flip v") << "flipV";
    QTest::newRow("zoom") << "zoom";
}

// Each row gets its own window, so the connection one row removes is still there for the next. A
// key without a branch leaves `connected` false and fails the row.
void tst_TransportBar::buttonsReachTheirSlots()
{
    // A disconnect succeeds only where the connection was made.
    QFETCH(QString, sender);
    MainWindow window;
    bool connected = false;
    if (sender == QLatin1String("play"))
        connected = disconnect(window.playButton, &QPushButton::clicked, &window, &MainWindow::togglePlayPause);
    else if (sender == QLatin1String("ripple"))
        connected = disconnect(window.rippleButton, &QToolButton::clicked, &window, &MainWindow::toggleRippleEdit);
    else if (sender == QLatin1String("snap"))
        connected = disconnect(window.snapButton, &QToolButton::toggled, &window, &MainWindow::onToggleSnapping);
    else if (sender == QLatin1String("follow"))
        connected = disconnect(window.followButton, &QToolButton::toggled, &window,
                               &MainWindow::onAutoScrollTimelineToggled);
    else if (sender == QLatin1String("flipH"))
        connected = disconnect(window.flipHButton, &QToolButton::clicked, &window, &MainWindow::onFlipHorizontal);
    else if (sender == QLatin1String("flipV"))
        connected = disconnect(window.flipVButton, &QToolButton::clicked, &window, &MainWindow::onFlipVertical);
    else if (sender == QLatin1String("zoom"))
        connected = disconnect(window.zoomSlider, &QSlider::valueChanged, &window, &MainWindow::onZoomChanged);
    QVERIFY(connected);
}

// The clip goes straight into the model, without an undo command, so the count of 2 at the end is
// exactly one command for each flip.
void tst_TransportBar::flipButtonsEditSelection()
{
    MainWindow window;
    Clip clip;
    clip.id = 1;
    clip.duration = 2.0;
    clip.selected = true;
    window.model.clips.push_back(clip);
    // The buttons get their final geometry when the window is shown, and the simulated clicks aim
    // at that geometry.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.flipHButton, Qt::LeftButton);
    QCOMPARE(window.model.clips[0].scaleX.value, -1.0);
    QTest::mouseClick(window.flipVButton, Qt::LeftButton);
    QCOMPARE(window.model.clips[0].scaleY.value, -1.0);
    QCOMPARE(window.undoStack->count(), 2);
    QCOMPARE(window.undoStack->text(1), QStringLiteral("Transform Clip"));
}

// The action and the button both start checked. One toggled() for each trigger shows that the two
// do not set each other off in a loop: 1 after the first, 2 after the second.
void tst_TransportBar::autoScrollActionAndFollowButtonMove_together()
{
    MainWindow window;
    QSignalSpy followed(window.followButton, &QToolButton::toggled);
    QAction *action = window.actions.value(QStringLiteral("Auto-Scroll"));
    action->trigger();
    QVERIFY(!action->isChecked());
    QVERIFY(!window.followButton->isChecked());
    QCOMPARE(followed.size(), 1);
    action->trigger();
    QVERIFY(action->isChecked());
    QVERIFY(window.followButton->isChecked());
    QCOMPARE(followed.size(), 2);
}

void tst_TransportBar::iconsOfTheBar()
{
    // Beside this test there is no "icons" folder: every button has an empty icon.
    MainWindow window;
    for (QToolButton *button : window.transportBar->findChildren<QToolButton *>())
        QVERIFY(button->icon().isNull());
    // The program's own folder gets the ten drawings, each a picture.
    for (const char *name : {"ripple", "magnet", "follow", "flip_h", "flip_v", "text", "lyrics", "camera", "mic",
                             "zoom"}) {
        // The macro must be a string literal, since it is joined to "/" at compile time. QIcon
        // loads its file on demand, so only asking for a pixmap shows that the drawing can be
        // read.
        const QIcon icon(QStringLiteral(KELVANE_ICON_DIR "/") + QString::fromUtf8(name) + QStringLiteral(".svg"));
        QVERIFY2(!icon.pixmap(20, 20).isNull(), name);
    }
}

// The expected names are read from the same machine during the test, so it needs no particular
// device. Entries carry neither icon nor data: the text is all that identifies a microphone.
void tst_TransportBar::microphoneListIsSdlCaptureDevices()
{
    MainWindow window;
    QStringList items;
    for (int i = 0; i < window.micCombo->count(); ++i) {
        items << window.micCombo->itemText(i);
        QVERIFY(window.micCombo->itemIcon(i).isNull());
        QVERIFY(!window.micCombo->itemData(i).isValid());
    }
    QCOMPARE(items, audioCaptureDeviceNames());
}

void tst_TransportBar::scrollSyncDoesNotEcho()
{
    MainWindow window;
    QSignalSpy moved(window.timelineScrollBar, &QScrollBar::valueChanged);
    // The arguments are value, maximum and page step. The maximum has to be in place before the
    // value, or a scroll bar with a smaller range would clamp 300.
    window.onTimelineScrollSync(300, 900, 120);
    QCOMPARE(window.timelineScrollBar->minimum(), 0);
    QCOMPARE(window.timelineScrollBar->maximum(), 900);
    QCOMPARE(window.timelineScrollBar->pageStep(), 120);
    QCOMPARE(window.timelineScrollBar->value(), 300);
    // The timeline already stands at this position; a signal here would send it back its own
    // scroll. The setValue() below then proves that signals are not left blocked.
    QCOMPARE(moved.size(), 0);
    window.timelineScrollBar->setValue(310); // the user's own drag does report
    QCOMPARE(moved.size(), 1);
}

void tst_TransportBar::colourSwatchStyle()
{
    // The style writes alpha first and two hex digits for each part: 128 is 80, 255 is ff, 16 is
    // 10 and 1 is 01. The button comes without a parent, so the caller owns it and unique_ptr
    // deletes it.
    std::unique_ptr<QPushButton> swatch(MainWindow::createColorSwatchButton(QColor(255, 16, 1, 128)));
    QCOMPARE(swatch->styleSheet(),
             QStringLiteral("background-color: #80ff1001; border: 1px solid #555; border-radius: 3px;"));
    QCOMPARE(swatch->size(), QSize(60, 24));
    QVERIFY(swatch->text().isEmpty());
    QVERIFY(!swatch->parent());
}

// A bar falls by 0.03 a call and its peak by 0.005, so a full bar empties in 34 calls and a full
// peak in 200.
void tst_TransportBar::meterFalls()
{
    VUMeterWidget meter(nullptr);
    meter.setLevels(1.0f, 0.5f);
    QCOMPARE(meter.levelLeft, 1.0f);
    QCOMPARE(meter.peakLeft, 1.0f);
    QCOMPARE(meter.levelRight, 0.5f);
    // `i` is the number of the call. After 33 calls 1.0 - 0.99 leaves 0.01; the next step would go
    // below zero, and the exact 0 expected after it shows that the fall stops there.
    for (int i = 1; i <= 33; ++i)
        meter.setLevels(0.0f, 0.0f);
    QVERIFY(meter.levelLeft > 0.0f);
    meter.setLevels(0.0f, 0.0f); // the 34th call empties the bar
    QCOMPARE(meter.levelLeft, 0.0f);
    QCOMPARE(meter.levelRight, 0.0f);
    // After 34 calls the peak has lost 0.17 and stands at 0.83. The tolerance takes up the
    // rounding of repeated float subtraction.
    QVERIFY(std::abs(meter.peakLeft - (1.0f - 34 * 0.005f)) < 1e-4f);
    for (int i = 35; i <= 199; ++i)
        meter.setLevels(0.0f, 0.0f);
    QVERIFY(meter.peakLeft > 0.0f && meter.peakLeft < 0.01f);
    meter.setLevels(0.0f, 0.0f);
    QVERIFY(meter.peakLeft < 1e-4f); // back at the left end after 200 calls
}

// The left channel gets a lower level and falls one step, 0.2 to 0.17, with its peak at 0.195,
// instead of dropping to 0.1. The right one gets a higher level and takes 0.9 at once for both.
void tst_TransportBar::meterJumpsToHigherLevels()
{
    VUMeterWidget meter(nullptr);
    meter.setLevels(0.2f, 0.2f);
    meter.setLevels(0.1f, 0.9f);
    QVERIFY(std::abs(meter.levelLeft - 0.17f) < 1e-6f);
    QVERIFY(std::abs(meter.peakLeft - 0.195f) < 1e-6f);
    QCOMPARE(meter.levelRight, 0.9f);
    QCOMPARE(meter.peakRight, 0.9f);
}

void tst_TransportBar::meterPaintsBarsAndPeaks()
{
    VUMeterWidget meter(nullptr);
    // Setting the fields directly skips the falling in setLevels(), so the picture shows exactly
    // these values.
    meter.levelLeft = 0.5f;
    meter.peakLeft = 0.8f;
    meter.levelRight = 0.0f;
    meter.peakRight = 0.25f;
    const QImage image = meter.grab().toImage();
    // The 140 pixel width less one pixel at each side; bars and peaks are scaled to this.
    const int w = 138;
    const QColor background(20, 20, 20);
    // Left bar: coloured from x 1 up to half the width, then background.
    QVERIFY(image.pixelColor(2, 5).red() < 20);
    QVERIFY(image.pixelColor(2, 5).green() > 150);
    // Half of 138 is 69, so the bar has ended before x 74, and the peak only comes at 111.
    QCOMPARE(image.pixelColor(w / 2 + 5, 5), background);
    // Peak marker at (w x peak) + 1, white-ish over the background.
    const int peakX = int(w * 0.8f) + 1;
    QVERIFY(image.pixelColor(peakX, 5).red() > 150);
    QCOMPARE(image.pixelColor(peakX + 3, 5), background);
    // Right channel: no bar, a marker at a quarter.
    QCOMPARE(image.pixelColor(2, 14), background);
    QVERIFY(image.pixelColor(int(w * 0.25f) + 1, 14).red() > 150);
    // The 70 % and 90 % marks run over the full height.
    QVERIFY(image.pixelColor(98, 0).red() > 20);
    // The marks are scaled to the full 140 pixels, not to 138: 98 is 70 % and 126 is 90 %. Rows 0
    // and 19 are the top and bottom ones.
    QVERIFY(image.pixelColor(126, 19).red() > 20);
    QCOMPARE(image.pixelColor(110, 0), background);
}

// Creates the QApplication the widgets need and runs the class. The .moc file has to be included
// because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(tst_TransportBar)
#include "tst_TransportBar.moc"
