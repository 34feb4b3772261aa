// How the window's texts reach the screen under the program's theme: an
// ampersand is drawn as written, and every character of the interface has a
// glyph in a font that Qt picks for the widget showing it, as it is drawn
// (the theme upper-cases headings), with the fonts the program's setup
// installs loaded by the test itself.

#include "app/shell/CrashReportDialog.h"
#include "app/shell/Localization.h"
#include "app/MainWindow.h"
#include "app/dialogs/TextEditorDialog.h"
#include "app/shell/Theme.h"
#include "inspector/EffectControlsWidget.h"
#include "panels/AudioToolsWidget.h"
#include "panels/ColorScopesWidget.h"
#include "model/ClipSetCommands.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/ModelBuilders.h"
#include "tests/support/TestFonts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QRawFont>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolBar>

#include <algorithm>
#include <memory>

namespace {

// Keeps the text that painting hands to the paint engine, item by item, with
// the font of each item, and whether an item is underlined; draws nothing.
class TextRecorder : public QPaintDevice
{
public:
    explicit TextRecorder(QSize size) : area(size) {}
    QPaintEngine *paintEngine() const override { return &engine; }

    QString text() const { return engine.drawn; }
    bool anyUnderline() const { return engine.underlined; }
    struct Item
    {
        QPointF at; // the start of the item's baseline
        QFont font;
        QString text;
    };
    const QList<Item> &items() const { return engine.items; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return area.width();
        case PdmHeight: return area.height();
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawRects(const QRectF *, int) override {}
        void drawLines(const QLineF *, int) override {}
        void drawTextItem(const QPointF &at, const QTextItem &item) override
        {
            drawn += item.text();
            items.append({at, item.font(), item.text()});
            underlined = underlined || item.renderFlags().testFlag(QTextItem::Underline);
        }
        Type type() const override { return User; }

        QString drawn;
        QList<Item> items;
        bool underlined = false;
    };

