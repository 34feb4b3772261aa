// The live language switch from the Language menu, the re-labelling of the
// window and the docks laid out again for the new texts.

#include "app/shell/KelvaneSettings.h"
#include "app/shell/Localization.h"
#include "app/shell/Theme.h"
#include "app/MainWindow.h"
#include "app/VUMeterWidget.h"
#include "tests/app/WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace {

// Every text that the re-labelling sets, by where it is shown, with the
// English text it comes from.
struct Label
{
    // A prefix for failure messages: verifyShownIn puts it in front of both compared strings, so a
    // mismatch says what kind of text went wrong. It takes no part in the lookup.
    QString where;
    // The key given to translate. With an empty table the key itself comes back, so it doubles as
    // the expected English text.
    QString english;
    QString shown;
};

// Copies the texts as they stand at the call, so it has to be called again after each switch.
std::vector<Label> relabelled(MainWindow &window)
{
    std::vector<Label> labels;
    // An action's key in the map is also its English text, so an action added to the map is
    // checked here too. This holds after a language was chosen; at a start "Ripple Toggle" still
    // reads "Ripple: ON".
    for (auto it = window.actions.cbegin(); it != window.actions.cend(); ++it)
        labels.push_back({QStringLiteral("action ") + it.key(), it.key(), it.value()->text()});
    const std::pair<QMenu *, const char *> menus[] = {{window.fileMenu, "File"},
                                                      {window.editMenu, "Edit"},
                                                      {window.playbackMenu, "Playback"},
                                                      {window.windowMenu, "Window"},
                                                      {window.languageMenu, "Language"}};
    for (const auto &[menu, english] : menus)
        labels.push_back({QStringLiteral("menu"), QString::fromUtf8(english), menu->title()});
    const std::pair<QAction *, const char *> entries[] = {{window.exitAction, "Exit"},
                                                          {window.saveWorkspaceAction, "Save Workspace"},
                                                          {window.loadWorkspaceAction, "Load Workspace"},
                                                          {window.resetWorkspaceAction, "Reset to Default Workspace"}};
    for (const auto &[entry, english] : entries)
        labels.push_back({QStringLiteral("entry"), QString::fromUtf8(english), entry->text()});
    labels.push_back({QStringLiteral("export button"), QStringLiteral("Export Video"), window.exportButton->text()});
    const std::pair<QDockWidget *, const char *> docks[] = {
        {window.mediaBinDock, "Media Bin"},         {window.effectsLibraryDock, "Effects Library"},
        {window.presetsLibraryDock, "Titles and Presets"}, {window.effectControlsDock, "Effect Controls"},
        {window.audioToolsDock, "Audio Tools"},     {window.colorScopesDock, "Color Scopes"},
        {window.timelineDock, "Timeline"}};
    for (const auto &[dock, english] : docks) {
        labels.push_back({QStringLiteral("dock"), QString::fromUtf8(english), dock->windowTitle()});
        // QDockWidget takes the text of its toggle action from the window title, so one new title
        // has to show in both places.
        labels.push_back(
            {QStringLiteral("dock toggle"), QString::fromUtf8(english), dock->toggleViewAction()->text()});
    }
    const std::pair<QToolButton *, const char *> tips[] = {
        {window.rippleButton, "Toggle Ripple Edit"}, {window.snapButton, "Toggle Snapping"},
        {window.followButton, "Auto-Scroll Timeline"}, {window.flipHButton, "Flip Horizontal"},
        {window.flipVButton, "Flip Vertical"},       {window.addTextButton, "Add Text Generator"},
        {window.pasteLyricsButton, "Paste Lyrics"},  {window.snapshotButton, "Take Snapshot"},
        {window.recordButton, "Record Voiceover"}};
    for (const auto &[button, english] : tips)
        labels.push_back({QStringLiteral("tool tip"), QString::fromUtf8(english), button->toolTip()});
    labels.push_back({QStringLiteral("play button"), QStringLiteral("Play"), window.playButton->text()});
    // The label is found by its object name and used at once without a null check, so
    // "previewHeader" must stay in step with the window.
    labels.push_back({QStringLiteral("preview header"), QStringLiteral("Preview Monitor"),
                      window.findChild<QLabel *>(QStringLiteral("previewHeader"))->text()});
    return labels;
}

