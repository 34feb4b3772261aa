/*
 * Gives the application its dark look in three layers: a style built on Fusion, a palette and a
 * style sheet, which `applyTheme` sets in that order. The sheet and the style share the dock
 * buttons' pictures, the sheet as data URLs and the style as icons. Headings the sheet upper-cases
 * pass through `headingFont`, which falls back to the letters as written when the capitals have no
 * glyphs; both the drawing in the style and the measuring in `dockWidthForTitle` ask it, so a dock
 * is measured with the font its title is drawn in.
 */
#include "app/shell/Theme.h"

#include "app/shell/FocusRing.h"
#include "inspector/ButtonLook.h"

#include <QApplication>
#include <QDockWidget>
#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QRawFont>
#include <QString>
#include <QStyleFactory>
#include <QStyleOptionDockWidget>
#include <QSvgRenderer>
#include <QTextLayout>

#include <algorithm>

namespace {

// Room around a dock's title: above and below, and on either side.
constexpr int dockTitlePaddingY = 6;
// The sheet's title rule and `dockWidthForTitle` both use these two, so the computed width follows
// a change made here.
constexpr int dockTitlePaddingX = 10;

// The dock title buttons' pictures, SVG documents 24 by 24, stroked light
// grey, no fill. The sheet carries them as data URLs, so the theme needs no
// icon files.
QByteArray svgDocument(const char *shapes)
{
    return QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
                             "viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"#dcdcdc\" stroke-width=\"2\" "
                             "stroke-linecap=\"round\" stroke-linejoin=\"round\">")
           + QByteArray(shapes) + QByteArrayLiteral("</svg>");
}

const QByteArray &closeIcon()
{
    // Built on the first call and kept, so the reference handed out stays good for the style and
    // the sheet alike.
    static const QByteArray svg =
        svgDocument(R"(<line x1="18" y1="6" x2="6" y2="18"/><line x1="6" y1="6" x2="18" y2="18"/>)");
    return svg;
}

const QByteArray &floatIcon()
{
    static const QByteArray svg =
        svgDocument(R"(<rect x="3" y="3" width="18" height="18" rx="2" ry="2"/><polygon points="13 3 13 9 19 9"/>)");
    return svg;
}

QString dataUrl(const QByteArray &svg)
{
    // Base64 keeps the quotes, angle brackets and the # of the stroke colour out of the sheet's
    // url(...), where they would need escaping.
    return QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toBase64());
}

