/*
 * Holds the UI texts of one language as a JSON object and looks them up by their English wording.
 * Two tables are compiled in, but they serve only to create files on disk: loading always goes
 * through the file, so edits to it win, and a changed built-in table does not reach a folder that
 * already has that file. The path runs from the default files through loadLanguage into the shared
 * object that translateText reads. Until a load has filled that object, each lookup gives back its
 * key.
 */
#include "app/shell/Localization.h"

#include "engine/files/BoundedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <utility>

namespace {

using Rows = std::initializer_list<std::pair<const char *, const char *>>;

// A language table holds a few hundred short texts; a file far larger than
// that is not one and is not read.
constexpr qint64 MaximumTableSize = 4 * 1024 * 1024;

// QJsonObject keeps its members sorted by key, so the written files list
// them in that order whatever the order below.
QJsonObject tableOf(Rows rows)
{
    // The rows are a view of the braces in the caller's expression, so they are copied into the
    // object here and never kept. A key listed twice ends up with its last value, since insert
    // replaces.
    QJsonObject table;
    for (const auto &[key, value] : rows)
        table.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    return table;
}

// Only "language_name" does any work here: availableLanguages skips a file without it. The other
// rows map a text to itself, which the fallback in translate would give anyway.
QJsonObject englishTable()
{
    return tableOf({
        {"language_name", "English"},
        {"File", "File"},
        {"Edit", "Edit"},
        {"Playback", "Playback"},
        {"Window", "Window"},
        {"Language", "Language"},
    });
}

// Each key must match the text passed for lookup character for character, including the trailing
// space of "Locate: ", line breaks, emoji and "%1"; otherwise the lookup misses and the English
// shows. A "%1" must stay in the translation too, for the value to have a place. Neighbouring
// literals without a comma between them join into one string.
QJsonObject georgianTable()
{
    return tableOf({
        {"language_name", "ქართული (Georgian)"},
        {"File", "ფაილი"},
        {"Edit", "რედაქტირება"},
        {"Playback", "დაკვრა"},
        {"Window", "ფანჯარა"},
        {"Language", "ენა"},
        {"New Project", "ახალი პროექტი"},
        {"Open Project", "პროექტის გახსნა"},
        {"Save Project", "პროექტის შენახვა"},
        {"Save Project As", "პროექტის შენახვა როგორც"},
        {"Project Settings", "პროექტის პარამეტრები"},
        {"Import Media", "მედიის იმპორტი"},
        {"Add Text", "ტექსტის დამატება"},
        {"Export Texts as SRT...", "ტექსტების ექსპორტი SRT ფორმატში..."},
        {"Import Translated SRT...", "თარგმნილი SRT-ის იმპორტი..."},
        {"Export Video", "ვიდეოს ექსპორტი"},
        {"Exit", "გასვლა"},
        {"Undo", "გაუქმება"},
        {"Redo", "გამეორება"},
        {"Cut", "ამოჭრა"},
        {"Copy", "კოპირება"},
        {"Paste", "ჩასმა"},
        {"Delete", "წაშლა"},
        {"Ripple Delete", "Ripple წაშლა"},
        {"Split Clip", "კლიპის გაყოფა"},
        {"Select All", "ყველას მონიშვნა"},
        {"Deselect All", "მონიშვნის მოხსნა"},
        {"Link/Unlink Audio/Video", "აუდიოსა და ვიდეოს დაკავშირება/გათიშვა"},
        {"Toggle Manual Track", "ხელით თვალყურის დევნების გადართვა"},
        {"Play/Pause", "დაკვრა/პაუზა"},
        {"Next Frame", "შემდეგი კადრი"},
        {"Prev Frame", "წინა კადრი"},
        {"Ripple Toggle", "Ripple გადართვა"},
        {"Flip H", "ჰორიზ. შებრუნება"},
        {"Flip V", "ვერტ. შებრუნება"},
        {"Reverse Clip", "კლიპის უკუღმა დაკვრა"},
        {"Keyboard Shortcuts...", "კლავიატურის მალსახმობები..."},
        {"Media Bin", "მედიის საცავი"},
        {"Effects Library", "ეფექტების ბიბლიოთეკა"},
        {"Effect Controls", "ეფექტის მართვა"},
        {"Audio Tools", "აუდიო ხელსაწყოები"},
        {"Timeline", "დროის ხაზი"},
        {"Language Changed", "ენა შეიცვალა"},
        {"Please restart the application to apply the new language.",
         "ახალი ენის გამოსაყენებლად, გთხოვთ, გადატვირთოთ აპლიკაცია."},
        {"Missing Media", "დაკარგული მედია"},
        {"%1 media file(s) are missing or moved. Do you want to locate them?",
         "%1 მედია ფაილი დაკარგულია ან გადატანილია. გსურთ მათი მოძებნა?"},
        {"Locate: ", "მოძებნა: "},
        {"Preview Monitor", "გადახედვის მონიტორი"},
        {"Save Workspace", "სამუშაო სივრცის შენახვა"},
        {"Load Workspace", "სამუშაო სივრცის ჩატვირთვა"},
        {"Reset to Default Workspace", "ნაგულისხმევი სამუშაო სივრცის აღდგენა"},
        {"VIDEO EFFECTS", "ვიდეო ეფექტები"},
        {"CUSTOM SHADERS", "საკუთარი შეიდერები"},
        {"TRANSITIONS", "გადასვლები"},
        {"Chroma Key", "ქრომაკეი"},
        {"Blur", "გაბუნდოვნება"},
        {"Pixelate", "პიქსელიზაცია"},
        {"Crossfade", "ჯვარედინი მიქრობა"},
        {"Dip to Black", "შავში ჩაქრობა"},
        {"Select a Video clip overlapping an Audio clip.", "მონიშნეთ ვიდეო კლიპი, რომელიც აუდიო კლიპს ფარავს."},
        {"✨ Auto-Animate: Bounce to Beats", "✨ ავტო-ანიმაცია: რიტმზე ხტომა"},
        {"Zoom Peak (Scale):", "მიახლოების პიკი (მასშტაბი):"},
        {"Anticipation (sec):", "წინსწრება (წმ):"},
        {"Decay Time (sec):", "მილევის დრო (წმ):"},
        {"Apply Bounce Keyframes", "ხტომის საკვანძო კადრების გამოყენება"},
        {"🎵 Audio Visualizer", "🎵 აუდიო ვიზუალიზატორი"},
        {"Style:", "სტილი:"},
        {"None", "არცერთი"},
        {"Parameters can be tweaked in the Effect Controls tab.",
         "პარამეტრების შეცვლა შესაძლებელია ეფექტის მართვის ჩანართში."},
        {"🏃 Action Beat Sync", "🏃 რიტმთან სინქრონიზაცია"},
        {"1. Move playhead to action start, click Set IN.\n2. Move to action end, click Set OUT.\n3. Apply to map "
         "action pace to audio beats.",
         "1. გადაიტანეთ დაკვრის ხაზი მოქმედების დასაწყისზე, დააჭირეთ Set IN-ს.\n2. გადადით მოქმედების "
         "დასასრულზე, დააჭირეთ Set OUT-ს.\n3. გამოიყენეთ, რომ მოქმედების ტემპი აუდიოს რიტმს მიესადაგოს."},
        {"Cycle: Not Set", "ციკლი: არ არის მითითებული"},
        // The instruction above names these two buttons in English, so they stay English.
        {"Set IN", "Set IN"},
        {"Set OUT", "Set OUT"},
        {"Min Beat Gap (sec):", "რიტმებს შორის მინ. ინტერვალი (წმ):"},
        {"Slice & Sync to Beats", "დაჭრა და რიტმთან სინქრონიზაცია"},
        {"Select a video clip first.", "ჯერ მონიშნეთ ვიდეო კლიპი."},
        {"Set IN at the action's start first.", "ჯერ მოქმედების დასაწყისზე დააჭირეთ Set IN-ს."},
        {"Set OUT at the action's end first.", "ჯერ მოქმედების დასასრულზე დააჭირეთ Set OUT-ს."},
        {"Set OUT after IN first.", "ჯერ IN-ის შემდეგ დააჭირეთ Set OUT-ს."},
        {"Move the playhead over the selected video clip first.",
         "ჯერ გადაიტანეთ დაკვრის ხაზი მონიშნულ ვიდეო კლიპზე."},
        {"Titles and Presets", "სათაურები და შაბლონები"},
        {"TEXT PRESETS", "ტექსტის შაბლონები"},
        {"Save as Text Preset", "ტექსტის შაბლონად შენახვა"},
        {"Color Scopes", "ფერის სკოპები"},
        {"Luma Waveform", "სიკაშკაშის ტალღური ფორმა"},
        {"RGB Parade", "RGB პარადი"},
        {"Play", "დაკვრა"},
        {"Pause", "პაუზა"},
        {"Ripple: ON", "Ripple: ჩართული"},
        {"Ripple: OFF", "Ripple: გამორთული"},
        {"Zoom:", "მასშტაბი:"},
    });
}

// Nothing is written when the file cannot be created.
void writeTableIfMissing(const QDir &folder, const QString &fileName, const QJsonObject &table)
{
    // Opening with WriteOnly would empty an existing file, so this check is what keeps a table the
    // user has edited. A broken file stays as well, until someone deletes it.
    if (folder.exists(fileName))
        return;
    QFile file(folder.filePath(fileName));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(table).toJson(QJsonDocument::Indented));
}

} // namespace

