// The scrubbing number field: steps per pixel of drag, the 2-pixel start
// threshold, the 100-pixel jump rule, the wrap at the screen's edges, the
// arrow zones, typed values (any number taken, made to fit the field; a
// point or a comma read as the decimal mark in every locale, never as a group
// separator, and the value shown in Latin digits with a point) and the click
// that selects the value for typing, and the scrub start and end signals.

#include "inspector/ScrubbingSpinBox.h"
#include "tests/support/LocaleTyping.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Both roads a press takes: the line edit (nearly the whole face) and the
// spin box's own frame.
enum class Road { LineEdit, Frame };

// A shown, active window with one 300-pixel field, and spies on its three signals. With arrow
// zones of 24 pixels at both ends, presses at 100.4 or 150 land in the part that arms a drag.
struct Field
{
    QMainWindow window;
    ScrubbingSpinBox *box = nullptr;
    QSignalSpy *started = nullptr;
    QSignalSpy *ended = nullptr;
    QSignalSpy *changed = nullptr;

    // The range is set before the value, so starts such as 9980 or 10000 are measured against the
    // wide range. The spies come last, so the set-up's own changes are not counted and the counts
    // start at zero.
    explicit Field(double step = 1.0, double value = 0.0)
    {
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        box = new ScrubbingSpinBox(central);
        box->setRange(-10000, 10000);
        box->setDecimals(2);
        box->setSingleStep(step);
        box->setValue(value);
        box->setFixedWidth(300);
        layout->addWidget(box);
        // The window takes ownership of the central widget and, through it, of the layout and the
        // box, so box is a plain pointer that must not be deleted here.
        window.setCentralWidget(central);
        window.move(200, 200);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        started = new QSignalSpy(box, &ScrubbingSpinBox::scrubStarted);
        ended = new QSignalSpy(box, &ScrubbingSpinBox::scrubEnded);
        changed = new QSignalSpy(box, &ScrubbingSpinBox::valueChanged);
    }
    // The body runs before the window member is destroyed, so the spies go while the box they
    // watch still exists.
    ~Field()
    {
        delete started;
        delete ended;
        delete changed;
    }

    QWidget *target(Road road) const
    {
        if (road == Road::LineEdit)
            return box->editor();
        return box;
    }
    // The global point at local x of the box, on its middle line.
    QPointF global(double x) const { return QPointF(box->mapToGlobal(QPoint(0, box->height() / 2))) + QPointF(x, 0); }