// Texts that keep what they were made with.
QStringList fixedTexts(MainWindow &window)
{
    // Called before and after a switch and compared as a whole list, so the order matters as well
    // as the texts. The language entries belong here because each language is listed under its own
    // name, whatever the window's language.
    QStringList texts{window.micCombo->toolTip(), window.vuMeter->toolTip(), window.timeLabel->text(),
                      window.findChild<QToolBar *>(QStringLiteral("MainToolBar"))->windowTitle()};
    for (QAction *entry : window.languageMenu->actions())
        texts << entry->text();
    return texts;
}

// Matches the whole shown text, which is the "language_name" of the language's file and not its
// code. Returns null when no entry matches; most callers trigger the result directly, so the file
// must be there before the window is made.
QAction *languageEntry(MainWindow &window, const QString &name)
{
    for (QAction *entry : window.languageMenu->actions()) {
        if (entry->text() == name)
            return entry;
    }
    return nullptr;
}

// A list and not a single name, so that two checked entries, or none, fail the comparison as well
// as a wrong one.
QStringList checkedEntries(MainWindow &window)
{
    QStringList names;
    for (QAction *entry : window.languageMenu->actions()) {
        if (entry->isChecked())
            names << entry->text();
    }
    return names;
}

// Compares "menu: ფაილი" with "menu: " plus the table's text for "File", and so on for each label.
// QCOMPARE returns from this helper at the first mismatch; the calling test then runs on but is
// still reported as failed.
void verifyShownIn(MainWindow &window, const QJsonObject &table)
{
    for (const Label &label : relabelled(window))
        QCOMPARE(label.where + QStringLiteral(": ") + label.shown,
                 label.where + QStringLiteral(": ") + translate(table, label.english));
}

// Loads into an object of its own, so asking for an expected table leaves currentTranslations and
// the window under test alone.
QJsonObject tableOf(const QString &code)
{
    QJsonObject table;
    loadLanguage(table, code);
    return table;
}

// Must equal the "language_name" of the built-in ka table letter for letter, since menu entries
// are found by this text.
const QString georgian = QStringLiteral("ქართული (Georgian)");