// Worked out anew on each call from the executable's place, so the application object must exist
// first.
QString localeFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/locales");
}

// Creates nothing itself: before the default files are written the result can be empty. The map
// orders the languages by code, not by the name shown.
QMap<QString, QString> availableLanguages()
{
    QMap<QString, QString> languages;
    const QDir folder(localeFolder());
    // Only the names loadLanguage opens: "<code>.json", the suffix in lower case.
    const QFileInfoList files = folder.entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::CaseSensitive);
    for (const QFileInfo &info : files) {
        const BoundedFile file = BoundedFile::read(info.filePath(), MaximumTableSize);
        if (!file.ok)
            continue;
        // Malformed JSON gives a null document, and its object is empty, just as for a file
        // holding an array. Both therefore drop out at the member check below.
        const QJsonObject object = QJsonDocument::fromJson(file.bytes).object();
        const auto name = object.constFind(QStringLiteral("language_name"));
        if (name == object.constEnd())
            continue;
        const QString code = info.completeBaseName();
        const QString shown = name->toString();
        // A name that is not text reads as empty: "language_name": 5 in "xx.json" lists the
        // language as "xx".
        languages.insert(code, shown.isEmpty() ? code : shown);
    }
    return languages;
}

void writeDefaultLocaleFiles()
{
    QDir folder(QCoreApplication::applicationDirPath());
    if (!folder.exists(QStringLiteral("locales")))
        folder.mkdir(QStringLiteral("locales"));
    // Covers a failed mkdir too. A failed cd leaves `folder` at the application's own folder, so
    // going on would put the tables beside the executable.
    if (!folder.cd(QStringLiteral("locales")))
        return;
    writeTableIfMissing(folder, QStringLiteral("en.json"), englishTable());
    writeTableIfMissing(folder, QStringLiteral("ka.json"), georgianTable());
}

// Handed out by reference so that it can be passed to loadLanguage as the table to fill;
// translateText then sees the new texts at its next call.
QJsonObject &currentTranslations()
{
    static QJsonObject table;
    return table;
}

void loadLanguage(QJsonObject &table, const QString &code)
{
    // Done on every load, so a deleted "ka.json" is back before it is read below.
    writeDefaultLocaleFiles();
    // Emptied before reading, so that a failed load ends in English rather than in the previous
    // language.
    table = QJsonObject();
    const BoundedFile file =
        BoundedFile::read(localeFolder() + QLatin1Char('/') + code + QStringLiteral(".json"), MaximumTableSize);
    if (!file.ok)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes);
    if (document.isObject())
        table = document.object();
}

QString translate(const QJsonObject &table, const QString &key)
{
    // An absent key and a value that is not text both read as empty, so {"Play": ""} and {"Play":
    // 5} each give "Play". A table therefore cannot blank out a text.
    const QString text = table.value(key).toString();
    return text.isEmpty() ? key : text;
}

QString translateText(const QString &key)
{
    return translate(currentTranslations(), key);
}
