/*
 * Checks how language tables are written, offered, loaded and looked up, using real JSON files in
 * the locale folder beside the test program. init empties that folder and the current table, so
 * each test writes the files it starts from. Data then runs from the files through
 * availableLanguages into a map of codes and names, or through loadLanguage into a JSON object,
 * and on through translate or translateText to the shown text. loadLanguage also writes built-in
 * files that are missing, so a test that needs them absent must not load anything first.
 */
#include "app/shell/Localization.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

namespace {

QString localePath(const QString &name)
{
    return localeFolder() + QLatin1Char('/') + name;
}

// Replaces the whole file if it exists. The file is closed when the helper returns, so its content
// is on disk for the next call. A failed QVERIFY leaves just this helper, and the test goes on,
// marked as failed.
void writeLocale(const QString &name, const QByteArray &content)
{
    // init removes the folder, so the first file of a test has to create it again.
    QDir().mkpath(localeFolder());
    QFile file(localePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that is missing, broken or holds a list gives an empty object, so a caller sees a wrong
// size or an empty text.
QJsonObject readLocale(const QString &name)
{
    QFile file(localePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The raw bytes, for checks that a file was left untouched or how it is laid out, which parsing
// would hide. A missing file and an empty one look alike here.
QByteArray fileBytes(const QString &name)
{
    QFile file(localePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class LocalizationTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The next line is for the case where a plain file has the folder's name, as
        // unwritableFolderIsSkipped leaves it; removeRecursively deals with folders.
        QDir(localeFolder()).removeRecursively();
        QFile::remove(localeFolder());
        // currentTranslations gives a reference to the one shared table, so assigning to it undoes
        // what the last test loaded.
        currentTranslations() = QJsonObject();
    }
    void cleanupTestCase() { QDir(localeFolder()).removeRecursively(); }

    void localeFolderIsBesideTheProgram()
    {
        QCOMPARE(localeFolder(), QCoreApplication::applicationDirPath() + QStringLiteral("/locales"));
    }

    void defaultFilesAreWritten()
    {
        writeDefaultLocaleFiles();

        const QJsonObject english = readLocale(QStringLiteral("en.json"));
        // The language name and the five menu titles checked below. Other English texts need no
        // entry, as a text without one is shown as it is.
        QCOMPARE(english.size(), 6);
        QCOMPARE(english.value(QStringLiteral("language_name")).toString(), QStringLiteral("English"));
        for (const char *key : {"File", "Edit", "Playback", "Window", "Language"})
            QCOMPARE(english.value(QLatin1String(key)).toString(), QLatin1String(key));
        QVERIFY(fileBytes(QStringLiteral("en.json")).contains("\n    \"")); // indented

        QCOMPARE(readLocale(QStringLiteral("ka.json")).size(), 92);
    }

    void georgianTellingRows_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("name") << "language_name" << "ქართული (Georgian)";
        QTest::newRow("File") << "File" << "ფაილი";
        QTest::newRow("Edit") << "Edit" << "რედაქტირება";
        QTest::newRow("Playback") << "Playback" << "დაკვრა";
        QTest::newRow("Window") << "Window" << "ფანჯარა";
        QTest::newRow("Language") << "Language" << "ენა";
        QTest::newRow("Flip H") << "Flip H" << "ჰორიზ. შებრუნება";
        QTest::newRow("Flip V") << "Flip V" << "ვერტ. შებრუნება";
        QTest::newRow("an English word kept") << "Ripple Delete" << "Ripple წაშლა";
        QTest::newRow("Ripple: ON") << "Ripple: ON" << "Ripple: ჩართული";
        QTest::newRow("Ripple: OFF") << "Ripple: OFF" << "Ripple: გამორთული";
        // The space belongs to the key and the text alike; lookUpIsExact shows that "Locate:"
        // without it finds nothing.
        QTest::newRow("trailing space") << "Locate: " << "მოძებნა: ";
        QTest::newRow("placeholder") << "%1 media file(s) are missing or moved. Do you want to locate them?"
                                     << "%1 მედია ფაილი დაკარგულია ან გადატანილია. გსურთ მათი მოძებნა?";
        QTest::newRow("sparkles") << "✨ Auto-Animate: Bounce to Beats" << "✨ ავტო-ანიმაცია: რიტმზე ხტომა";
        QTest::newRow("note") << "🎵 Audio Visualizer" << "🎵 აუდიო ვიზუალიზატორი";
        QTest::newRow("runner") << "🏃 Action Beat Sync" << "🏃 რიტმთან სინქრონიზაცია";
    }
    void georgianTellingRows()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        writeDefaultLocaleFiles();
        QCOMPARE(readLocale(QStringLiteral("ka.json")).value(key).toString(), value);
    }

    // Every Georgian text keeps what the program fills in or lays out: the
    // placeholders, the emoji, the line breaks, a trailing space, and the
    // English words "Set IN" and "Set OUT" of the beat-sync instruction.
    void georgianTextsKeepTheirShape()
    {
        writeDefaultLocaleFiles();
        const QJsonObject georgian = readLocale(QStringLiteral("ka.json"));
        // The letters of the modern Georgian alphabet. One of them is enough to count a text as
        // translated, so "Ripple წაშლა" counts despite its English word.
        const QRegularExpression georgianLetter(QStringLiteral("[\\x{10D0}-\\x{10FF}]"));
        int translated = 0;
        for (auto it = georgian.begin(); it != georgian.end(); ++it) {
            const QString key = it.key();
            const QString value = it.value().toString();
            QVERIFY2(!value.isEmpty(), qPrintable(key));
            // A text that lost its "%1" would have no place for the number that is filled in.
            QCOMPARE(value.count(QStringLiteral("%1")), key.count(QStringLiteral("%1")));
            QCOMPARE(value.count(QLatin1Char('\n')), key.count(QLatin1Char('\n')));
            QCOMPARE(value.endsWith(QLatin1Char(' ')), key.endsWith(QLatin1Char(' ')));
            // Picks the keys that start with a symbol. For "🎵 Audio Visualizer" the two units are
            // the whole emoji; "✨" is a single unit, so there the space after it is compared too.
            if (!key.at(0).isLetterOrNumber() && !key.startsWith(QLatin1Char('%')))
                QCOMPARE(value.left(2), key.left(2)); // the emoji, a surrogate pair
            if (key.contains(QStringLiteral("click Set IN")))
                QVERIFY(value.contains(QStringLiteral("Set IN")) && value.contains(QStringLiteral("Set OUT")));
            // A hint that names a button names it as the button reads.
            for (const QString button : {QStringLiteral("Set IN"), QStringLiteral("Set OUT")})
                QVERIFY2(!key.contains(button) || value.contains(button), qPrintable(key));
            if (value.contains(georgianLetter))
                ++translated;
        }
        QCOMPARE(translated, 90); // all but the two button names the instruction keeps in English
    }

    void existingFilesAreNeverOverwritten()
    {
        // Neither text is a full table, and the second does not parse: what counts is that the
        // file exists, not what it holds.
        writeLocale(QStringLiteral("en.json"), "{ \"language_name\": \"Mine\" }");
        writeLocale(QStringLiteral("ka.json"), "not even JSON");
        writeDefaultLocaleFiles();
        // Loading writes missing defaults as well, so it is a second chance for the files to be
        // overwritten.
        loadLanguage(currentTranslations(), QStringLiteral("en"));
        QCOMPARE(fileBytes(QStringLiteral("en.json")), QByteArray("{ \"language_name\": \"Mine\" }"));
        QCOMPARE(fileBytes(QStringLiteral("ka.json")), QByteArray("not even JSON"));

        // A deleted built-in file is written again.
        QVERIFY(QFile::remove(localePath(QStringLiteral("ka.json"))));
        loadLanguage(currentTranslations(), QStringLiteral("en"));
        QCOMPARE(readLocale(QStringLiteral("ka.json")).size(), 92);
    }

    void unwritableFolderIsSkipped()
    {
        // A file where the folder should be.
        QFile blocker(localeFolder());
        // Opening for writing creates the file; as long as it is there, no folder of that name can
        // be made.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Has to come back quietly. The program then goes on with an empty table and shows its
        // English texts.
        writeDefaultLocaleFiles();
        loadLanguage(currentTranslations(), QStringLiteral("ka"));
        QVERIFY(currentTranslations().isEmpty());
        QVERIFY(availableLanguages().isEmpty());
        QCOMPARE(translateText(QStringLiteral("File")), QStringLiteral("File"));
    }

    void languagesOnOffer()
    {
        writeDefaultLocaleFiles();
        writeLocale(QStringLiteral("fr.json"), R"j({ "language_name": "Français" })j");
        // The raw string has its own delimiter, j, because the text contains a closing bracket
        // followed by a quote, which would end a plain raw string early.
        writeLocale(QStringLiteral("pt.BR.json"), R"j({ "language_name": "Português (Brasil)" })j");
        // From here on come entries that must not be offered: a table without a name, a broken
        // one, a list instead of an object, another suffix, and a folder named like a language
        // file.
        writeLocale(QStringLiteral("nameless.json"), R"j({ "File": "Datei" })j");
        writeLocale(QStringLiteral("broken.json"), R"j({ "language_name": )j");
        writeLocale(QStringLiteral("list.json"), R"j([ "language_name" ])j");
        writeLocale(QStringLiteral("de.txt"), R"j({ "language_name": "Deutsch" })j");
        QVERIFY(QDir().mkpath(localePath(QStringLiteral("folder.json"))));

        QMap<QString, QString> expected;
        expected.insert(QStringLiteral("en"), QStringLiteral("English"));
        expected.insert(QStringLiteral("fr"), QStringLiteral("Français"));
        expected.insert(QStringLiteral("ka"), QStringLiteral("ქართული (Georgian)"));
        // The code is the file name with just the final ".json" taken off, so the point inside
        // "pt.BR" stays.
        expected.insert(QStringLiteral("pt.BR"), QStringLiteral("Português (Brasil)"));
        QCOMPARE(availableLanguages(), expected);
    }

    void offeringDoesNotWriteTheDefaults()
    {
        // The folder was removed by init, so an empty answer also shows that a missing folder is
        // no error.
        QVERIFY(availableLanguages().isEmpty());
        QVERIFY(!QFile::exists(localePath(QStringLiteral("en.json"))));
    }

    void loadingALanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        // The number of entries tells apart rows that show the same text: "File" reads "File" in
        // English, with a missing file and with a broken one, but the sizes are 6, 0 and 0.
        QTest::addColumn<int>("members");
        QTest::newRow("English") << "en" << "File" << "File" << 6;
        QTest::newRow("English, text not in the table") << "en" << "Import Media" << "Import Media" << 6;
        QTest::newRow("Georgian") << "ka" << "Import Media" << "მედიის იმპორტი" << 92;
        QTest::newRow("Georgian, text not in the table") << "ka" << "Export" << "Export" << 92;
        QTest::newRow("a code with a point loads its own file") << "pt.BR" << "File" << "Arquivo (BR)" << 2;
        QTest::newRow("the short code loads the short file") << "pt" << "File" << "Arquivo (PT)" << 2;
        QTest::newRow("a file without a language name is still read") << "nameless" << "File" << "Datei" << 1;
        QTest::newRow("only a name") << "fr" << "File" << "File" << 1;
        QTest::newRow("missing file") << "xx" << "File" << "File" << 0;
        QTest::newRow("broken file") << "broken" << "File" << "File" << 0;
        QTest::newRow("not an object") << "list" << "File" << "File" << 0;
    }
    void loadingALanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QFETCH(int, members);
        // Both Portuguese files exist in each row, so a code cut at its point would load the wrong
        // one and show "Arquivo (PT)" for "pt.BR".
        writeLocale(QStringLiteral("pt.BR.json"), R"j({ "language_name": "Português (Brasil)", "File": "Arquivo (BR)" })j");
        writeLocale(QStringLiteral("pt.json"), R"j({ "language_name": "Português", "File": "Arquivo (PT)" })j");
        writeLocale(QStringLiteral("nameless.json"), R"j({ "File": "Datei" })j");
        writeLocale(QStringLiteral("fr.json"), R"j({ "language_name": "Français" })j");
        // The closing brace is missing, so even the good entry in front of it must not reach the
        // table.
        writeLocale(QStringLiteral("broken.json"), R"j({ "File": "Kaputt" )j");
        writeLocale(QStringLiteral("list.json"), R"j([ "File" ])j");
        // Filled beforehand to show that loading replaces the table and does not add to it. After
        // a failed load "left over" must be gone too, as the rows with 0 members demand.
        QJsonObject table{{QStringLiteral("File"), QStringLiteral("left over")}};

        loadLanguage(table, code);

        QCOMPARE(table.size(), members);
        QCOMPARE(translate(table, key), shown);
        // Holds for each row, even for a code without a file: loading puts the built-in files in
        // place whatever is asked for.
        QVERIFY(QFile::exists(localePath(QStringLiteral("en.json"))));
        QVERIFY(QFile::exists(localePath(QStringLiteral("ka.json"))));
    }

    void filesNoTableCouldBeAreRefused()
    {
        // An ordinary table next to the refused ones, to show that they do not keep it from being
        // offered or loaded.
        writeLocale(QStringLiteral("fr.json"), R"j({ "language_name": "Français", "File": "Fichier" })j");
        // A link to a device that never ends: reading it to the end would hang or use up the
        // memory, so it has to be turned down without that. This needs a system that has
        // /dev/zero.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), localePath(QStringLiteral("zero.json"))));
        // Far larger than any table, though it would parse.
        const QByteArray huge = "{ \"language_name\": \"Huge\", \"File\": \"" + QByteArray(8 * 1024 * 1024, 'x') + "\" }";
        writeLocale(QStringLiteral("huge.json"), huge);

        QStringList offered = availableLanguages().keys();
        // The built-in languages are not in the list because nothing has been loaded or written
        // yet.
        QCOMPARE(offered, QStringList{QStringLiteral("fr")});
        for (const QString &code : {QStringLiteral("zero"), QStringLiteral("huge")}) {
            // A refused file must empty the table, just as a missing one does, and not leave the
            // old texts in it.
            QJsonObject table{{QStringLiteral("File"), QStringLiteral("left over")}};
            loadLanguage(table, code);
            QVERIFY2(table.isEmpty(), qPrintable(code));
        }
        QJsonObject table;
        loadLanguage(table, QStringLiteral("fr"));
        QCOMPARE(translate(table, QStringLiteral("File")), QStringLiteral("Fichier"));
    }

    void lookUpIsExact_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        QTest::newRow("exact") << "Locate: " << "Find: ";
        QTest::newRow("without the trailing space") << "Locate:" << "Locate:";
        QTest::newRow("other case") << "locate: " << "locate: ";
        // An empty key comes back empty.
        QTest::newRow("empty key") << "" << "";
        // A translation that is no text, or an empty one, leaves the key shown.
        QTest::newRow("a number") << "Count" << "Count";
        QTest::newRow("empty text") << "Empty" << "Empty";
        QTest::newRow("null") << "Null" << "Null";
        QTest::newRow("a list") << "List" << "List";
        QTest::newRow("an object") << "Object" << "Object";
        QTest::newRow("true") << "Yes" << "Yes";
    }
    void lookUpIsExact()
    {
        QFETCH(QString, key);
        QFETCH(QString, shown);
        // One entry for each kind of JSON value. Apart from "Locate: ", none holds a text that
        // could be shown, so the key has to be given back for them.
        const QJsonObject table{{QStringLiteral("Locate: "), QStringLiteral("Find: ")},
                                {QStringLiteral("Count"), 3},
                                {QStringLiteral("Empty"), QString()},
                                {QStringLiteral("Null"), QJsonValue()},
                                {QStringLiteral("List"), QJsonArray{QStringLiteral("Liste")}},
                                {QStringLiteral("Object"), QJsonObject{{QStringLiteral("a"), QStringLiteral("b")}}},
                                {QStringLiteral("Yes"), true}};
        QCOMPARE(translate(table, key), shown);
    }