    // Delivers the event directly and at once, without moving the real pointer. The local position
    // is worked out for the receiving widget, so one global point serves both roads, and fractions
    // of a pixel are kept.
    void send(Road road, QEvent::Type type, QPointF globalPos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget *w = target(road);
        QMouseEvent event(type, w->mapFromGlobal(globalPos), globalPos, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
    // The last argument is the set of buttons held after the event: left after a press and during
    // a drag, none after a release. A move's own button is NoButton, since no button changed.
    void press(Road road, QPointF at) { send(road, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    void drag(Road road, QPointF at) { send(road, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void release(Road road, QPointF at) { send(road, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    // Differs from drag only in that no button is held.
    void hover(Road road, QPointF at) { send(road, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
};

} // namespace

// Has to stand at global scope, outside the unnamed namespace, because the macro specialises a
// template of Qt's. The Road columns depend on it.
Q_DECLARE_METATYPE(Road)

class tst_ScrubbingSpinBox : public QObject
{
    Q_OBJECT

private slots:
    void arrowZoneClickSteps_data();
    void arrowZoneClickSteps();
    void arrowClickAtMaximumStillSignals();
    void scrubStartsPastTwoPixels_data();
    void scrubStartsPastTwoPixels();
    void stepPerPixelWithinRange_data();
    void stepPerPixelWithinRange();
    void jumpOfHundredPixelsIsIgnored();
    void pointerWrapsAtScreenEdges();
    void releaseWithoutDragKeepsTextEditing();
    void typedValueCommitsOnReturn();
    void typedNumberIsTaken_data();
    void typedNumberIsTaken();
    void typedInAnyLocale_data();
    void typedInAnyLocale();
    void clickSelectsTheValueOnce();
    void spaceAndReturnNeverReachShortcuts();
    void wheelScrollsThePanelInstead();
    void hoverZonesSetTheCursor();
};

// The field starts at 5 with a step of 1, so 4 is a step down, 6 a step up and 5 no step. The
// scrubs column is how often the start and end signals are expected: a step counts as one complete
// scrub.
void tst_ScrubbingSpinBox::arrowZoneClickSteps_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<bool>("fromRight");
    QTest::addColumn<int>("offset");
    QTest::addColumn<double>("expected");
    QTest::addColumn<int>("scrubs");
    // The zones end 24 pixels in; a pixel further arms a drag instead.
    QTest::newRow("left edge of left zone") << Road::LineEdit << false << 2 << 4.0 << 1;
    QTest::newRow("24 px from left steps down") << Road::LineEdit << false << 24 << 4.0 << 1;
    QTest::newRow("25 px from left arms") << Road::LineEdit << false << 25 << 5.0 << 0;
    QTest::newRow("24 px from right steps up") << Road::LineEdit << true << 24 << 6.0 << 1;
    QTest::newRow("25 px from right arms") << Road::LineEdit << true << 25 << 5.0 << 0;
    QTest::newRow("frame, left zone") << Road::Frame << false << 1 << 4.0 << 1;
    QTest::newRow("frame, right zone") << Road::Frame << true << 1 << 6.0 << 1;
}

void tst_ScrubbingSpinBox::arrowZoneClickSteps()
{
    QFETCH(Road, road);
    QFETCH(bool, fromRight);
    QFETCH(int, offset);
    QFETCH(double, expected);
    QFETCH(int, scrubs);
    Field f(1.0, 5.0);
    // The box is 300 wide, so 24 from the right is x = 276, still in the zone, and 25 is x = 275,
    // just outside it.
    const double x = fromRight ? f.box->width() - offset : offset;
    f.press(road, f.global(x));
    f.release(road, f.global(x));
    QCOMPARE(f.box->value(), expected);
    QCOMPARE(f.started->count(), scrubs);
    QCOMPARE(f.ended->count(), scrubs);
    // Only a step gives up the focus. A click that merely armed a drag is left to text editing, so
    // those rows do not check it.
    if (scrubs)
        QVERIFY(!f.box->hasFocus());
}

void tst_ScrubbingSpinBox::arrowClickAtMaximumStillSignals()
{
    Field f(1.0, 10000.0);
    const double x = f.box->width() - 5;
    f.press(Road::LineEdit, f.global(x));
    // No release has been sent yet: the step and both scrub signals belong to the press. At the
    // maximum the value cannot rise, so valueChanged stays silent while the scrub pair still
    // comes.
    QCOMPARE(f.box->value(), 10000.0);
    QCOMPARE(f.changed->count(), 0);
    QCOMPARE(f.started->count(), 1);
    QCOMPARE(f.ended->count(), 1);
}

void tst_ScrubbingSpinBox::scrubStartsPastTwoPixels_data()
{
    QTest::addColumn<Road>("road");
    QTest::newRow("line edit") << Road::LineEdit;
    QTest::newRow("frame") << Road::Frame;
}

void tst_ScrubbingSpinBox::scrubStartsPastTwoPixels()
{
    QFETCH(Road, road);
    Field f(1.0, 0.0);
    // A press at 100.4 px: 101 and 102 stay within 2 px; 103 starts the
    // scrub and applies only its own pixel.
    const QPointF pressAt = f.global(100.4);
    f.press(road, pressAt);
    f.drag(road, pressAt + QPointF(0.6, 0));
    f.drag(road, pressAt + QPointF(1.6, 0));
    QCOMPARE(f.started->count(), 0);
    QCOMPARE(f.box->value(), 0.0);
    // The distance from the press is now 2.6 px. Only the pixel from 102 to 103 counts, so the
    // value becomes 1 and not 3: the moves inside the threshold are used up without effect.
    f.drag(road, pressAt + QPointF(2.6, 0));
    QCOMPARE(f.started->count(), 1);
    QCOMPARE(f.box->value(), 1.0);
    // From 103 back to 99 is -4, which takes the value from 1 to -3. Once started, a scrub has no
    // threshold any more, even when it passes the press point again.
    f.drag(road, pressAt + QPointF(-1.4, 0));
    QCOMPARE(f.box->value(), -3.0);
    QCOMPARE(f.ended->count(), 0);
    // The end signal waits for the release, and the focus goes with it.
    f.release(road, pressAt + QPointF(-1.4, 0));
    QCOMPARE(f.started->count(), 1);
    QCOMPARE(f.ended->count(), 1);
    QVERIFY(!f.box->hasFocus());
}

// With a step of 10, five pixels are worth 50. From 9980 that would reach 10030, so the value
// stops at 10000.
void tst_ScrubbingSpinBox::stepPerPixelWithinRange_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("expected");
    QTest::newRow("5 px of 10 each") << 0.0 << 50.0;
    QTest::newRow("stops at the maximum") << 9980.0 << 10000.0;
}

void tst_ScrubbingSpinBox::stepPerPixelWithinRange()
{
    QFETCH(double, start);
    QFETCH(double, expected);
    Field f(10.0, start);
    const QPointF pressAt = f.global(150);
    f.press(Road::LineEdit, pressAt);
    // One move both crosses the threshold and counts in full: with no earlier move, all five
    // pixels are measured from the press.
    f.drag(Road::LineEdit, pressAt + QPointF(5, 0));
    QCOMPARE(f.box->value(), expected);
    f.release(Road::LineEdit, pressAt + QPointF(5, 0));
    QCOMPARE(f.ended->count(), 1);
}

void tst_ScrubbingSpinBox::jumpOfHundredPixelsIsIgnored()
{
    Field f(1.0, 0.0);
    const QPointF pressAt = f.global(150);
    f.press(Road::LineEdit, pressAt);
    f.drag(Road::LineEdit, pressAt + QPointF(10, 0));
    QCOMPARE(f.box->value(), 10.0);
    // A move of exactly 100 px already counts as a jump. It leaves the value at 10 but still
    // becomes the new reference point, so the 3 px that follow give 13.
    f.drag(Road::LineEdit, pressAt + QPointF(110, 0));
    QCOMPARE(f.box->value(), 10.0);
    // The next event measures from where the jump went.
    f.drag(Road::LineEdit, pressAt + QPointF(113, 0));
    QCOMPARE(f.box->value(), 13.0);

    // A first event that jumps starts nothing.
    f.release(Road::LineEdit, pressAt + QPointF(113, 0));
    f.press(Road::LineEdit, pressAt);
    f.drag(Road::LineEdit, pressAt + QPointF(-100, 0));
    // The one start counted here is the first scrub's; the second press added none.
    QCOMPARE(f.started->count(), 1);
    QCOMPARE(f.box->value(), 13.0);
}

// Follows the pointer to the left edge, over to the right side and back again. The expected value
// is added up along the way, one unit per pixel, and the jump across the screen must never enter
// it.
void tst_ScrubbingSpinBox::pointerWrapsAtScreenEdges()
{
    Field f(1.0, 0.0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPointF pressAt = f.global(150);
    const double y = pressAt.y();
    f.press(Road::LineEdit, pressAt);
    f.drag(Road::LineEdit, pressAt - QPointF(50, 0));
    QCOMPARE(f.box->value(), -50.0);

    // Leftwards across the screen in steps under 100 px: at the left edge
    // the pointer reappears 5 px inside the right edge.
    double x = pressAt.x() - 50;
    double expected = -50.0;
    // Stops while one more step would come within 2 px of the edge. The remaining way is then at
    // most 61 px, so the last move stays below the 100-pixel limit too.
    while (x - 60 > screen.left() + 2) {
        x -= 60;
        expected -= 60;
        f.drag(Road::LineEdit, QPointF(x, y));
    }
    // One pixel inside the screen's first column is enough to set off the wrap.
    const double edge = screen.left() + 1;
    expected -= x - edge;
    f.drag(Road::LineEdit, QPointF(edge, y));
    QCOMPARE(f.box->value(), expected);
    const int right = screen.left() + screen.width() - 1;
    // Polled, because a moved cursor may take a moment to show up in the window system.
    QTRY_COMPARE(QCursor::pos().x(), right - 5);
    // The value keeps falling smoothly from the wrapped position.
    f.drag(Road::LineEdit, QPointF(right - 9, y));
    QCOMPARE(f.box->value(), expected - 4);

    // And the other way round at the right edge.
    f.drag(Road::LineEdit, QPointF(right - 1, y));
    QCOMPARE(f.box->value(), expected - 4 + 8);
    QTRY_COMPARE(QCursor::pos().x(), screen.left() + 5);
    f.release(Road::LineEdit, QPointF(screen.left() + 5, y));
    QCOMPARE(f.ended->count(), 1);
}

void tst_ScrubbingSpinBox::releaseWithoutDragKeepsTextEditing()
{
    Field f(1.0, 7.0);
    const QPointF at = f.global(150);
    f.press(Road::LineEdit, at);
    // One pixel stays within the threshold, so the release ends no scrub: no signals, the same
    // value, and the focus stays for typing.
    f.drag(Road::LineEdit, at + QPointF(1, 0));
    f.release(Road::LineEdit, at + QPointF(1, 0));
    QCOMPARE(f.box->value(), 7.0);
    QCOMPARE(f.started->count(), 0);
    QCOMPARE(f.ended->count(), 0);
    QVERIFY(f.box->hasFocus());
}

void tst_ScrubbingSpinBox::typedValueCommitsOnReturn()
{
    Field f(1.0, 7.0);
    f.box->setFocus();
    QTRY_VERIFY(f.box->hasFocus());
    f.box->selectAll();
    QTest::keyClicks(f.box, QStringLiteral("42"));
    // Typing alone changes nothing. Return commits the text, sends one valueChanged and gives up
    // the focus, and none of it counts as a scrub.
    QCOMPARE(f.changed->count(), 0);
    QTest::keyClick(f.box, Qt::Key_Return);
    QCOMPARE(f.box->value(), 42.0);
    QCOMPARE(f.changed->count(), 1);
    QVERIFY(!f.box->hasFocus());
    QCOMPARE(f.started->count(), 0);
}

// The field starts at 7 with a range of -10000 to 10000 and two decimals. A number outside is cut
// to the nearer end, 1.236 becomes 1.24, and text without a number brings 7 back.
void tst_ScrubbingSpinBox::typedNumberIsTaken_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byReturn"); // else the focus leaves the field
    QTest::addColumn<double>("expected");
    QTest::newRow("in the range, Return") << "" << "42" << true << 42.0;
    QTest::newRow("in the range, focus leaves") << "" << "-3.5" << false << -3.5;
    QTest::newRow("above the range: its top") << "" << "20000" << true << 10000.0;
    QTest::newRow("below the range: its bottom") << "" << "-123456" << false << -10000.0;
    QTest::newRow("more decimals than shown: rounded") << "" << "1.236" << true << 1.24;
    QTest::newRow("before a suffix") << "%" << "40" << true << 40.0;
    QTest::newRow("no number: the value stays") << "" << "-" << true << 7.0;
}

void tst_ScrubbingSpinBox::typedNumberIsTaken()
{
    QFETCH(QString, suffix);
    QFETCH(QString, typed);
    QFETCH(bool, byReturn);
    QFETCH(double, expected);
    Field f(1.0, 7.0);
    f.box->setSuffix(suffix);
    // The window gave the field the focus; a user comes from elsewhere.
    f.box->clearFocus();
    // The click that gives the focus selects the number, so the typed keys replace 7.00 and leave
    // the suffix in place.
    QTest::mouseClick(f.box->editor(), Qt::LeftButton, Qt::NoModifier, f.box->editor()->rect().center());
    QVERIFY(f.box->hasFocus());
    QTest::keyClicks(f.box, typed);
    // Looks at the text before the commit: 20000 must be accepted key by key, though it is above
    // the range, and is fitted only afterwards.
    QCOMPARE(f.box->editor()->text(), typed + suffix);
    if (byReturn)
        QTest::keyClick(f.box, Qt::Key_Return);
    else
        f.box->clearFocus();
    QVERIFY(!f.box->hasFocus());
    QCOMPARE(f.box->value(), expected);
    // Where the value ends at the 7 it began with, no change may be signalled; otherwise exactly
    // one.
    QCOMPARE(f.changed->count(), expected == 7.0 ? 0 : 1);
    QCOMPARE(f.started->count(), 0);
}

void tst_ScrubbingSpinBox::typedInAnyLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("expected");
    // Two decimals with a point in every row, whatever the locale and however the number was
    // typed.
    QTest::addColumn<QString>("shown"); // after the commit
    QTest::newRow("en_US, comma") << "en_US" << "" << "12,5" << 12.5 << "12.50";
    QTest::newRow("en_US, point") << "en_US" << "" << "12.5" << 12.5 << "12.50";
    QTest::newRow("en_US, opacity with a comma") << "en_US" << "%" << "75,5" << 75.5 << "75.50%";
    QTest::newRow("de_DE, point") << "de_DE" << "" << "12.5" << 12.5 << "12.50";
    QTest::newRow("de_DE, comma") << "de_DE" << "" << "-12,5" << -12.5 << "-12.50";
    QTest::newRow("fr_FR, point") << "fr_FR" << "" << "12.5" << 12.5 << "12.50";
    QTest::newRow("ar_EG, point") << "ar_EG" << "" << "12.5" << 12.5 << "12.50";
    QTest::newRow("ar_EG, its own digits and mark") << "ar_EG" << "" << "\u0661\u0662\u066B\u0665" << 12.5 << "12.50";
    // A refused text leaves the starting 7. Read as a grouped number, 1234.5 would have been cut
    // to 1000, the top of the range this test sets.
    QTest::newRow("de_DE, grouped: refused") << "de_DE" << "" << "1.234,5" << 7.0 << "7.00";
    QTest::newRow("en_US, grouped: refused") << "en_US" << "" << "1,234.5" << 7.0 << "7.00";
}

void tst_ScrubbingSpinBox::typedInAnyLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, suffix);
    QFETCH(QString, typed);
    QFETCH(double, expected);
    QFETCH(QString, shown);
    // Declared before the field, so the field is built while it is in place and destroyed before
    // it goes.
    const DefaultLocale user(locale);
    Field f(1.0, 7.0);
    f.box->setRange(-1000, 1000);
    f.box->setSuffix(suffix);
    f.box->clearFocus();
    QTest::mouseClick(f.box->editor(), Qt::LeftButton, Qt::NoModifier, f.box->editor()->rect().center());
    QVERIFY(f.box->hasFocus());
    typeKeys(f.box, typed);
    QTest::keyClick(f.box, Qt::Key_Return);
    QCOMPARE(f.box->value(), expected);
    QCOMPARE(f.box->editor()->text(), shown);
}

void tst_ScrubbingSpinBox::clickSelectsTheValueOnce()
{
    Field f(1.0, 7.0);
    f.box->setSuffix(QStringLiteral("px"));
    QLineEdit *face = f.box->editor();
    // Showing the window may already have focused the field, and only a click that brings the
    // focus selects the number.
    f.box->clearFocus();
    // The click that gives the focus selects the number, not the suffix.
    QTest::mouseClick(face, Qt::LeftButton, Qt::NoModifier, face->rect().center());
    QCOMPARE(face->selectedText(), QStringLiteral("7.00"));
    // A click in the field being edited places the cursor.
    QTest::mouseClick(face, Qt::LeftButton, Qt::NoModifier, face->rect().center());
    QVERIFY(!face->hasSelectedText());
    QVERIFY(f.box->hasFocus());
    // A scrub selects nothing and ends the editing.
    const QPointF at = f.global(150);
    f.box->clearFocus();
    // The moves after this press start from the same global point, so 10 px take the value from 7
    // to 17.
    QTest::mousePress(face, Qt::LeftButton, Qt::NoModifier, face->mapFromGlobal(at.toPoint()));
    f.drag(Road::LineEdit, at + QPointF(10, 0));
    f.release(Road::LineEdit, at + QPointF(10, 0));
    QCOMPARE(f.box->value(), 17.0);
    QVERIFY(!face->hasSelectedText());
    QVERIFY(!f.box->hasFocus());
}

void tst_ScrubbingSpinBox::spaceAndReturnNeverReachShortcuts()
{
    Field f(1.0, 7.0);
    auto *space = new QAction(&f.window);
    space->setShortcut(Qt::Key_Space);
    auto *enter = new QAction(&f.window);
    enter->setShortcut(Qt::Key_Return);
    // Added to the window, the actions' shortcuts hold anywhere in it, also while the field has
    // the focus. The field must therefore keep both keys for itself.
    f.window.addAction(space);
    f.window.addAction(enter);
    QSignalSpy spaceSpy(space, &QAction::triggered);
    QSignalSpy enterSpy(enter, &QAction::triggered);
    f.box->setFocus();
    QTRY_VERIFY(f.box->hasFocus());
    // Space goes first, because Return ends the editing and takes the focus away.
    QTest::keyClick(f.box, Qt::Key_Space);
    QCOMPARE(spaceSpy.count(), 0);
    QTest::keyClick(f.box, Qt::Key_Return);
    QCOMPARE(enterSpy.count(), 0);
    // Away from the field the shortcut works.
    f.box->clearFocus();
    f.window.setFocus();
    // Shows that the shortcut works at all; without this, a count of zero above would prove
    // nothing.
    QTest::keyClick(&f.window, Qt::Key_Space);
    QCOMPARE(spaceSpy.count(), 1);
}

void tst_ScrubbingSpinBox::wheelScrollsThePanelInstead()
{
    QScrollArea area;
    auto *content = new QWidget;
    content->setFixedSize(300, 3000);
    auto *box = new ScrubbingSpinBox(content);
    box->setGeometry(10, 10, 200, 30);
    box->setValue(3.0);
    area.setWidget(content);
    area.resize(320, 300);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    const QPoint local(100, 15);
    // An angle of -120 is one wheel notch downwards, which an ordinary Qt spin box would take as a
    // step.
    QWheelEvent wheel(QPointF(local), QPointF(box->mapToGlobal(local)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
    QCOMPARE(box->value(), 3.0);
    // Ignored, so that the enclosing panel takes it.
    QVERIFY(!wheel.isAccepted());
}

// The zone is 1 at the left arrow, 2 at the right one and 0 in between. The shape is checked on
// both the line edit and the box, since the pointer can be over either.
void tst_ScrubbingSpinBox::hoverZonesSetTheCursor()
{
    Field f(1.0, 0.0);
    f.hover(Road::LineEdit, f.global(10));
    QCOMPARE(f.box->hoveredZone(), 1);
    QCOMPARE(f.box->editor()->cursor().shape(), Qt::PointingHandCursor);
    f.hover(Road::Frame, f.global(f.box->width() - 3));
    QCOMPARE(f.box->hoveredZone(), 2);
    f.hover(Road::LineEdit, f.global(150));
    QCOMPARE(f.box->hoveredZone(), 0);
    QCOMPARE(f.box->editor()->cursor().shape(), Qt::SizeHorCursor);
    QCOMPARE(f.box->cursor().shape(), Qt::SizeHorCursor);
    // Back into the left zone first, so that the leave event has a zone to clear.
    f.hover(Road::LineEdit, f.global(10));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.box, &leave);
    QCOMPARE(f.box->hoveredZone(), 0);
}

// Widgets, focus and cursors need a full QApplication, hence not the guiless main.
QTEST_MAIN(tst_ScrubbingSpinBox)
#include "tst_ScrubbingSpinBox.moc"