    QSize area;
    mutable Engine engine;
};

// The characters that take no glyph of their own: spaces, controls and
// the selectors and joiners that only shape their neighbours.
bool drawsNothing(char32_t c)
{
    return c <= 0x20 || (c >= 0x7f && c <= 0xa0) || (c >= 0x200b && c <= 0x200f) || (c >= 0x2060 && c <= 0x2064)
        || (c >= 0xfe00 && c <= 0xfe0f);
}

// Lays `text` out in `font` as a widget does and lists each character whose
// glyph comes from no font, that is whose run's font lacks it.
QStringList missingGlyphs(const QFont &font, const QString &text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    QStringList missing;
    for (int i = 0; i < text.size();) {
        const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const char32_t c = text.mid(i, length).toUcs4().value(0);
        if (!drawsNothing(c)) {
            bool found = false;
            for (const QGlyphRun &run : layout.glyphRuns(i, length))
                found = found || run.rawFont().supportsCharacter(uint(c));
            if (!found)
                missing << QStringLiteral("U+%1 in \"%2\" (%3)")
                               .arg(uint(c), 4, 16, QLatin1Char('0'))
                               .arg(text, font.family());
        }
        i += length;
    }
    return missing;
}

// A text as its font draws it: a font that upper-cases (the theme's
// headings) shapes the capitals, in the same font without the upper-casing.
std::pair<QFont, QString> asDrawn(const QFont &font, const QString &text)
{
    if (font.capitalization() != QFont::AllUppercase && font.capitalization() != QFont::SmallCaps)
        return {font, text};
    QFont plainFont = font;
    plainFont.setCapitalization(QFont::MixedCase);
    return {plainFont, text.toUpper()};
}

// Every text item that painting `widget` and its children draws, as drawn.
QList<std::pair<QFont, QString>> paintedTexts(QWidget *widget)
{
    TextRecorder picture(widget->size());
    widget->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    QList<std::pair<QFont, QString>> texts;
    for (const TextRecorder::Item &item : picture.items())
        texts.append(asDrawn(item.font, item.text));
    return texts;
}

QString plain(const QLabel *label)
{
    if (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text()))
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Every text a widget of `root` shows, with the font it is shown in.
QList<std::pair<QFont, QString>> shownTexts(QWidget *root)
{
    QList<std::pair<QFont, QString>> texts;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        widget->ensurePolished();
        const QFont font = widget->font();
        texts.append({font, widget->windowTitle()});
        texts.append({font, widget->toolTip()});
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts.append({font, button->text()});
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts.append({font, plain(label)});
        if (auto *group = qobject_cast<QGroupBox *>(widget))
            texts.append({font, group->title()});
        if (auto *combo = qobject_cast<QComboBox *>(widget))
            for (int i = 0; i < combo->count(); ++i)
                texts.append({font, combo->itemText(i)});
        if (auto *tabs = qobject_cast<QTabBar *>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                texts.append({font, tabs->tabText(i)});
        for (QAction *action : widget->actions())
            texts.append({font, action->text()});
        if (auto *menu = qobject_cast<QMenu *>(widget))
            texts.append({font, menu->title()});
    }
    return texts;
}

void verifyAllGlyphs(const QList<std::pair<QFont, QString>> &texts)
{
    QStringList missing;
    for (const auto &[font, text] : texts)
        missing << missingGlyphs(font, text);
    missing.removeDuplicates();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

QWidget *shownIn(const QList<QWidget *> &widgets, const QString &start)
{
    for (QWidget *widget : widgets) {
        if (auto *button = qobject_cast<QAbstractButton *>(widget); button && button->text().startsWith(start))
            return button;
        if (auto *label = qobject_cast<QLabel *>(widget); label && label->text().startsWith(start))
            return label;
    }
    return nullptr;
}

// The text a button draws: "&&" shows one "&", a lone "&" marks a shortcut.
QString drawnText(const QAbstractButton *button)
{
    QString text = button->text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// Every box and push button shown in `root` whose field is narrower than a
// text it shows (a box's current and other items), with by how much.
QStringList cutControls(QWidget *root)
{
    QStringList cut;
    const auto check = [&cut](const QString &text, int room, const QWidget *widget) {
        const int needed = widget->fontMetrics().horizontalAdvance(text);
        if (room < needed)
            cut << QStringLiteral("%1 \"%2\": %3 of %4").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                           text).arg(room).arg(needed);
    };
    for (QComboBox *box : root->findChildren<QComboBox *>()) {
        if (!box->isVisible())
            continue;
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.currentText = box->currentText();
        const int room =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
        for (int i = 0; i < box->count(); ++i)
            check(box->itemText(i), box->itemIcon(i).isNull() ? room : room - box->iconSize().width() - 4, box);
    }
    for (QPushButton *button : root->findChildren<QPushButton *>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        check(drawnText(button), button->icon().isNull() ? room : room - button->iconSize().width() - 4, button);
    }
    return cut;
}

// The Language menu's entry whose name contains `name`; null when none does.
QAction *languageEntry(MainWindow &window, const QString &name)
{
    for (QAction *entry : window.languageMenu->actions())
        if (entry->text().contains(name))
            return entry;
    return nullptr;
}

// cutControls over the window's own controls, then over each dock's brought
// to front in turn, each given time to settle its layout (posted events);
// `checked` counts the controls looked at.
QStringList cutControlsInView(MainWindow &window, int &checked)
{
    std::vector<std::pair<QWidget *, QDockWidget *>> areas{{window.centralWidget(), nullptr}};
    for (QToolBar *bar : window.findChildren<QToolBar *>())
        areas.emplace_back(bar, nullptr);
    for (QDockWidget *dock : window.findChildren<QDockWidget *>())
        areas.emplace_back(dock, dock);
    QStringList cut;
    checked = 0;
    for (const auto &[area, dock] : areas) {
        if (dock) {
            dock->show();
            dock->raise();
        }
        // Until the dock is laid out again, or 5 s have gone.
        QStringList left;
        QTest::qWaitFor([&] {
            left = cutControls(area);
            return left.isEmpty();
        }, 5000);
        cut << left;
        checked += int(area->findChildren<QComboBox *>().size() + area->findChildren<QPushButton *>().size());
    }
    return cut;
}

// The window as it opens in `language`, shown; null when it was not exposed.
std::unique_ptr<MainWindow> windowShownIn(const QString &language)
{
    loadLanguage(currentTranslations(), language);
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

} // namespace

class tst_InterfaceTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The fonts the program's setup installs, loaded here, so that no
        // character lacks a glyph for want of them on some machine.
        QVERIFY(!TestFonts::textFamily().isEmpty());
        QVERIFY2(!TestFonts::emojiFamily().isEmpty(), "no colour emoji font (fonts-noto-color-emoji)");
        QDir(localeFolder()).removeRecursively();
        writeDefaultLocaleFiles();
        applyTheme(*qApp, QStringLiteral("Dark"));
    }
    void init()
    {
        WindowTestSupport::IsolatedSettings::clear();
        loadLanguage(currentTranslations(), QStringLiteral("en"));
    }
    void cleanupTestCase() { QDir(localeFolder()).removeRecursively(); }