    // Every language on offer loads under its code, and is listed with a name.
    void everyListedLanguageLoads()
    {
        // This file and the next must not be offered. The code "UP" would stand for "UP.json",
        // which is another file where the case of names counts.
        writeLocale(QStringLiteral("UP.JSON"), R"j({ "language_name": "Upper", "File": "UP" })j");
        writeLocale(QStringLiteral("Mixed.Json"), R"j({ "language_name": "Mixed", "File": "Mx" })j");
        // Here "language_name" exists but is a number, and in the next two files an empty text and
        // a list. Such a language is still offered, under its code in place of a name.
        writeLocale(QStringLiteral("numbered.json"), R"j({ "language_name": 42, "File": "Nr" })j");
        writeLocale(QStringLiteral("blank.json"), R"j({ "language_name": "", "File": "Bl" })j");
        writeLocale(QStringLiteral("listed.json"), R"j({ "language_name": ["L"], "File": "Li" })j");
        writeLocale(QStringLiteral("fr.json"), R"j({ "language_name": "Français", "File": "Fichier" })j");

        const QMap<QString, QString> languages = availableLanguages();
        QMap<QString, QString> expected;
        expected.insert(QStringLiteral("blank"), QStringLiteral("blank"));
        expected.insert(QStringLiteral("fr"), QStringLiteral("Français"));
        expected.insert(QStringLiteral("listed"), QStringLiteral("listed"));
        expected.insert(QStringLiteral("numbered"), QStringLiteral("numbered"));
        QCOMPARE(languages, expected);
        for (auto it = languages.cbegin(); it != languages.cend(); ++it) {
            // A new table for each language, so an entry left by the one before cannot pass for a
            // load that worked.
            QJsonObject table;
            loadLanguage(table, it.key());
            // Asks for the entry and not for its text, since the name may be a number, a list or
            // empty.
            QVERIFY2(table.contains(QStringLiteral("language_name")), qPrintable(it.key()));
        }
    }

