/*
 * Applies the application's theme by name and checks what comes out of it: the palette, the style
 * sheet and the pixels of rendered widgets. The palette and sheet belong to the one QApplication,
 * so the tests share them and their order matters. The first test needs an untouched application,
 * darkThemeIsInstalled then switches to "Dark", and the later tests look at that state without
 * setting it again. Qt Test runs the slots in the order of their declaration, so a new test that
 * needs the theme goes after darkThemeIsInstalled.
 */
#include "app/shell/Theme.h"
#include "tests/app/StyleName.h"

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <QSvgRenderer>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Samples the middle column, but near the bottom edge: for a button of 80 by 30 that is the point
// (40, 27). This lies inside the frame and clear of anything drawn in the centre.
QColor centreOf(QWidget &widget)
{
    const QImage picture = widget.grab().toImage();
    return picture.pixelColor(picture.width() / 2, picture.height() - 3);
}

// The contrast ratio of two colours as the accessibility guidelines define
// it: from 1 (the same) to 21 (black on white).
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &colour) {
        // Undoes the sRGB curve, since luminance is a weighted sum of linear light. Dark values
        // lie on the straight part of the curve, the rest on the power part.
        const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps black from dividing by zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Runs in one application: the names that change nothing are tried before "Dark".
class ThemeTest : public QObject
{
    Q_OBJECT

private slots:
    void otherNamesChangeNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("lower case") << "dark";
        QTest::newRow("upper case") << "DARK";
        QTest::newRow("empty") << "";
        QTest::newRow("light") << "Light";
    }
    // The name is matched exactly, including its case. The sheet must be empty here, which holds
    // only as long as no earlier test has installed the theme.
    void otherNamesChangeNothing()
    {
        QFETCH(QString, name);
        const QString style = underlyingStyleName();
        const QPalette palette = QApplication::palette();
        applyTheme(*qApp, name);
        QCOMPARE(underlyingStyleName(), style);
        QCOMPARE(QApplication::palette(), palette);
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    void darkThemeIsInstalled()
    {
        // Set before the theme is applied, so that a warning from either the call or the later
        // rendering fails this test. Qt Test lifts it again when the test function ends.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        applyTheme(*qApp, QStringLiteral("Dark"));
        QCOMPARE(underlyingStyleName(), QStringLiteral("fusion"));
        QVERIFY(!qApp->styleSheet().isEmpty());
        // Rendering with the sheet parses it; a parse failure is a warning.
        QPushButton button(QStringLiteral("parse"));
        button.grab();
    }

    void paletteRoles_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("Window") << int(QPalette::Window) << QColor(20, 20, 20);
        QTest::newRow("WindowText") << int(QPalette::WindowText) << QColor(220, 220, 220);
        QTest::newRow("Base") << int(QPalette::Base) << QColor(17, 17, 17);
        QTest::newRow("AlternateBase") << int(QPalette::AlternateBase) << QColor(30, 30, 30);
        QTest::newRow("ToolTipBase") << int(QPalette::ToolTipBase) << QColor(20, 20, 20);
        QTest::newRow("ToolTipText") << int(QPalette::ToolTipText) << QColor(220, 220, 220);
        QTest::newRow("Text") << int(QPalette::Text) << QColor(220, 220, 220);
        QTest::newRow("Button") << int(QPalette::Button) << QColor(42, 42, 42);
        QTest::newRow("ButtonText") << int(QPalette::ButtonText) << QColor(220, 220, 220);
        QTest::newRow("BrightText") << int(QPalette::BrightText) << QColor(255, 0, 0);
        QTest::newRow("Link") << int(QPalette::Link) << QColor(42, 130, 218);
        QTest::newRow("Highlight") << int(QPalette::Highlight) << QColor(42, 130, 218);
        QTest::newRow("HighlightedText") << int(QPalette::HighlightedText) << QColor(255, 255, 255);
    }
    // Reads the palette left by darkThemeIsInstalled; run alone, this test would see the
    // application's default colours.
    void paletteRoles()
    {
        QFETCH(int, role);
        QFETCH(QColor, colour);
        const QPalette palette = QApplication::palette();
        // The three groups share one colour per role, so the palette alone does not make disabled
        // widgets look different.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QBrush brush = palette.brush(group, QPalette::ColorRole(role));
            QCOMPARE(brush.style(), Qt::SolidPattern);
            QCOMPARE(brush.color(), colour);
        }
    }

    // The theme sets only the roles listed above. Those here have to come from Fusion's own
    // palette, so the theme must start from that and not from an empty one.
    void otherRolesKeepFusion()
    {
        const QPalette fusion = QApplication::style()->standardPalette();
        const QPalette palette = QApplication::palette();
        for (auto role : {QPalette::Light, QPalette::Mid, QPalette::Dark, QPalette::Shadow, QPalette::PlaceholderText})
            QCOMPARE(palette.color(QPalette::Active, role), fusion.color(QPalette::Active, role));
    }

    // Checked is amber and stays amber under the mouse; unchecked is grey
    // and lighter under the mouse.
    void checkableButtons_data()
    {
        QTest::addColumn<bool>("toolButton");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<QColor>("colour");
        for (bool tool : {false, true}) {
            const char *kind = tool ? "tool button" : "push button";
            // The row names are built from the kind, which gives four rows for each of the two
            // button classes.
            QTest::addRow("%s unchecked", kind) << tool << false << false << QColor(0x2a, 0x2a, 0x2a);
            QTest::addRow("%s unchecked, hovered", kind) << tool << false << true << QColor(0x38, 0x38, 0x38);
            QTest::addRow("%s checked", kind) << tool << true << false << QColor(0xd4, 0x88, 0x06);
            QTest::addRow("%s checked, hovered", kind) << tool << true << true << QColor(0xd4, 0x88, 0x06);
        }
    }
    void checkableButtons()
    {
        QFETCH(bool, toolButton);
        QFETCH(bool, checked);
        QFETCH(bool, hovered);
        QFETCH(QColor, colour);
        QWidget host;
        host.resize(200, 100);
        QAbstractButton *button = toolButton ? static_cast<QAbstractButton *>(new QToolButton(&host))
                                             : new QPushButton(&host);
        // Has to come before setChecked, which a button that is not checkable ignores.
        button->setCheckable(true);
        button->setChecked(checked);
        button->setGeometry(10, 10, 80, 30);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The button covers x 10 to 89 and y 10 to 39 of the host, so (50, 25) is on it and (150,
        // 80) is beside it. The pointer is moved in both cases, because it may still rest where
        // the last row left it.
        QTest::mouseMove(&host, hovered ? QPoint(50, 25) : QPoint(150, 80));
        // The hover state arrives through events, so the colour may only be read once the button
        // has noticed the mouse.
        QTRY_COMPARE(button->underMouse(), hovered);
        QCOMPARE(centreOf(*button), colour);
    }

    // An unchecked box stands out from the panel behind it at least as far as
    // the guidelines ask of controls (3:1), also where the box has a sheet of
    // its own for its text colour, as the inspector's boxes do.
    void uncheckedBoxesCanBeSeen_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("theme only") << QString();
        QTest::newRow("own text colour") << QStringLiteral("color: #aaaaaa;");
    }
    void uncheckedBoxesCanBeSeen()
    {
        QFETCH(QString, sheet);
        QWidget host;
        host.resize(200, 60);
        auto *box = new QCheckBox(QStringLiteral("Rot"), &host);
        box->setStyleSheet(sheet);
        box->setGeometry(10, 10, 120, 24);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        const QImage picture = host.grab().toImage();
        // A point outside the box, which ends at x 129 and y 33, so this is the plain panel.
        const QColor behind = picture.pixelColor(190, 50);
        QStyleOptionButton option;
        option.initFrom(box);
        // The style gives the rectangle in the box's own coordinates. It is moved by the box's
        // position because the picture was taken of the host.
        const QRect indicator =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(box->pos());
        QVERIFY(!indicator.isEmpty());
        // Starts at the lowest ratio there is. The strongest pixel decides, so a thin frame is
        // enough and the inside may stay as dark as the panel. On a panel of grey 20, for example,
        // some pixel has to be about grey 98 or lighter.
        double strongest = 1;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y)
            for (int x = indicator.left(); x <= indicator.right(); ++x)
                strongest = std::max(strongest, contrast(picture.pixelColor(x, y), behind));
        QVERIFY2(strongest >= 3.0, qPrintable(QString::number(strongest)));
    }

    // The arrows are judged by the room the style gives them: a width of 0 leaves nothing to draw
    // or click, and the whole field is free for the number.
    void numberFieldsHaveNoArrows()
    {
        QDoubleSpinBox spin;
        spin.resize(120, 30);
        spin.show();
        QVERIFY(QTest::qWaitForWindowExposed(&spin));
        QStyleOptionSpinBox option;
        option.initFrom(&spin);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        for (auto control : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown})
            QCOMPARE(spin.style()->subControlRect(QStyle::CC_SpinBox, &option, control, &spin).width(), 0);
    }

    // The dock buttons' pictures are the SVG documents the sheet carries:
    // 24 by 24, light grey strokes, shown on the dock's title bar.
    void dockButtonIcons()
    {
        // The pattern follows the sheet's spelling to the blank. If the rule is laid out
        // differently in the theme, nothing matches and the count below fails. Group 1 is the
        // button's name, group 2 the encoded document.
        const QRegularExpression dataUrl(QStringLiteral(
            "QDockWidget::(close|float)-button \\{ image: url\\(data:image/svg\\+xml;base64,([A-Za-z0-9+/=]+)\\); \\}"));
        std::map<QString, QImage> pictures;
        auto match = dataUrl.globalMatch(qApp->styleSheet());
        while (match.hasNext()) {
            const auto m = match.next();
            QSvgRenderer renderer(QByteArray::fromBase64(m.captured(2).toLatin1()));
            QVERIFY(renderer.isValid());
            QCOMPARE(renderer.viewBox(), QRect(0, 0, 24, 24));
            QImage picture(24, 24, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels, and the alpha checks below need the untouched
            // ones to be fully transparent.
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            renderer.render(&painter);
            painter.end();
            pictures[m.captured(1)] = picture;
        }
        // Both rules must have been found; the map keeps one picture per name.
        QCOMPARE(pictures.size(), size_t(2));
        // The cross of the close button crosses the middle; the float button's frame leaves it empty.
        QCOMPARE(pictures["close"].pixelColor(12, 12), QColor(0xdc, 0xdc, 0xdc));
        QCOMPARE(pictures["float"].pixelColor(12, 12).alpha(), 0);
        // The left side of the float button's frame runs through x = 3, so the picture is known to
        // be drawn and not merely empty in the middle.
        QCOMPARE(pictures["float"].pixelColor(3, 12), QColor(0xdc, 0xdc, 0xdc));

        QMainWindow window;
        auto *dock = new QDockWidget(QStringLiteral("Media Bin"), &window);
        dock->setWidget(new QWidget);
        window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // These are the object names Qt itself gives to the two buttons of a dock's title bar.
        for (const auto &[name, button] : {std::pair{QStringLiteral("close"), "qt_dockwidget_closebutton"},
                                           std::pair{QStringLiteral("float"), "qt_dockwidget_floatbutton"}}) {
            auto *shown = dock->findChild<QAbstractButton *>(QLatin1String(button));
            QVERIFY(shown);
            // Compares the icon Qt took from the sheet with the picture rendered above, pixel by
            // pixel. The format is converted first, since images of different formats do not count
            // as equal.
            QCOMPARE(shown->icon().pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                     pictures[name]);
        }
    }
};

QTEST_MAIN(ThemeTest)
#include "tst_Theme.moc"