    void ampersandsAreDrawnAsWritten_data();
    void ampersandsAreDrawnAsWritten();
    void everyCharacterHasAGlyph_data();
    void everyCharacterHasAGlyph();
    void dockTitlesAreDrawnWhole_data();
    void dockTitlesAreDrawnWhole();
    void dockTabsAreWhole_data();
    void dockTabsAreWhole();
    void scopeChoiceIsWhole_data();
    void scopeChoiceIsWhole();
    void relabelledControlsFitTheirTexts_data();
    void relabelledControlsFitTheirTexts();

private:
    WindowTestSupport::IsolatedSettings settings;
};

void tst_InterfaceTexts::ampersandsAreDrawnAsWritten_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("shown");
    QTest::newRow("tracking group") << "inspector" << "Object Tracking & Auto-Framing";
    QTest::newRow("beat sync button") << "audio tools" << "Slice & Sync to Beats";
    QTest::newRow("crash window button") << "crash window" << "📋 Copy Log & Open Issue Tracker";
    // A form label with no shortcut shows its "&" as it is.
    QTest::newRow("text generator row") << "text generator" << "Color & Style:";
}

void tst_InterfaceTexts::ampersandsAreDrawnAsWritten()
{
    QFETCH(QString, where);
    QFETCH(QString, shown);

    std::unique_ptr<QWidget> top;
    QWidget *widget = nullptr;
    QTemporaryDir dir;
    if (where == QLatin1String("inspector")) {
        auto *window = new MainWindow;
        top.reset(window);
        widget = window->effectControls->trackingGroup;
    } else if (where == QLatin1String("audio tools")) {
        auto *window = new MainWindow;
        top.reset(window);
        widget = window->audioToolsWidget->velocitySyncButton;
    } else if (where == QLatin1String("crash window")) {
        top = std::make_unique<CrashReportDialog>(dir.filePath(QStringLiteral("none.log")));
        widget = shownIn(top->findChildren<QWidget *>(), QStringLiteral("📋"));
    } else {
        top = std::make_unique<TextEditorDialog>();
        widget = shownIn(top->findChildren<QWidget *>(), QStringLiteral("Color &"));
    }
    QVERIFY(widget);
    top->show();
    QVERIFY(QTest::qWaitForWindowExposed(top.get()));
    widget->setVisible(true);

    TextRecorder picture(widget->size());
    widget->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    QVERIFY2(picture.text().contains(shown), qPrintable(picture.text()));
    QVERIFY(!picture.anyUnderline());
}

void tst_InterfaceTexts::everyCharacterHasAGlyph_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en";
    QTest::newRow("Georgian") << "ka";
}