    void switchingAtRunTime()
    {
        QCOMPARE(translateText(QStringLiteral("File")), QStringLiteral("File"));
        loadLanguage(currentTranslations(), QStringLiteral("ka"));
        QCOMPARE(translateText(QStringLiteral("File")), QStringLiteral("ფაილი"));
        QCOMPARE(translateText(QStringLiteral("Open")), QStringLiteral("Open"));
        loadLanguage(currentTranslations(), QStringLiteral("en"));
        QCOMPARE(translateText(QStringLiteral("Import Media")), QStringLiteral("Import Media"));
        loadLanguage(currentTranslations(), QStringLiteral("ka"));
        // Loads a language without a file on top of Georgian: the program must fall back to
        // English and not stay in the language before.
        loadLanguage(currentTranslations(), QStringLiteral("gone"));
        QVERIFY(currentTranslations().isEmpty());
        QCOMPARE(translateText(QStringLiteral("File")), QStringLiteral("File"));
    }

    // A user's edit of a built-in file is what the program shows.
    void editedBuiltInFileWins()
    {
        writeDefaultLocaleFiles();
        // Changes one entry of the full built-in table, so the file is still a whole one when it
        // is written back.
        QJsonObject georgian = readLocale(QStringLiteral("ka.json"));
        georgian.insert(QStringLiteral("File"), QStringLiteral("ფაილები"));
        writeLocale(QStringLiteral("ka.json"), QJsonDocument(georgian).toJson());
        // Loading writes just the built-in files that are missing, so the edited one is there to
        // be read.
        loadLanguage(currentTranslations(), QStringLiteral("ka"));
        QCOMPARE(translateText(QStringLiteral("File")), QStringLiteral("ფაილები"));
    }
};

// Makes a QCoreApplication without any window system. The object is needed because the locale
// folder is worked out from the program's own path.
QTEST_GUILESS_MAIN(LocalizationTest)
#include "tst_Localization.moc"