// Every text the window shows anywhere, visible or not, with where it is:
// labels, buttons, group titles, list and box items, tabs, dock titles,
// actions and tool tips. "&&" reads as the "&" it shows.
std::vector<std::pair<QString, QString>> everyShownText(MainWindow &window)
{
    std::vector<std::pair<QString, QString>> shown;
    // The class name of the widget or action goes with each text so that a leftover can be traced.
    // Doubled ampersands are folded because the texts are compared with table texts, which hold a
    // single one.
    auto add = [&shown](const QObject *where, const QString &text) {
        if (!text.isEmpty())
            shown.emplace_back(QString::fromLatin1(where->metaObject()->className()),
                               QString(text).replace(QStringLiteral("&&"), QStringLiteral("&")));
    };
    // findChildren goes down through all descendants but leaves out the window itself, which is
    // why it is put in front.
    QList<QWidget *> widgets = window.findChildren<QWidget *>();
    widgets.prepend(&window);
    // The casts below are not alternatives: a widget gives its tool tip and, besides, whatever its
    // type shows.
    for (QWidget *widget : widgets) {
        add(widget, widget->toolTip());
        if (auto *label = qobject_cast<QLabel *>(widget))
            add(label, label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            add(button, button->text());
        if (auto *group = qobject_cast<QGroupBox *>(widget))
            add(group, group->title());
        if (auto *dock = qobject_cast<QDockWidget *>(widget))
            add(dock, dock->windowTitle());
        // All items are taken, not just the chosen one, since an old text in a closed box would be
        // seen as soon as it is opened.
        if (auto *box = qobject_cast<QComboBox *>(widget))
            for (int i = 0; i < box->count(); ++i)
                add(box, box->itemText(i));
        if (auto *tabs = qobject_cast<QTabBar *>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs, tabs->tabText(i));
        if (auto *list = qobject_cast<QListWidget *>(widget))
            for (int i = 0; i < list->count(); ++i)
                add(list, list->item(i)->text());
    }
    // Actions are no widgets and need a search of their own. A QMenu's title is the text of its
    // menu action, a child of the menu, so menu titles are caught here too.
    for (QAction *action : window.findChildren<QAction *>())
        add(action, action->text());
    return shown;
}

// The texts that a switch from `from` to `to` must change: for every key of
// either built-in table, what `from` shows when `to` shows something else.
QSet<QString> staleAfterSwitch(const QJsonObject &from, const QJsonObject &to)
{
    // Both tables are walked because their keys differ: "Import Media" is a key in the Georgian
    // table but not in the English one, where it is shown as itself.
    QSet<QString> stale;
    for (const QJsonObject &table : {tableOf(QStringLiteral("en")), tableOf(QStringLiteral("ka"))})
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            // Language names stay the same in the menu after a switch; without this skip "English"
            // would count as a leftover.
            if (it.key() == QLatin1String("language_name"))
                continue;
            // From en to ka the key "File" gives "File" before and "ფაილი" after, so "File" is
            // stale. A text that reads the same in both languages is left out, as finding it after
            // the switch proves nothing.
            const QString before = translate(from, it.key());
            if (before != translate(to, it.key()))
                stale.insert(before);
        }
    return stale;
}

// A dock group's row of tabs as the user sees it: the tabs' texts and places,
// and whether scroll arrows show.
struct TabRow
{
    // Shares its index with tabs: texts[i] is the text of the tab at tabs[i].
    QStringList texts;
    // In the bar's own coordinates, unlike bar, which is in the window's.
    QList<QRect> tabs;
    QRect bar;
    bool arrows = false;
};

// What keeps a row from showing every tab whole; empty when nothing does.
QString rowFault(const TabRow &row)
{
    // Asked first, since arrows mean that the bar is scrolling its tabs, even if each tab at hand
    // happens to lie inside it.
    if (row.arrows)
        return QStringLiteral("scroll arrows beside ") + row.texts.join(QStringLiteral(", "));
    for (qsizetype i = 0; i < row.tabs.size(); ++i) {
        // The bar's rectangle is moved to the origin to match the tabs' coordinates. In a bar 400
        // wide, a tab at x 350 that is 80 wide ends at 429, past the last column 399, and is
        // reported.
        if (!QRect(QPoint(), row.bar.size()).contains(row.tabs[i]))
            return QStringLiteral("\"%1\" out of view").arg(row.texts[i]);
    }
    return {};
}

// What differs from the rows of a start, each showing every tab whole: the
// tabs' texts and widths.
QString rowsFault(const QList<TabRow> &rows, const QList<TabRow> &atStart)
{
    // Has to come before the loop, which uses one index for both lists.
    if (rows.size() != atStart.size())
        return QStringLiteral("%1 rows, %2 at start").arg(rows.size()).arg(atStart.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (const QString fault = rowFault(rows[r]); !fault.isEmpty())
            return fault;
        // Equal texts also mean equally many tabs, which keeps the index into atStart in range in
        // the width loop below.
        if (rows[r].texts != atStart[r].texts)
            return rows[r].texts.join(QStringLiteral(", ")) + QStringLiteral(" where a start shows ")
                   + atStart[r].texts.join(QStringLiteral(", "));
        // Widths show whether the tabs were measured again for the new texts: a tab that kept the
        // width of its old text differs from the one made with the new text.
        for (qsizetype i = 0; i < rows[r].tabs.size(); ++i) {
            if (rows[r].tabs[i].width() != atStart[r].tabs[i].width())
                return QStringLiteral("\"%1\" %2 wide, %3 at start")
                    .arg(rows[r].texts[i])
                    .arg(rows[r].tabs[i].width())
                    .arg(atStart[r].tabs[i].width());
        }
    }
    return {};
}

