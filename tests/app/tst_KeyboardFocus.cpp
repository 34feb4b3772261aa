// The keyboard as a user meets it under the theme: the control that Tab
// reaches shows that it holds the focus, every kind of control the theme
// draws, in a dialog and in the main window; the dialogs' multi-line text
// boxes let Tab leave them, and Ctrl+Return there presses the dialog's
// default button.

#include "app/shell/Theme.h"
#include "app/MainWindow.h"
#include "app/dialogs/LyricsImportDialog.h"
#include "app/dialogs/TextEditorDialog.h"
#include "inspector/ScrubbingSpinBox.h"
#include "tests/app/WindowTestSupport.h"
#include "timeline/TimelineWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

using Maker = std::function<QWidget *(QWidget *parent)>;

// What the user sees of `control` inside its window, with a few pixels
// around it.
QImage shownAround(QWidget *control)
{
    // The picture is cut from the whole window, not from the control alone, so a focus frame drawn
    // by a parent just outside the control's own rectangle still counts.
    QWidget *window = control->window();
    const QRect area = QRect(control->mapTo(window, QPoint(0, 0)), control->size()).adjusted(-3, -3, 3, 3);
    // Clipped to the window, since the 3 pixel margin of a control at the edge would reach past
    // it.
    return window->grab(area.intersected(window->rect())).toImage();
}

// How many pixels of two pictures of the same size differ.
int differingPixels(const QImage &a, const QImage &b)
{
    // Pictures of unequal size count as wholly different, which also keeps the loop below from
    // reading outside the smaller one: 100 x 20 against 100 x 24 gives 2000.
    if (a.size() != b.size())
        return a.width() * a.height();
    // One common format without transparency, so that equal colours compare equal however each
    // picture was stored.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            count += x.pixel(column, row) != y.pixel(column, row);
    return count;
}

// Names a control in failure messages; the class comes first because the object name may be empty.
QString nameOf(const QWidget *widget)
{
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
}

} // namespace

class tst_KeyboardFocus : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so every window built later is created with the theme
    // already in place.
    void initTestCase() { applyTheme(*qApp, QStringLiteral("Dark")); }

    void tabShowsTheFocusedControl_data();
    void tabShowsTheFocusedControl();
    void tabThroughTheMainWindowShowsEachStop();
    void textBoxKeys_data();
    void textBoxKeys();

private:
    // As a member it exists before initTestCase runs and outlives every window, since those are
    // locals of the test functions.
    WindowTestSupport::IsolatedSettings settings;
};

void tst_KeyboardFocus::tabShowsTheFocusedControl_data()
{
    // Rows hold a function rather than a finished widget, because the parent dialog exists only
    // once the test body runs; each row thus gets a fresh control.
    QTest::addColumn<Maker>("make");
    QTest::newRow("push button") << Maker([](QWidget *p) { return new QPushButton(QStringLiteral("OK"), p); });
    QTest::newRow("tool button") << Maker([](QWidget *p) {
        auto *button = new QToolButton(p);
        button->setText(QStringLiteral("T"));
        button->setFocusPolicy(Qt::StrongFocus);
        return button;
    });
    QTest::newRow("checkable button, checked") << Maker([](QWidget *p) {
        auto *button = new QPushButton(QStringLiteral("On"), p);
        button->setCheckable(true);
        // Checked before the first picture is taken, so the checked look is in both pictures and
        // only the focus can make the difference.
        button->setChecked(true);
        return button;
    });
    QTest::newRow("line edit") << Maker([](QWidget *p) { return new QLineEdit(QStringLiteral("text"), p); });
    QTest::newRow("combo box") << Maker([](QWidget *p) {
        auto *box = new QComboBox(p);
        box->addItems({QStringLiteral("One"), QStringLiteral("Two")});
        return box;
    });
    QTest::newRow("spin box") << Maker([](QWidget *p) { return new QSpinBox(p); });
    QTest::newRow("double spin box") << Maker([](QWidget *p) { return new QDoubleSpinBox(p); });
    QTest::newRow("scrubbing number field") << Maker([](QWidget *p) { return new ScrubbingSpinBox(p); });
    QTest::newRow("slider") << Maker([](QWidget *p) {
        auto *slider = new QSlider(Qt::Horizontal, p);
        slider->setFocusPolicy(Qt::StrongFocus);
        return slider;
    });
    QTest::newRow("check box") << Maker([](QWidget *p) { return new QCheckBox(QStringLiteral("Check"), p); });
    QTest::newRow("radio button") << Maker([](QWidget *p) { return new QRadioButton(QStringLiteral("Radio"), p); });
    QTest::newRow("list") << Maker([](QWidget *p) {
        auto *list = new QListWidget(p);
        list->addItems({QStringLiteral("First"), QStringLiteral("Second")});
        return list;
    });
    QTest::newRow("tree") << Maker([](QWidget *p) {
        auto *tree = new QTreeWidget(p);
        tree->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("Item")}));
        return tree;
    });
    QTest::newRow("tab bar") << Maker([](QWidget *p) {
        auto *tabs = new QTabBar(p);
        tabs->addTab(QStringLiteral("One"));
        tabs->addTab(QStringLiteral("Two"));
        tabs->setFocusPolicy(Qt::StrongFocus);
        return tabs;
    });
    QTest::newRow("text box") << Maker([](QWidget *p) { return new QTextEdit(QStringLiteral("text"), p); });
    QTest::newRow("timeline") << Maker([](QWidget *p) {
        auto *timeline = new TimelineWidget(p);
        timeline->setMinimumHeight(120);
        return timeline;
    });
}

