/*
 * Tests the library of text presets: which files it lists and under which titles, what a drag from
 * it carries, and where a preset saved on the timeline goes. The tests write real files into a
 * user folder that is emptied before each of them, then build a library and compare its rows with
 * those files. For the saving tests, a fixture joins a timeline to a library by a signal, so a
 * save from the clip's menu ends in a refreshed list. The user folder has to be filled before the
 * library is built, because the constructor both lists the files and writes the built-ins.
 */
#include "panels/PresetsLibraryWidget.h"

#include "model/GeneratedMediaPath.h"
#include "model/TimelineModel.h"
#include "tests/panels/PanelTestSupport.h"
#include "timeline/LibraryFolders.h"
#include "timeline/TextPresetFile.h"
#include "timeline/TimelineWidget.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUndoStack>

using namespace PanelTest;

namespace {

// Makes startDrag callable from a test, which can then start a drag without moving the mouse.
class Presets : public PresetsLibraryWidget
{
public:
    using PresetsLibraryWidget::startDrag;
};

// The user's folder comes last in the search order; folders before it take precedence.
QString userPresets()
{
    return textPresetFolders().last();
}

// Sorted by name, so a test can compare the result with a fixed list.
QStringList presetFiles()
{
    return QDir(userPresets()).entryList({QStringLiteral("*.kvtext")}, QDir::Files, QDir::Name);
}

// Tile titles after the heading.
QStringList titles(const QListWidget &list)
{
    QStringList out;
    // Row 0 is the heading, so counting starts at 1; a list with only the heading gives an empty
    // result.
    for (int i = 1; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

void writeFile(const QString &path, const QByteArray &text)
{
    // QFile does not create missing folders, so the parent has to exist before the file is opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed check returns from this helper only: the failure is recorded, but the calling test
    // runs on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A timeline holding one text clip (id 1, 1 s to 4 s on the video row) that
// saves presets under the names it is given, and a library that lists them
// as the main window wires it.
struct SaveFixture
{
    // The timeline is given pointers to the model and the stack. Both are declared before it so
    // that they are destroyed after it.
    TimelineModel model;
    QUndoStack stack;
    TimelineWidget timeline;
    Presets library;
    // The answer to the next name prompt; save() sets it before the menu runs.
    QString nextName;

    SaveFixture()
    {
        TextProperties props;
        props.text = QStringLiteral("Saved text");
        const int mediaId = model.addMedia(GeneratedMediaPath::forText(props), 5.0);
        model.mediaById(mediaId)->isText = true;
        model.mediaById(mediaId)->textProperties = props;
        Clip clip;
        clip.id = model.nextClipId++;
        clip.mediaId = mediaId;
        clip.start = 1.0;
        clip.duration = 3.0;
        model.clips.push_back(clip);
        timeline.setModel(&model);
        timeline.setUndoStack(&stack);
        // Stands in for the prompt that asks for a name. It reads nextName when called, not when
        // it is installed, so each save can use another name.
        timeline.askPresetName = [this](QWidget *, const QString &, const QString &) { return nextName; };
        QObject::connect(&timeline, &TimelineWidget::presetSaved, &library, &PresetsLibraryWidget::refresh);
        // Wide enough for the positions used below: the click at x 220 and the drop at x 520.
        timeline.resize(1000, 400);
        timeline.show();
        QVERIFY(QTest::qWaitForWindowExposed(&timeline));
    }

    // Writes the duration straight into the clip, outside the undo stack, so that saved presets
    // can be told apart by it. The clip starts at 1 s and is clicked at 2 s, so the duration must
    // be more than 1 s.
    void save(const QString &name, double duration = 3.0)
    {
        nextName = name;
        model.clips[0].duration = duration;
        // Time 0 lies at x 120 and a second is 50 pixels wide, so 2 s is at x 220.
        const QPoint at(120 + 2 * 50, 60); // the clip, at 2 s
        runMenu(
            &timeline,
            [&] {
                QTest::mousePress(&timeline, Qt::RightButton, Qt::NoModifier, at);
                QTest::mouseRelease(&timeline, Qt::RightButton, Qt::NoModifier, at);
            },
            QStringLiteral("Save as Text Preset"));
    }
};

const QStringList builtInTitles{"Basic Title", "Lower Third", "Rolling Credits", "Typewriter Data"};

} // namespace

class PresetsLibraryTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt's test mode moves the standard paths to separate test locations, which keeps the user's
    // own presets out of these tests.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs before each test and each data row, so no file of an earlier one is left over.
    void init() { QDir(LibraryFolders::userFolder()).removeRecursively(); }

    void firstStartWritesTheBuiltIns()
    {
        Presets library;
        QCOMPARE(presetFiles(), (QStringList{"01_basic_title.kvtext", "02_lower_third.kvtext",
                                            "03_rolling_credits.kvtext", "04_cinematic_typewriter.kvtext"}));
        // The heading has no flags, so it can be neither selected nor dragged.
        QCOMPARE(library.item(0)->flags(), Qt::NoItemFlags);
        QCOMPARE(titles(library), builtInTitles);

        TextPreset credits;
        QVERIFY(credits.read(userPresets() + "/03_rolling_credits.kvtext"));
        QCOMPARE(credits.duration, 15.0);
        QCOMPARE(credits.textProps.text.split('\n').size(), 13);
        QCOMPARE(credits.textProps.animStyle, 2);
        QCOMPARE(credits.textProps.animSpeed, 120.0);
        QCOMPARE(credits.scaleX.value, 1.0);
        TextPreset typewriter;
        QVERIFY(typewriter.read(userPresets() + "/04_cinematic_typewriter.kvtext"));
        QCOMPARE(typewriter.textProps.text, QStringLiteral("LOCATION: UNKNOWN\nTIME: 04:00 AM\nSTATUS: CLASSIFIED"));
        QCOMPARE(typewriter.textProps.posY, 850.0);
        QCOMPARE(typewriter.textProps.align, 0);

        // With a preset of the user's there, deleted built-ins stay deleted.
        QFile::remove(userPresets() + "/01_basic_title.kvtext");
        library.refresh();
        // Four built-ins less the deleted one; a refresh that wrote it again would give 4.
        QCOMPARE(presetFiles().size(), 3);
    }

    void brokenAndNamelessFilesListedByFileName()
    {
        QDir().mkpath(userPresets());
        writeFile(userPresets() + "/my_broken_one.kvtext", "{ not json");
        writeFile(userPresets() + "/no_name.v2.kvtext", R"({"type": "TextPreset", "duration": 4})");
        writeFile(userPresets() + "/named.kvtext", R"({"name": "Shown Name"})");
        // The folder already holds presets, so no built-ins are added and three tiles are
        // expected.
        Presets library;
        // A title made from a file name ends at the first dot and has spaces for underscores:
        // no_name.v2.kvtext gives "no name". The tiles follow the file names, which puts "Shown
        // Name" from named.kvtext in the middle.
        QCOMPARE(titles(library), (QStringList{"my broken one", "Shown Name", "no name"}));
        QCOMPARE(library.item(1)->data(Qt::UserRole).toString(),
                 QFileInfo(userPresets() + "/my_broken_one.kvtext").absoluteFilePath());
    }

    void oversizedFileListedByFileName()
    {
        QDir().mkpath(userPresets());
        // It would parse, but no preset is anywhere near this large: it is not read.
        const QByteArray huge = "{\"name\": \"Huge\", \"textProps\": {\"text\": \""
                                + QByteArray(TextPreset::MaximumFileSize, 'x') + "\"}}";
        // The text alone has MaximumFileSize bytes, so the JSON around it takes the file over the
        // limit.
        writeFile(userPresets() + "/huge_one.kvtext", huge);
        Presets library;
        QCOMPARE(titles(library), QStringList{"huge one"});
        QString problem;
        QVERIFY(!TextPreset().read(userPresets() + "/huge_one.kvtext", &problem));
        QVERIFY(!problem.isEmpty());
    }

    void earlierFoldersHideUserPresetsOfTheSameFileName()
    {
        AppImageFolder appImage;
        writeFile(appImage.path("presets/01_basic_title.kvtext"), R"({"name": "Bundled Title"})");
        writeFile(appImage.path("presets/zz_extra.kvtext"), R"({"name": "Extra"})");
        Presets library;
        // Folders are listed in search order, each sorted by file name. That is why "Extra" from
        // zz_extra.kvtext comes before "Lower Third", and the user's own 01_basic_title.kvtext
        // does not appear.
        QCOMPARE(titles(library),
                 (QStringList{"Bundled Title", "Extra", "Lower Third", "Rolling Credits", "Typewriter Data"}));
    }

    void dragCarriesThePresetPath()
    {
        Presets library;
        library.show();
        QVERIFY(QTest::qWaitForWindowExposed(&library));
        // Row 2 is the second tile, "Lower Third", because the heading takes row 0.
        library.item(2)->setSelected(true);
        const StartedDrag drag = runDrag(&library, [&] { library.startDrag(Qt::MoveAction); });
        QCOMPARE(drag.text, "vorlix/preset:" + QFileInfo(userPresets() + "/02_lower_third.kvtext").absoluteFilePath());
        QCOMPARE(drag.pixmapSize, QSize(160, 90));
        QCOMPARE(drag.hotSpot, QPoint(80, 45));
        // The drag offers a copy although startDrag was asked for a move, so the preset stays in
        // the library.
        QCOMPARE(drag.actions, Qt::CopyAction);
    }

    void savedPresetIsListedAndLoads()
    {
        SaveFixture f;
        f.save(QStringLiteral("My Title!"), 2.5);
        // The space and the exclamation mark become underscores in the file name, while the title
        // keeps the name as typed.
        QVERIFY(presetFiles().contains(QStringLiteral("My_Title_.kvtext")));
        QVERIFY(titles(f.library).contains(QStringLiteral("My Title!")));

        // Dropping the listed preset on the timeline makes a text clip of it.
        const QString path = userPresets() + "/My_Title_.kvtext";
        const auto mime = textData("vorlix/preset:" + path);
        // Drops at 8 s, well past the saved clip, which ends at 3.5 s.
        QVERIFY(dropAt(&f.timeline, mime.get(), QPoint(120 + 8 * 50, 60)));
        QCOMPARE(int(f.model.clips.size()), 2);
        const Clip &made = f.model.clips.back();
        // The length comes from the preset, not from the 5 s medium or the clip's first 3 s.
        QCOMPARE(made.duration, 2.5);
        QCOMPARE(f.model.mediaById(made.mediaId)->textProperties.text, QStringLiteral("Saved text"));
    }

    void namesOfOneFileNameAreKeptApart()
    {
        // Two Georgian names of one length: both become "___" in a file name.
        const QString ana = QStringLiteral("ანა"), eka = QStringLiteral("ეკა");
        SaveFixture f;
        f.save(ana, 2.0);
        f.save(eka, 3.0);
        QCOMPARE(presetFiles().size(), 4 + 2);
        TextPreset first, second;
        QVERIFY(first.read(userPresets() + "/___.kvtext"));
        // The second name also maps to "___", which is taken, so "_2" is appended and the file
        // name has four underscores.
        QVERIFY(second.read(userPresets() + "/____2.kvtext"));
        QCOMPARE(first.name, ana);
        QCOMPARE(second.name, eka);
        QVERIFY(titles(f.library).contains(ana));
        QVERIFY(titles(f.library).contains(eka));

        // Saving a name again replaces its own file.
        f.save(eka, 4.0);
        // The saves come in the opposite order with new durations, so the checks below show that
        // each name found its own file again.
        f.save(ana, 1.5);
        QCOMPARE(presetFiles().size(), 4 + 2);
        QVERIFY(first.read(userPresets() + "/___.kvtext"));
        QVERIFY(second.read(userPresets() + "/____2.kvtext"));
        QCOMPARE(first.duration, 1.5);
        QCOMPARE(second.duration, 4.0);
    }

    void savePathAvoidsFilesItCannotUse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // file name in the user folder
        QTest::newRow("free") << "Fresh" << "Fresh.kvtext";
        QTest::newRow("its own file") << "Mine" << "Mine.kvtext";
        // "Other?" maps to Other_.kvtext, which holds the preset "Other!", so the suffix makes it
        // Other__2.kvtext.
        QTest::newRow("another name's file") << "Other?" << "Other__2.kvtext";
        QTest::newRow("a broken file") << "Broken" << "Broken_2.kvtext";
        // Bundled.kvtext is free in the user folder, but a preset saved there would be hidden by
        // the earlier folder's file.
        QTest::newRow("hidden by an earlier folder") << "Bundled" << "Bundled_2.kvtext";
    }

    void savePathAvoidsFilesItCannotUse()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        AppImageFolder appImage;
        writeFile(appImage.path("presets/Bundled.kvtext"), R"({"name": "Bundled"})");
        writeFile(userPresets() + "/Mine.kvtext", R"({"name": "Mine"})");
        writeFile(userPresets() + "/Other_.kvtext", R"({"name": "Other!"})");
        writeFile(userPresets() + "/Broken.kvtext", "{");
        QCOMPARE(textPresetSavePath(name), userPresets() + QLatin1Char('/') + expected);
    }
};

QTEST_MAIN(PresetsLibraryTest)
#include "tst_PresetsLibrary.moc"