// Gives the rows in the order findChildren meets the bars. rowsFault pairs them by index, so two
// windows are comparable when their bars come in the same order.
QList<TabRow> dockTabRows(MainWindow &window)
{
    QList<TabRow> rows;
    for (QTabBar *bar : window.findChildren<QTabBar *>()) {
        // A widget is visible only once its window is shown, so before show() the result is empty.
        // Bars that are hidden at the moment are no rows to the user.
        if (!bar->isVisible())
            continue;
        TabRow row;
        row.bar = QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size());
        for (int i = 0; i < bar->count(); ++i) {
            row.texts << bar->tabText(i);
            row.tabs << bar->tabRect(i);
        }
        // QTabBar keeps its scroll arrows as tool button children and hides them while all tabs
        // fit, so their presence alone says nothing.
        for (const QToolButton *arrow : bar->findChildren<QToolButton *>())
            row.arrows = row.arrows || arrow->isVisible();
        rows << row;
    }
    return rows;
}

} // namespace

// The tests share one process, one locale folder and one table of current translations. Each
// builds its own MainWindow, after the files, the setting and the table it needs are in place,
// because the menu and the first texts are made with the window.
class tst_LanguageSwitch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // writeDefaultLocaleFiles keeps files that exist, so files left by an earlier run have to
        // go first for the built-in texts to be tested.
        QDir(localeFolder()).removeRecursively();
        writeDefaultLocaleFiles();
        // Tabs measured as the program draws them.
        applyTheme(*qApp, QStringLiteral("Dark"));
    }
    void init()
    {
        // Clears the language stored by the test before; choosingCheckedLanguageRelabelsAgain
        // relies on starting without one.
        WindowTestSupport::IsolatedSettings::clear();
        // The current table outlives the windows, so a switch made in one test would otherwise set
        // the texts of the next window.
        loadLanguage(currentTranslations(), QStringLiteral("en"));
        // Written by partialTableLeavesRestInEnglish. Left in place, it would add French to the
        // Language menu of later windows.
        QFile::remove(localeFolder() + QStringLiteral("/fr.json"));
    }
    void cleanupTestCase() { QDir(localeFolder()).removeRecursively(); }

    void menuListsLanguagesByOwnName();
    void switchToGeorgianAndBack();
    void choosingCheckedLanguageRelabelsAgain();
    void partialTableLeavesRestInEnglish();
    void everyTranslatedTextFollowsTheSwitch_data();
    void everyTranslatedTextFollowsTheSwitch();
    void dockTabsAreLaidOutAsAtStart_data();
    void dockTabsAreLaidOutAsAtStart();

private:
    // Made with the test object and destroyed with it, so it is in force before the first slot
    // runs and until after the last.
    WindowTestSupport::IsolatedSettings settings;
};

void tst_LanguageSwitch::menuListsLanguagesByOwnName()
{
    MainWindow window;
    QStringList names;
    for (QAction *entry : window.languageMenu->actions())
        names << entry->text();
    QCOMPARE(names, (QStringList{QStringLiteral("English"), georgian}));
    QCOMPARE(checkedEntries(window), QStringList{QStringLiteral("English")});
}

