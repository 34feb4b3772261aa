// The live language switch from the Language menu and the re-labelling of
// the window.

#include "app/shell/KelvaneSettings.h"
#include "app/shell/Localization.h"
#include "app/MainWindow.h"
#include "app/VUMeterWidget.h"
#include "tests/app/WindowTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

// Every text that the re-labelling sets, by where it is shown, with the
// English text it comes from.
struct Label
{
    QString where;
    QString english;
    QString shown;
};

std::vector<Label> relabelled(MainWindow &window)
{
    std::vector<Label> labels;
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
    labels.push_back({QStringLiteral("preview header"), QStringLiteral("Preview Monitor"),
                      window.findChild<QLabel *>(QStringLiteral("previewHeader"))->text()});
    return labels;
}

// Texts that keep what they were made with.
QStringList fixedTexts(MainWindow &window)
{
    QStringList texts{window.micCombo->toolTip(), window.vuMeter->toolTip(), window.timeLabel->text(),
                      window.findChild<QToolBar *>(QStringLiteral("MainToolBar"))->windowTitle()};
    for (QAction *entry : window.languageMenu->actions())
        texts << entry->text();
    return texts;
}

QAction *languageEntry(MainWindow &window, const QString &name)
{
    for (QAction *entry : window.languageMenu->actions()) {
        if (entry->text() == name)
            return entry;
    }
    return nullptr;
}

QStringList checkedEntries(MainWindow &window)
{
    QStringList names;
    for (QAction *entry : window.languageMenu->actions()) {
        if (entry->isChecked())
            names << entry->text();
    }
    return names;
}

void verifyShownIn(MainWindow &window, const QJsonObject &table)
{
    for (const Label &label : relabelled(window))
        QCOMPARE(label.where + QStringLiteral(": ") + label.shown,
                 label.where + QStringLiteral(": ") + translate(table, label.english));
}

QJsonObject tableOf(const QString &code)
{
    QJsonObject table;
    loadLanguage(table, code);
    return table;
}

const QString georgian = QStringLiteral("ქართული (Georgian)");

} // namespace

class tst_LanguageSwitch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QDir(localeFolder()).removeRecursively();
        writeDefaultLocaleFiles();
    }
    void init()
    {
        WindowTestSupport::IsolatedSettings::clear();
        loadLanguage(currentTranslations(), QStringLiteral("en"));
        QFile::remove(localeFolder() + QStringLiteral("/fr.json"));
    }
    void cleanupTestCase() { QDir(localeFolder()).removeRecursively(); }

    void menuListsLanguagesByOwnName();
    void switchToGeorgianAndBack();
    void choosingCheckedLanguageRelabelsAgain();
    void partialTableLeavesRestInEnglish();

private:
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
    QCOMPARE(KelvaneSettings().value(QStringLiteral("Settings/Language")).toString(), QStringLiteral("ka"));
    QCOMPARE(checkedEntries(window), QStringList{georgian});
    const QJsonObject ka = tableOf(QStringLiteral("ka"));
    QCOMPARE(currentTranslations(), ka);
    verifyShownIn(window, ka);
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
    verifyShownIn(window, QJsonObject());
    QCOMPARE(window.actions.value(QStringLiteral("Ripple Toggle"))->text(), QStringLiteral("Ripple Toggle"));
    QCOMPARE(fixedTexts(window), fixed);
}

void tst_LanguageSwitch::choosingCheckedLanguageRelabelsAgain()
{
    MainWindow window;
    QCOMPARE(window.actions.value(QStringLiteral("Ripple Toggle"))->text(), QStringLiteral("Ripple: ON"));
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
    QFile file(localeFolder() + QStringLiteral("/fr.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"language_name": "Français", "File": "Fichier", "Timeline": "Montage"})");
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

QTEST_MAIN(tst_LanguageSwitch)
#include "tst_LanguageSwitch.moc"