// Tab from a line edit to the control: what is drawn where the control is
// differs from what was drawn there a moment before, unfocused.
void tst_KeyboardFocus::tabShowsTheFocusedControl()
{
    QFETCH(Maker, make);
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    // Created before the control, because Qt's default Tab order follows the order in which
    // widgets are created: one Tab from here leads to the control.
    auto *start = new QLineEdit(&dialog);
    layout->addWidget(start);
    QWidget *control = make(&dialog);
    layout->addWidget(control);
    dialog.resize(360, 320);
    dialog.show();
    dialog.activateWindow();
    // A widget has the keyboard focus only while its window is active, so nothing below would hold
    // without this wait.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    start->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(start->hasFocus());
    QCoreApplication::processEvents(); // what the focus change posted is done
    const QImage unfocused = shownAround(control);

    QTest::keyClick(start, Qt::Key_Tab);
    // A compound control may hand the focus to a child, such as an inner editor; that counts as
    // reached too.
    QTRY_VERIFY(control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()));
    // More pixels than the control is wide must differ, so a text cursor is not enough: in a field
    // 300 wide, a cursor of 1 x 20 changes only 20. Each retry grabs a new picture, which allows
    // for a late repaint.
    QTRY_VERIFY2(differingPixels(shownAround(control), unfocused) > control->width(),
                 qPrintable(QStringLiteral("%1 pixels differ").arg(differingPixels(shownAround(control), unfocused))));
}

// Each Tab press in the window, once round from the timeline, lands on a
// control in sight and changes what is drawn where it lands.
void tst_KeyboardFocus::tabThroughTheMainWindowShowsEachStop()
{
    MainWindow window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.timelineWidget->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(window.timelineWidget->hasFocus());
    QCoreApplication::processEvents(); // what the focus change posted is done
    QStringList unseen;
    QStringList outOfSight;
    // Counts Tab presses. The limit of 100 in the loop condition ends a round that never comes
    // back to the timeline.
    int stops = 0;
    // The test comes after the body because the focus starts on the timeline, which is also where
    // the round ends.
    do {
        QWidget *before = QApplication::focusWidget();
        QVERIFY(before);
        // The whole window is kept, since the next stop is unknown until Tab is pressed; the part
        // that matters is cut out afterwards.
        const QImage unfocused = window.grab().toImage();
        QTest::keyClick(before, Qt::Key_Tab);
        // A control that keeps Tab to itself fails here and ends the test, as the round cannot go
        // on from it.
        QTRY_VERIFY(QApplication::focusWidget() != before);
        QWidget *now = QApplication::focusWidget();
        ++stops;
        if (now->visibleRegion().isEmpty()) {
            outOfSight << nameOf(now);
            // In a do-while loop this jumps to the condition, so the end of the round is still
            // noticed.
            continue;
        }
        const QRect area = QRect(now->mapTo(&window, QPoint(0, 0)), now->size()).intersected(window.rect());
        const auto shown = [&] {
            // Both pictures are cut to the same rectangle, so their sizes match and the pixels are
            // compared one by one.
            return differingPixels(window.grab().toImage().copy(area), unfocused.copy(area)) > now->width();
        };
        // A stop that shows nothing within 5 seconds is noted and the round goes on, so one run
        // reports all of them.
        if (!QTest::qWaitFor(shown, 5000))
            unseen << nameOf(now);
    } while (QApplication::focusWidget() != window.timelineWidget && stops < 100);
    // Guards against a round so short that the two empty lists below would prove little.
    QVERIFY(stops >= 10);
    QVERIFY2(outOfSight.isEmpty(), qPrintable(QStringLiteral("out of sight: ") + outOfSight.join(QStringLiteral(", "))));
    QVERIFY2(unseen.isEmpty(), qPrintable(QStringLiteral("no focus shown on ") + unseen.join(QStringLiteral(", "))));
}

void tst_KeyboardFocus::textBoxKeys_data()
{
    QTest::addColumn<bool>("generator");
    QTest::newRow("Text Generator") << true;
    QTest::newRow("Paste Lyrics") << false;
}

// Tab leaves the box for the next control and types nothing; Ctrl+Return
// in the box accepts the dialog and types no new line.
void tst_KeyboardFocus::textBoxKeys()
{
    QFETCH(bool, generator);
    // The dialogs are made without a parent, so this pointer owns them and frees them even when a
    // failed check returns early; `box` only borrows.
    std::unique_ptr<QDialog> dialog;
    QTextEdit *box = nullptr;
    if (generator) {
        auto *text = new TextEditorDialog;
        // Fetched through the concrete type, because `dialog` knows only QDialog.
        box = text->textEdit;
        dialog.reset(text);
    } else {
        auto *lyrics = new LyricsImportDialog;
        box = lyrics->textEdit;
        dialog.reset(lyrics);
    }
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    dialog->show();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    box->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(box->hasFocus());
    // Gives the later comparisons something to catch: a typed tab or line break would make the
    // text differ from "Hello".
    QTest::keyClicks(box, QStringLiteral("Hello"));

    QTest::keyClick(box, Qt::Key_Tab);
    QTRY_VERIFY2(!box->hasFocus(), "Tab stayed in the text box");
    QCOMPARE(box->toPlainText(), QStringLiteral("Hello"));
    // Sent to whichever control Tab reached, so the way back into the box is checked as well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QTRY_VERIFY(box->hasFocus());

    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    // The signal may arrive after the key press returns, hence the wait.
    QTRY_COMPARE(accepted.count(), 1);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(box->toPlainText(), QStringLiteral("Hello"));
}

// Supplies main() with a QApplication, which widgets need; the moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_KeyboardFocus)
#include "tst_KeyboardFocus.moc"