void tst_LanguageSwitch::switchToGeorgianAndBack()
{
    MainWindow window;
    const QStringList fixed = fixedTexts(window);

    languageEntry(window, georgian)->trigger();
    // The code "ka" is stored, not the name in the menu; a new settings object reads it back.
    QCOMPARE(KelvaneSettings().value(QStringLiteral("Settings/Language")).toString(), QStringLiteral("ka"));
    QCOMPARE(checkedEntries(window), QStringList{georgian});
    const QJsonObject ka = tableOf(QStringLiteral("ka"));
    QCOMPARE(currentTranslations(), ka);
    verifyShownIn(window, ka);
    // verifyShownIn takes its expected texts from the same table as the window and would pass even
    // if that table were empty. These literals make sure that Georgian really shows.
    QCOMPARE(window.fileMenu->title(), QStringLiteral("ფაილი"));
    QCOMPARE(window.actions.value(QStringLiteral("Flip H"))->text(), QStringLiteral("ჰორიზ. შებრუნება"));
    // "Ripple: ON" gives way to the action's own name; Auto-Scroll reads "Auto-Scroll".
    QCOMPARE(window.actions.value(QStringLiteral("Ripple Toggle"))->text(), translate(ka, "Ripple Toggle"));
    QCOMPARE(window.actions.value(QStringLiteral("Auto-Scroll"))->text(), QStringLiteral("Auto-Scroll"));
    QCOMPARE(fixedTexts(window), fixed);
    // Checked states stay as they were.
    QVERIFY(window.actions.value(QStringLiteral("Ripple Toggle"))->isChecked());
    QVERIFY(window.followButton->isChecked());

    languageEntry(window, QStringLiteral("English"))->trigger();
    QCOMPARE(KelvaneSettings().value(QStringLiteral("Settings/Language")).toString(), QStringLiteral("en"));
    QCOMPARE(checkedEntries(window), QStringList{QStringLiteral("English")});
    // An empty table gives back each key, so this asks for the plain English text of each label.
    verifyShownIn(window, QJsonObject());
    // The text from the start, "Ripple: ON", does not come back: going back to English labels the
    // action anew and does not restore what it showed.
    QCOMPARE(window.actions.value(QStringLiteral("Ripple Toggle"))->text(), QStringLiteral("Ripple Toggle"));
    QCOMPARE(fixedTexts(window), fixed);
}

void tst_LanguageSwitch::choosingCheckedLanguageRelabelsAgain()
{
    MainWindow window;
    QCOMPARE(window.actions.value(QStringLiteral("Ripple Toggle"))->text(), QStringLiteral("Ripple: ON"));
    // Shows that making a window stores no language, so the value found after the trigger was put
    // there by the choice.
    QVERIFY(!KelvaneSettings().contains(QStringLiteral("Settings/Language")));
    QAction *english = languageEntry(window, QStringLiteral("English"));
    QVERIFY(english->isChecked());
    english->trigger(); // a checkable entry unchecks itself first; the switch checks it again
    QCOMPARE(checkedEntries(window), QStringList{QStringLiteral("English")});
    QCOMPARE(KelvaneSettings().value(QStringLiteral("Settings/Language")).toString(), QStringLiteral("en"));
    QCOMPARE(window.actions.value(QStringLiteral("Ripple Toggle"))->text(), QStringLiteral("Ripple Toggle"));
}

void tst_LanguageSwitch::partialTableLeavesRestInEnglish()
{
    // Written before the window is made, since the Language menu has to list it.
    QFile file(localeFolder() + QStringLiteral("/fr.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"language_name": "Français", "File": "Fichier", "Timeline": "Montage"})");
    // Puts the buffered text on disk before the window looks for languages.
    file.close();

    MainWindow window;
    QAction *french = languageEntry(window, QStringLiteral("Français"));
    QVERIFY(french);
    french->trigger();
    QCOMPARE(window.fileMenu->title(), QStringLiteral("Fichier"));
    QCOMPARE(window.timelineDock->windowTitle(), QStringLiteral("Montage"));
    QCOMPARE(window.editMenu->title(), QStringLiteral("Edit"));
    QCOMPARE(window.actions.value(QStringLiteral("Undo"))->text(), QStringLiteral("Undo"));
    verifyShownIn(window, tableOf(QStringLiteral("fr")));
}

// Each row gives the two codes and, in "entry", the menu text of the language switched to.
// dockTabsAreLaidOutAsAtStart uses the same rows.
void tst_LanguageSwitch::everyTranslatedTextFollowsTheSwitch_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("entry");
    QTest::newRow("English to Georgian") << QStringLiteral("en") << QStringLiteral("ka") << georgian;
    QTest::newRow("Georgian to English") << QStringLiteral("ka") << QStringLiteral("en") << QStringLiteral("English");
}