void tst_InterfaceTexts::everyCharacterHasAGlyph()
{
    QFETCH(QString, language);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (language != QLatin1String("en")) {
        QAction *entry = languageEntry(window, QStringLiteral("(Georgian)"));
        QVERIFY(entry);
        entry->trigger();
    }
    QList<std::pair<QFont, QString>> texts = shownTexts(&window);

    // The table the window now speaks, keys and texts, in the window's font.
    QJsonObject table;
    loadLanguage(table, language);
    QVERIFY(!table.isEmpty());
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        texts.append({window.font(), it.key()});
        texts.append({window.font(), it.value().toString()});
    }

    // The texts as the window draws them, the headings upper-cased by the
    // theme among them: dock titles, the preview's header.
    // A text whose characters come from several fonts (which ones depends on
    // the machine's) is drawn as several items: they are joined.
    const QList<std::pair<QFont, QString>> painted = paintedTexts(&window);
    const QString header = translate(table, QStringLiteral("Preview Monitor")).toUpper();
    QString drawn;
    for (const auto &item : painted)
        drawn += item.second;
    QVERIFY2(drawn.toUpper().contains(header), qPrintable(drawn));
    texts.append(painted);
    for (QDockWidget *dock : window.findChildren<QDockWidget *>())
        texts.append(paintedTexts(dock));

    // The windows the editor opens on its own.
    TextEditorDialog generator(&window);
    texts.append(shownTexts(&generator));
    QTemporaryDir dir;
    CrashReportDialog crash(dir.filePath(QStringLiteral("none.log")));
    texts.append(shownTexts(&crash));

    // The keyframe toggles and the audio tools' section titles are among them.
    bool stopwatch = false;
    bool runner = false;
    for (const auto &[font, text] : texts) {
        stopwatch = stopwatch || text == QStringLiteral("⏱");
        runner = runner || text.startsWith(QStringLiteral("🏃"));
    }
    QVERIFY(stopwatch);
    QVERIFY(runner);
    verifyAllGlyphs(texts);
}

void tst_InterfaceTexts::dockTitlesAreDrawnWhole_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en";
    QTest::newRow("Georgian") << "ka";
}

// The docks that show a title bar of their own in the window as it opens, in
// the language it opens in, draw their titles whole, not cut short, and clear
// of the dock's buttons.
void tst_InterfaceTexts::dockTitlesAreDrawnWhole()
{
    QFETCH(QString, language);
    const std::unique_ptr<MainWindow> window = windowShownIn(language);
    QVERIFY(window);
    QCOMPARE(window->size(), QSize(1400, 900));
    for (QDockWidget *dock : {window->colorScopesDock, window->timelineDock}) {
        TextRecorder picture(dock->size());
        dock->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        QVERIFY2(picture.text().contains(dock->windowTitle()), qPrintable(picture.text()));
        auto *button = dock->findChild<QAbstractButton *>(QStringLiteral("qt_dockwidget_floatbutton"));
        QVERIFY(button);
        for (const TextRecorder::Item &item : picture.items()) {
            if (item.text.trimmed().isEmpty() || !dock->windowTitle().contains(item.text))
                continue; // the dock's panel
            const auto [font, text] = asDrawn(item.font, item.text);
            const qreal end = item.at.x() + QFontMetricsF(font).horizontalAdvance(text);
            QVERIFY2(end <= button->geometry().left(),
                     qPrintable(QStringLiteral("\"%1\" ends at %2").arg(text).arg(end)));
        }
    }
}

void tst_InterfaceTexts::dockTabsAreWhole_data()
{
    dockTitlesAreDrawnWhole_data();
}

void tst_InterfaceTexts::scopeChoiceIsWhole_data()
{
    dockTitlesAreDrawnWhole_data();
}