// Needs the application object to exist, as any QPixmap does. 22 is the icon-size the sheet gives
// the dock buttons; 44 and 48 are twice 22 and 24, so a screen scaled by two gets a picture drawn
// at its size rather than a stretched one.
QIcon iconOf(const QByteArray &svg)
{
    QSvgRenderer renderer(svg);
    QIcon icon;
    for (int size : {22, 24, 44, 48}) {
        QPixmap picture(size, size);
        // A new pixmap's content is undefined, and the drawing covers only its strokes.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

// Whether every letter of `text`, upper-cased, has a glyph in some font that
// Qt finds for `font`. Georgian letters, for one, have capitals (Mtavruli)
// that few fonts draw.
bool capitalsDrawable(const QFont &font, const QString &text)
{
    // Text with nothing to upper-case, such as digits, needs no layout. Upper-casing can lengthen
    // a text ("ß" becomes "SS"), so the loop below goes over the capitals, not over `text`.
    const QString capitals = text.toUpper();
    if (capitals == text)
        return true;
    // The text is in capitals already; the layout must take it as it stands.
    QFont plain = font;
    plain.setCapitalization(QFont::MixedCase);
    QTextLayout layout(capitals, plain);
    layout.beginLayout();
    // glyphRuns gives only text that has been put in lines. No width is set, so nothing is wrapped
    // for lack of room; the loop ends once all the text is placed.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    for (int i = 0; i < capitals.size(); ++i) {
        const QChar c = capitals.at(i);
        // A surrogate is half a character and can't be looked up alone, so letters outside the
        // 16-bit range count as drawable. Digits, spaces and punctuation are passed over:
        // upper-casing is not what would make them boxes.
        if (c.isSurrogate() || !c.isLetter())
            continue;
        bool found = false;
        // The run carries the font Qt chose for this one character, a fallback included. When no
        // font has the glyph, the run's font does not support the character either, and one such
        // letter is enough to refuse the capitals.
        for (const QGlyphRun &run : layout.glyphRuns(i, 1))
            found = found || run.rawFont().supportsCharacter(c);
        if (!found)
            return false;
    }
    return true;
}

// Fusion, with the dock title buttons' pictures. Qt's style sheets draw no
// `image` on a dock widget's buttons and load no data URLs, so the pictures
// the sheet names reach the buttons as the style's standard icons instead.
class DarkStyle : public QProxyStyle
{
public:
    // The proxy takes ownership of the Fusion style. The pictures are rendered once here, and
    // `standardIcon` hands out the same icons each time.
    DarkStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
        , closeButton(iconOf(closeIcon()))
        , floatButton(iconOf(floatIcon()))
    {
    }

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        // The float button asks for the "normal" title bar icon. The answer goes by icon alone, so
        // other widgets that ask for one of these three get the same pictures.
        switch (icon) {
        case SP_TitleBarCloseButton:
        case SP_DockWidgetCloseButton:
            return closeButton;
        case SP_TitleBarNormalButton:
            return floatButton;
        default:
            return QProxyStyle::standardIcon(icon, option, widget);
        }
    }

    // Fusion outlines a check box in a shade of the window colour, which on
    // this palette is darker than the window itself: the box gets a light
    // frame instead, so that an unchecked box can be seen.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Fusion draws first, so the frame lands on top of its darker outline.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(Qt::NoBrush);
        // The highlight colour shows only when the focus is being moved by keyboard; a box focused
        // by a click keeps the grey frame.
        const bool focused = option->state.testFlag(State_HasFocus) && option->state.testFlag(State_KeyboardFocusChange);
        painter->setPen(focused ? option->palette.color(QPalette::Highlight) : QColor(0x8a, 0x8a, 0x8a));
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size: for a box 16
        // wide, a width of 15 puts the edges on columns 0 and 15, inside the box.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }

    // Headings the sheet upper-cases ("text-transform: uppercase") keep their
    // letters as written where the capitals would be drawn as boxes, cut
    // short again where the letters as written are wider.
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole) const override
    {
        // The painter's font tells whether this is an upper-cased heading; for other text
        // `headingFont` returns it unchanged and the base style draws as usual.
        const QFont font = painter->font();
        const QFont drawn = headingFont(font, text);
        if (drawn == font) {
            QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
            return;
        }
        painter->setFont(drawn);
        // Wrapped text can run on to another line and is left whole; a single line is cut to the
        // rectangle by the font now set, so the painter's font has to change before this measure.
        const QString shown =
            flags & Qt::TextWordWrap ? text : painter->fontMetrics().elidedText(text, Qt::ElideRight, rect.width());
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, shown, textRole);
        // The painter is the caller's, which may go on drawing with it.
        painter->setFont(font);
    }

private:
    QIcon closeButton;
    QIcon floatButton;
};

void setDarkPalette(QApplication &application)
{
    // Starts from the palette in force, so roles not listed below keep their colours.
    QPalette palette = QApplication::palette();
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, QColor(20, 20, 20)},
        {QPalette::WindowText, QColor(220, 220, 220)},
        {QPalette::Base, QColor(17, 17, 17)},
        {QPalette::AlternateBase, QColor(30, 30, 30)},
        {QPalette::ToolTipBase, QColor(20, 20, 20)},
        {QPalette::ToolTipText, QColor(220, 220, 220)},
        {QPalette::Text, QColor(220, 220, 220)},
        {QPalette::Button, QColor(42, 42, 42)},
        {QPalette::ButtonText, QColor(220, 220, 220)},
        {QPalette::BrightText, QColor(255, 0, 0)},
        {QPalette::Link, QColor(42, 130, 218)},
        {QPalette::Highlight, QColor(42, 130, 218)},
        {QPalette::HighlightedText, QColor(255, 255, 255)},
    };
    // QPalette::All sets the active, inactive and disabled groups alike, so the palette itself
    // does not dim disabled text.
    for (const auto &[role, colour] : roles)
        palette.setBrush(QPalette::All, role, QBrush(colour));
    application.setPalette(palette);
}