void tst_LanguageSwitch::everyTranslatedTextFollowsTheSwitch()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, entry);
    const QJsonObject before = tableOf(from);
    const QJsonObject after = tableOf(to);
    // The program starts in the language chosen last time.
    KelvaneSettings().setValue(QStringLiteral("Settings/Language"), from);
    loadLanguage(currentTranslations(), from);
    MainWindow window;
    window.resize(1400, 900);
    const QSet<QString> stale = staleAfterSwitch(before, after);

    // The window starts with texts of the first language, the audio tools' included.
    const QString gap = translate(before, QStringLiteral("Min Beat Gap (sec):"));
    const auto shownBefore = everyShownText(window);
    QVERIFY(std::any_of(shownBefore.begin(), shownBefore.end(), [&](const auto &s) { return s.second == gap; }));

    languageEntry(window, entry)->trigger();
    QCOMPARE(currentTranslations(), after);
    // Lists that were filled again drop their old heading widgets later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Gathers all leftovers before failing, so that one run names each text the switch missed.
    QStringList left;
    for (const auto &[where, text] : everyShownText(window))
        if (stale.contains(text))
            left << where + QStringLiteral(": ") + text;
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral("; "))));
}

void tst_LanguageSwitch::dockTabsAreLaidOutAsAtStart_data()
{
    everyTranslatedTextFollowsTheSwitch_data();
}

// In the window of its default size each row of dock tabs shows every tab
// whole: at a start in a language, after a switch to it while another tab
// is in front, and after the default workspace is taken back, alike.
void tst_LanguageSwitch::dockTabsAreLaidOutAsAtStart()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, entry);
    // The reference comes from a window started in the target language. The inner block destroys
    // that window before the second one is made.
    QList<TabRow> atStart;
    {
        KelvaneSettings().setValue(QStringLiteral("Settings/Language"), to);
        loadLanguage(currentTranslations(), to);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // How many tabs fit depends on the width, so both windows must have the default size for
        // their rows to be comparable.
        QCOMPARE(window.size(), QSize(1400, 900));
        atStart = dockTabRows(window);
        // Two empty lists would compare as equal below, and the test would pass without having
        // seen a tab.
        QVERIFY(!atStart.isEmpty());
        for (const TabRow &row : std::as_const(atStart))
            QVERIFY2(rowFault(row).isEmpty(), qPrintable(rowFault(row)));
    }

    KelvaneSettings().setValue(QStringLiteral("Settings/Language"), from);
    loadLanguage(currentTranslations(), from);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.effectControlsDock->raise();
    languageEntry(window, entry)->trigger();
    // The null step checks the rows straight after the switch, the second one after the workspace
    // reset. The cast gives both list elements the same type, without which the loop's list could
    // not be deduced.
    for (QAction *step : {static_cast<QAction *>(nullptr), window.resetWorkspaceAction}) {
        if (step)
            step->trigger();
        // Docks are laid out by events that come later, so the rows are read again and again until
        // they match or the time runs out. The message is worked out anew and tells the last
        // state.
        QTRY_VERIFY2(rowsFault(dockTabRows(window), atStart).isEmpty(),
                     qPrintable(rowsFault(dockTabRows(window), atStart)));
    }
}

// Makes a QApplication, which the widgets and the theme in initTestCase need.
QTEST_MAIN(tst_LanguageSwitch)
#include "tst_LanguageSwitch.moc"