// In the window as it opens, in the language it opens in, every tab of the
// tabbed docks is as wide as its text, and those in view draw it whole.
void tst_InterfaceTexts::dockTabsAreWhole()
{
    QFETCH(QString, language);
    const std::unique_ptr<MainWindow> window = windowShownIn(language);
    QVERIFY(window);
    QCOMPARE(window->size(), QSize(1400, 900));
    QStringList tabs;
    int drawn = 0;
    for (QTabBar *bar : window->findChildren<QTabBar *>(Qt::FindDirectChildrenOnly)) {
        if (!bar->isVisible())
            continue;
        TextRecorder picture(bar->size());
        bar->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        for (int i = 0; i < bar->count(); ++i) {
            const QString text = bar->tabText(i);
            tabs << text;
            const int needed = bar->fontMetrics().horizontalAdvance(text);
            QVERIFY2(bar->tabRect(i).width() >= needed,
                     qPrintable(QStringLiteral("\"%1\": %2 of %3").arg(text).arg(bar->tabRect(i).width()).arg(needed)));
            // A tab in view draws its text whole; the others are scrolled to.
            if (!bar->rect().contains(bar->tabRect(i)))
                continue;
            QVERIFY2(picture.text().contains(text), qPrintable(picture.text()));
            ++drawn;
        }
    }
    QVERIFY2(tabs.contains(window->audioToolsDock->windowTitle()), qPrintable(tabs.join(QLatin1Char(','))));
    QCOMPARE(tabs.size(), 5);
    QVERIFY(drawn >= 2);

}

// In the window as it opens, in the language it opens in, the scopes' choice
// has room for each of its texts beside its arrow, and draws it whole.
void tst_InterfaceTexts::scopeChoiceIsWhole()
{
    QFETCH(QString, language);
    const std::unique_ptr<MainWindow> window = windowShownIn(language);
    QVERIFY(window);
    QComboBox *choice = window->colorScopes->modeBox();
    for (int i = 0; i < choice->count(); ++i) {
        choice->setCurrentIndex(i);
        QStyleOptionComboBox option;
        option.initFrom(choice);
        option.currentText = choice->currentText();
        const QRect field =
            choice->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, choice);
        const int needed = choice->fontMetrics().horizontalAdvance(choice->itemText(i));
        QVERIFY2(field.width() >= needed,
                 qPrintable(QStringLiteral("\"%1\": %2 of %3").arg(choice->itemText(i)).arg(field.width()).arg(needed)));
        TextRecorder picture(choice->size());
        choice->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        QVERIFY2(picture.text().contains(choice->itemText(i)), qPrintable(picture.text()));
    }
}

void tst_InterfaceTexts::relabelledControlsFitTheirTexts_data()
{
    QTest::addColumn<QString>("language"); // the window opens in it
    QTest::addColumn<QString>("entry");    // then the Language menu's entry chosen, if any
    QTest::newRow("opened in Georgian") << "ka" << "";
    QTest::newRow("switched to Georgian") << "en" << "(Georgian)";
    QTest::newRow("switched to English") << "ka" << "English";
}

// Every box and button of the window, each dock's in view in turn, is as
// wide as the texts it shows, whether the window opened in its language or
// was switched to it from the Language menu; so too once a clip is selected.
void tst_InterfaceTexts::relabelledControlsFitTheirTexts()
{
    QFETCH(QString, language);
    QFETCH(QString, entry);
    const std::unique_ptr<MainWindow> window = windowShownIn(language);
    QVERIFY(window);
    if (!entry.isEmpty()) {
        QAction *chosen = languageEntry(*window, entry);
        QVERIFY(chosen);
        chosen->trigger();
    }
    int checked = 0;
    QStringList cut = cutControlsInView(*window, checked);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    QVERIFY(checked >= 10);

    // A selected video clip with an effect fills the inspector and the audio
    // tools' lists.
    window->model.addMedia(QStringLiteral("/media/clip.mp4"), 100.0);
    Clip picture = ModelBuilders::clip(1, 0, 10);
    picture.selected = true;
    ClipEffect blur;
    blur.type = ClipEffect::Blur;
    picture.effects = {blur};
    window->undoStack->push(new AddClipsCommand(&window->model, {picture}));
    window->onTimelineSelectionChanged();
    QCOMPARE(window->audioToolsWidget->videoClipId, 1);
    cut = cutControlsInView(*window, checked);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_InterfaceTexts)
#include "tst_InterfaceTexts.moc"