QString darkStyleSheet()
{
    // All five places are filled by a single arg call, which does not look for place markers
    // inside the inserted texts; chained calls would. %3 and %4 become "6px 10px". %5 stands after
    // the general button rules because, of rules of equal weight, the later one wins.
    return QStringLiteral(R"(
QWidget { color: #dcdcdc; font-family: "Segoe UI", "Helvetica Neue", Helvetica, Arial, sans-serif; font-size: 12px; }
QMainWindow { background-color: #141414; }
QMenuBar { background-color: #141414; border-bottom: 1px solid #111111; }
QMenuBar::item { spacing: 3px; padding: 6px 14px; background: transparent; }
QMenuBar::item:selected { background: #2a2a2a; border-radius: 3px; }
QMenu { background-color: #1e1e1e; border: 1px solid #333333; padding: 4px 0px; }
QMenu::item { padding: 6px 32px 6px 24px; }
QMenu::item:selected { background-color: #2a82da; color: white; }
QToolBar { background-color: #141414; border-bottom: 1px solid #111111; padding: 4px; spacing: 8px; }
QToolBar::separator { width: 1px; background-color: #333333; margin: 4px 12px; }
QPushButton { background-color: #2a2a2a; border: none; border-radius: 3px; padding: 6px 14px; color: #dcdcdc; }
QToolButton { background-color: #2a2a2a; border: none; border-radius: 3px; padding: 2px; color: #dcdcdc; }
QPushButton:hover, QToolButton:hover { background-color: #383838; }
QPushButton:pressed, QToolButton:pressed { background-color: #1c1c1c; }
QPushButton:checked, QToolButton:checked { background-color: #d48806; color: #ffffff; }
%5
QLineEdit, QComboBox, QSpinBox, QAbstractSpinBox { background-color: #111111; border: 1px solid #333333; border-radius: 3px; padding: 4px 6px; color: #dcdcdc; }
QDoubleSpinBox { background-color: #111111; border: 1px solid #333333; border-radius: 3px; padding: 4px 22px; color: #dcdcdc; }
QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus, QAbstractSpinBox:focus { border: 1px solid #2a82da; background-color: #141414; }
QComboBox QAbstractItemView { background-color: #1e1e1e; border: 1px solid #333333; selection-background-color: #2a82da; selection-color: #ffffff; }
QDoubleSpinBox::up-button, QDoubleSpinBox::down-button { width: 0px; border: none; background: none; }
QDockWidget { color: #a0a0a0; font-weight: bold; text-transform: uppercase; border: none; }
QDockWidget::title { text-align: left; background: #1e1e1e; padding: %3px %4px; font-weight: bold; }
QDockWidget::close-button, QDockWidget::float-button { background: transparent; padding: 1px; icon-size: 22px; border-radius: 3px; }
QDockWidget::close-button { image: url(%1); }
QDockWidget::float-button { image: url(%2); }
QDockWidget::close-button:hover, QDockWidget::float-button:hover { background: #333333; }
QMainWindow::separator { background: transparent; width: 6px; height: 6px; }
QMainWindow::separator:hover { background: #3a3a3a; }
QSplitter::handle { background-color: transparent; }
QSplitter::handle:hover { background-color: #3a3a3a; }
QTabWidget::pane { border: none; background-color: #1e1e1e; border-top: 1px solid #111111; }
QTabBar::tab { background: #141414; color: #777777; padding: 8px 18px; border: none; border-top: 2px solid transparent; }
QTabBar::tab:selected { background: #1e1e1e; color: #ffffff; border-top: 2px solid #2a82da; }
QTabBar::tab:!selected:hover { background: #181818; color: #c0c0c0; }
QSlider::groove:horizontal { border: none; height: 4px; background: #111111; border-radius: 2px; }
QSlider::handle:horizontal { background: #777777; border: none; width: 12px; margin: -4px 0; border-radius: 6px; }
QSlider::handle:horizontal:hover { background: #2a82da; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }
QScrollBar::handle:vertical { background: #4a4a4a; min-height: 24px; border-radius: 5px; }
QScrollBar::handle:vertical:hover { background: #6a6a6a; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; background: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; }
QScrollBar::handle:horizontal { background: #4a4a4a; min-width: 24px; border-radius: 5px; }
QScrollBar::handle:horizontal:hover { background: #6a6a6a; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; border: none; background: none; }
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }
QWidget#bottomPanel { background-color: #1e1e1e; border-top: 1px solid #111111; }
QWidget#transportBar { background-color: #141414; border-bottom: 1px solid #111111; }
QLabel#timeLabel { background-color: #141414; font-family: 'Consolas', 'Courier New', monospace; font-size: 16px; font-weight: bold; color: #2a82da; letter-spacing: 1px; }
QLabel#previewHeader { background: #1e1e1e; padding: 6px 10px; font-weight: bold; text-transform: uppercase; color: #a0a0a0; }
QPushButton#playButton { font-weight: bold; font-size: 13px; background-color: #2a82da; color: white; border-radius: 3px; }
QPushButton#playButton:hover { background-color: #3b94eb; }
QPushButton#playButton:pressed { background-color: #1c63a6; }
QTreeView, QListView, QTableView { background-color: #1e1e1e; border: none; outline: none; }
QTreeView::item:selected, QListView::item:selected { background-color: #2a2a2a; color: #2a82da; }
)")
        .arg(dataUrl(closeIcon()), dataUrl(floatIcon()), QString::number(dockTitlePaddingY),
             QString::number(dockTitlePaddingX), disabledButtonRules());
}

} // namespace

QFont headingFont(const QFont &font, const QString &text)
{
    // Only fonts set to upper-case are looked at, so a font this function has already changed
    // comes back as it is.
    if (font.capitalization() != QFont::AllUppercase)
        return font;
    // Headings are few and repainted often: each is laid out once per font.
    static QHash<QString, bool> capitalsKnown;
    // The line break keeps the font's part of the key apart from the text. The table has no lock,
    // so calls belong on the GUI thread.
    const QString key = font.key() + QLatin1Char('\n') + text;
    auto known = capitalsKnown.constFind(key);
    if (known == capitalsKnown.cend())
        known = capitalsKnown.insert(key, capitalsDrawable(font, text));
    if (*known)
        return font;
    // Family, size and weight stay; only the capitalization goes.
    QFont asWritten = font;
    asWritten.setCapitalization(QFont::MixedCase);
    return asWritten;
}

int dockWidthForTitle(QDockWidget &dock)
{
    // The sheet's font reaches the dock when it is polished; measured earlier, the title would get
    // the width of another font.
    dock.ensurePolished();
    // The style places the buttons and leaves the rest to the title; the
    // sheet's padding comes off that.
    constexpr int probeWidth = 1000;
    // Only the difference between the probe's width and the text's share matters, so the probe
    // just has to be wider than the buttons. The features are copied because a button the dock
    // lacks takes no room.
    QStyleOptionDockWidget option;
    option.initFrom(&dock);
    option.rect = QRect(0, 0, probeWidth, dock.fontMetrics().height() + 2 * dockTitlePaddingY);
    option.title = dock.windowTitle();
    option.closable = dock.features().testFlag(QDockWidget::DockWidgetClosable);
    option.movable = dock.features().testFlag(QDockWidget::DockWidgetMovable);
    option.floatable = dock.features().testFlag(QDockWidget::DockWidgetFloatable);
    const int textWidth = dock.style()->subElementRect(QStyle::SE_DockWidgetTitleBarText, &option, &dock).width();
    // The dock's own font is the heading's, upper-casing included; the
    // title is cut short by that font's measure and drawn in the heading's.
    const QString title = dock.windowTitle();
    // The wider of the two measures is taken, since either one alone could leave the title cut
    // short.
    const int drawnWidth = std::max(dock.fontMetrics().horizontalAdvance(title),
                                    QFontMetrics(headingFont(dock.font(), title)).horizontalAdvance(title));
    // With 940 of the 1000 left to the text, the buttons take 60; a title 100 wide then needs 60 +
    // 20 + 100 + 1 = 181.
    return probeWidth - textWidth + 2 * dockTitlePaddingX + drawnWidth + 1;
}

void applyTheme(QApplication &application, const QString &themeName)
{
    // Any other name leaves the application's look untouched.
    if (themeName != QStringLiteral("Dark"))
        return;
    // The application takes ownership of the style. It goes in before the palette, which
    // `setDarkPalette` builds on the one then in force.
    application.setStyle(new DarkStyle);
    setDarkPalette(application);
    application.setStyleSheet(darkStyleSheet());
    // Applying the theme again finds the ring among the application's direct children and adds no
    // second one; the application deletes it.
    if (!application.findChild<FocusRing *>(QString(), Qt::FindDirectChildrenOnly))
        new FocusRing(&application);
}
