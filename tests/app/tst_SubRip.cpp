// SubRip: the time form, the reader on a table of files, and the export and
// import of a project's texts through the real main window.

#include "app/MainWindow.h"
#include "app/SubRip.h"
#include "app/TextMedia.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <cmath>

using namespace ProjectTestSupport;

namespace {

// A text clip of its own medium on video track 0.
int addTextClip(TimelineModel &m, const QString &text, double start, double duration, int fontSize = 72)
{
    // Text and font size are the only properties set here; the rest keep the defaults of
    // TextProperties, so tests can tell an inherited font size from the usual 72.
    TextProperties props;
    props.text = text;
    props.fontSize = fontSize;
    // The key is built from nextClipId before the clip takes that number: at 7 the medium gets
    // "t7" and the clip becomes 7. Advancing the counter first would break that pairing.
    const int media = TextMedia::registerText(m, props, QStringLiteral("t%1").arg(m.nextClipId), duration,
                                              QStringLiteral("Text: "));
    Clip c = plainClip(m.nextClipId++, media, 0, 0, start, duration);
    // The clip goes straight into the model, not through the undo stack, so tests may expect a
    // stack count of 0 after this set-up.
    m.addClips({c});
    return c.id;
}

// The texts of the project's text clips in timeline order.
QStringList textsInOrder(const TimelineModel &m)
{
    // The pointers refer to elements of m.clips; they hold because the model is const here and
    // only the pointers are sorted, not the clips.
    std::vector<const Clip *> clips;
    for (const Clip &c : m.clips)
        if (m.mediaById(c.mediaId)->isText)
            clips.push_back(&c);
    // Sorted by start because m.clips keeps another order: a clip added last but starting at 2.5
    // must come before one at 5.0. The stable sort leaves clips with equal starts in model order.
    std::stable_sort(clips.begin(), clips.end(), [](const Clip *a, const Clip *b) { return a->start < b->start; });
    QStringList out;
    for (const Clip *c : clips)
        out << m.mediaById(c->mediaId)->textProperties.text;
    return out;
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// non-empty expected bytes fails in both cases.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns from this helper only: a failed open marks the test as failed, but the caller
// goes on. It also requires the void return type. The file is closed when the helper returns,
// before an import opens it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Imports a file of `bytes` with every question answered by OK; returns what
// was asked.
std::vector<Dialogs::Request> importBytes(MainWindow &window, const QString &path, const QByteArray &bytes)
{
    // The file must exist and both answers must be queued before onImportSRT runs, because the
    // call asks its questions while it is under way.
    writeFile(path, bytes);
    DialogScript script;
    script.answerFile(path);
    script.answerButton(QMessageBox::Ok);
    window.onImportSRT();
    return script.asked;
}

} // namespace

// The first two tests check formatSrtTime and SubRip::parse alone, each from a table. The others
// build a MainWindow, fill its model, script the dialogs and call onExportSRT or onImportSRT, then
// judge the result by file bytes, clip texts, dialogs asked and undo steps.
class tst_SubRip : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each row of a table, so
    // settings written by one run do not reach the next.
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void timeForm_data();
    void timeForm();
    void reader_data();
    void reader();
    void roundTripOfTheProjectsTexts();
    void moreTextsThanClipsAddClipsAfterTheLast();
    void textsWithoutTextClipsStartAtThePlayhead();
    void aFileWithoutCuesChangesNothing();
    void aFailedWriteIsReported();
    void exportAppendsTheExtension_data();
    void exportAppendsTheExtension();
    void encodingsAndLineEndings_data();
    void encodingsAndLineEndings();
    void trickyTextsSurviveARoundTrip();
    void unusableFilesAreRefused_data();
    void unusableFilesAreRefused();

private:
    // Being a member, it is constructed before any test creates a window and outlives all those
    // windows.
    WindowTestSupport::IsolatedSettings settings;
    // One folder serves the whole run, so tests that write here use file names of their own. Tests
    // that depend on what else a folder holds create a separate QTemporaryDir.
    QTemporaryDir dir;
};

void tst_SubRip::timeForm_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "00:00:00,000";
    QTest::newRow("minutes and a half") << 754.5 << "00:12:34,500";
    // 1.9996 s is 1999.6 ms; the fraction is cut off, where rounding would give 00:00:02,000.
    QTest::newRow("truncated, not rounded") << 1.9996 << "00:00:01,999";
    // 754.3 is a little under it in binary: read back, a time keeps its millisecond.
    QTest::newRow("a millisecond not quite reached in binary") << 754.3 << "00:12:34,300";
    // The double nearest to 3.3 lies slightly below it, so cutting off its exact value would give
    // 299 ms. The form has to absorb that error and still truncate 1.9996.
    QTest::newRow("another") << 3.3 << "00:00:03,300";
    QTest::newRow("an hour") << 3600.25 << "01:00:00,250";
    // 360000 / 3600 is 100: the hours take a third digit and do not wrap or stop at 99.
    QTest::newRow("over 99 hours") << 360000.0 << "100:00:00,000";
    // Outside what the form can show: clamped to its ends.
    QTest::newRow("negative") << -1.5 << "00:00:00,000";
    // A tiny negative value must not leave a minus sign in front of the zeros.
    QTest::newRow("just below zero") << -0.0004 << "00:00:00,000";
    // NaN compares false with both bounds, so a clamp made of plain comparisons would let it
    // through; it has to end up as zero.
    QTest::newRow("NaN") << std::nan("") << "00:00:00,000";
    QTest::newRow("minus infinity") << -HUGE_VAL << "00:00:00,000";
    QTest::newRow("infinity") << HUGE_VAL << "9999:59:59,999";
    QTest::newRow("huge") << 1e300 << "9999:59:59,999";
    // 36000000 s is exactly 10000 hours, the first value past the largest one shown. Half a second
    // less, in the next row, is still written as it is.
    QTest::newRow("past the last hour") << 36000000.0 << "9999:59:59,999";
    QTest::newRow("the last hour") << 35999999.5 << "9999:59:59,500";
    // This value is less than 10000 hours, but a tolerance like the one 754.3 needs could lift it
    // to 10000:00:00,000. The upper limit must hold after that correction too.
    QTest::newRow("under a microsecond before the end") << 35999999.9999999 << "9999:59:59,999";
}

void tst_SubRip::timeForm()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatSrtTime(seconds), text);
}

void tst_SubRip::reader_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("texts");
    // The expected value is a list of texts only: parse returns neither the numbers nor the times
    // of the cues.
    QTest::newRow("two cues") << "1\n00:00:00,000 --> 00:00:01,000\nOne\n\n2\n00:00:01,000 --> 00:00:02,000\nTwo\n\n"
                              << QStringList{"One", "Two"};
    QTest::newRow("two-line text") << "1\n00:00:00,000 --> 00:00:01,000\nLine one\nline two\n\n"
                                   << QStringList{"Line one\nline two"};
    // The program's own export of an empty text: the cue keeps its place
    // and the next number is not taken for text.
    QTest::newRow("empty cue") << "1\n00:00:00,000 --> 00:00:01,000\n\n\n\n2\n00:00:01,000 --> 00:00:02,000\nTwo\n\n"
                               << QStringList{"", "Two"};
    // The input stops right after the second timing line. That cue still counts, with an empty
    // text, or later texts of a translation would no longer match their clips by position.
    QTest::newRow("empty cue at the end") << "1\n00:00:00,000 --> 00:00:01,000\nOne\n\n2\n00:00:01,000 --> 00:00:02,000\n"
                                          << QStringList{"One", ""};
    // With no blank line between the cues, the "2" is recognised as a cue number because a timing
    // line follows it; it must not end up in the text of the first cue.
    QTest::newRow("missing blank line") << "1\n00:00:00,000 --> 00:00:01,000\nOne\n2\n00:00:01,000 --> 00:00:02,000\nTwo"
                                        << QStringList{"One", "Two"};
    // The counterpart of the row above: a number with no timing line after it is text and is kept.
    QTest::newRow("a number as text") << "1\n00:00:00,000 --> 00:00:01,000\n42\n\n" << QStringList{"42"};
    // Only a timing line makes a cue, so plain lines give an empty list and not a list with one
    // text.
    QTest::newRow("no cue") << "Just some text\nwithout timing\n" << QStringList{};
    QTest::newRow("empty file") << "" << QStringList{};
    QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + "1\n00:00:00,000 --> 00:00:01,000\nOne\n\n"
                                     << QStringList{"One"};
    // Besides the line endings, this row shows that spaces around a line are dropped: "  One  "
    // becomes "One". The lines of a text are joined with a bare "\n" whatever the file used.
    QTest::newRow("CRLF") << "1\r\n00:00:00,000 --> 00:00:01,000\r\n  One  \r\nmore\r\n\r\n2\r\n00:00:01,000 --> 00:00:02,000\r\nTwo\r\n"
                          << QStringList{"One\nmore", "Two"};
    QTest::newRow("CR only") << "1\r00:00:00,000 --> 00:00:01,000\r  One  \rmore\r\r2\r00:00:01,000 --> 00:00:02,000\rTwo\r"
                             << QStringList{"One\nmore", "Two"};
}

void tst_SubRip::reader()
{
    QFETCH(QString, content);
    QFETCH(QStringList, texts);
    QCOMPARE(SubRip::parse(content), texts);
}

void tst_SubRip::roundTripOfTheProjectsTexts()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    // The clips are added out of timeline order, the empty one last although it starts at 2.5, so
    // an export in model order would number them wrongly.
    addTextClip(window.model, QStringLiteral("First"), 0.0, 2.5);
    addTextClip(window.model, QStringLiteral("Third\nin two lines"), 5.0, 1.0);
    addTextClip(window.model, QString(), 2.5, 1.9996); // empty, ends at 4.4996
    const QStringList before = textsInOrder(window.model);
    const QString path = dir.filePath(QStringLiteral("texts.srt"));

    // The answers are queued in the order of the dialogs: first the file chooser, then the closing
    // notice.
    DialogScript script;
    script.answerFile(path);
    script.answerButton(QMessageBox::Ok);
    window.onExportSRT();
    QCOMPARE(script.asked.size(), std::size_t(2));
    QCOMPARE(script.asked[0].kind, Dialogs::Kind::SaveFile);
    QCOMPARE(script.asked[0].title, QStringLiteral("Export Texts as SRT"));
    QCOMPARE(script.asked[0].filter, QStringLiteral("SubRip Subtitle Files (*.srt)"));
    QCOMPARE(script.asked[1].title, QStringLiteral("Export Successful"));
    // The empty text keeps its cue: its timing line is followed by an empty line and the
    // separator. Its end, 2.5 + 1.9996 = 4.4996, is truncated to 4,499.
    QCOMPARE(readAll(path), QByteArray("1\n00:00:00,000 --> 00:00:02,500\nFirst\n\n"
                                       "2\n00:00:02,500 --> 00:00:04,499\n\n\n"
                                       "3\n00:00:05,000 --> 00:00:06,000\nThird\nin two lines\n\n"));

    // The same script serves the import, so its list of requests goes on growing; the import's
    // notice is therefore read with back() and not by a fixed index.
    script.answerFile(path);
    script.answerButton(QMessageBox::Ok);
    // The count before the import is also the index of the next command, which is how its text is
    // looked up below.
    const int steps = window.undoStack->count();
    window.onImportSRT();
    QCOMPARE(script.asked.back().title, QStringLiteral("Success"));
    QCOMPARE(textsInOrder(window.model), before);
    QCOMPARE(window.model.clips.size(), std::size_t(3));
    // Three texts are replaced in a single undo step, so one undo takes back the whole import.
    QCOMPARE(window.undoStack->count(), steps + 1);
    QCOMPARE(window.undoStack->text(steps), QStringLiteral("Import Translated SRT"));
    // After the import each clip refers to a medium that the import made, marked by "srt_" in its
    // path. It still has the "Text: " name and no sound.
    for (const Clip &clip : window.model.clips) {
        const MediaItem *media = window.model.mediaById(clip.mediaId);
        QVERIFY(media->path.contains(QStringLiteral("?uid=srt_")));
        QVERIFY(!media->hasAudio);
        QVERIFY(media->name.startsWith(QStringLiteral("Text: ")));
    }
}

void tst_SubRip::moreTextsThanClipsAddClipsAfterTheLast()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    const int a = addTextClip(window.model, QStringLiteral("a"), 0.0, 2.0);
    addTextClip(window.model, QStringLiteral("b"), 3.0, 2.0, 48);
    // One clip is selected beforehand to show that adding clips neither clears the selection nor
    // selects the new ones.
    window.model.clipById(a)->selected = true;
    const int steps = window.undoStack->count();

    // Four texts meet two clips: A and B replace the existing texts, C and D need new clips. A
    // timing line as short as "0 --> 1" is accepted, and its times do not decide where the clips
    // go.
    importBytes(window, dir.filePath(QStringLiteral("four.srt")),
                "1\n00:00:00,000 --> 00:00:01,000\nA\n\n2\n0 --> 1\nB\n\n3\n0 --> 1\nC\n\n4\n0 --> 1\nD\n");

    QCOMPARE(textsInOrder(window.model), (QStringList{"A", "B", "C", "D"}));
    // Two commands are expected, in this order: the new clips first, then the replaced texts. The
    // undo checks at the end depend on it.
    QCOMPARE(window.undoStack->count(), steps + 2);
    QCOMPARE(window.undoStack->text(steps), QStringLiteral("Add Clips"));
    QCOMPARE(window.undoStack->text(steps + 1), QStringLiteral("Import Translated SRT"));
    int added = 0;
    for (const Clip &clip : window.model.clips) {
        const MediaItem *media = window.model.mediaById(clip.mediaId);
        // The prefix of the medium's name tells the clips added for left-over texts from the
        // existing ones, whose media are named "Text: ".
        if (!media->name.startsWith(QStringLiteral("Sub: ")))
            continue;
        ++added;
        // The comparison counts as 0 or 1. The last clip ends at 3.0 + 2.0 = 5.0, so C starts
        // there, and D 5 s later at 10.0.
        QCOMPARE(clip.start, 5.0 + 5.0 * (media->textProperties.text == QLatin1String("D")));
        QCOMPARE(clip.duration, 5.0);
        QVERIFY(!clip.selected);
        QCOMPARE(media->textProperties.fontSize, 48); // styled like the last text clip
        QVERIFY2(!media->hasAudio, "left-over texts carry no sound");
    }
    QCOMPARE(added, 2);
    QVERIFY(window.model.clipById(a)->selected); // the selection stays

    // Undo gives the replaced clips their texts back, then takes the added ones.
    window.onUndo();
    QCOMPARE(textsInOrder(window.model), (QStringList{"a", "b", "C", "D"}));
    window.onUndo();
    QCOMPARE(textsInOrder(window.model), (QStringList{"a", "b"}));
}

void tst_SubRip::textsWithoutTextClipsStartAtThePlayhead()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    window.model.settings.height = 1000;
    window.onSeek(0.5, false); // an empty project seeks up to 1 s
    importBytes(window, dir.filePath(QStringLiteral("two.srt")), "1\n0 --> 1\nX\n\n2\n0 --> 1\nY\n\n");
    QCOMPARE(window.model.clips.size(), std::size_t(2));
    QCOMPARE(window.model.clips[0].start, 0.5);
    // The second clip follows the first without a gap: 0.5 + 5.0 = 5.5. The cue times in the file,
    // 0 to 1 for both, are not used.
    QCOMPARE(window.model.clips[1].start, 5.5);
    const TextProperties &props = window.model.mediaById(window.model.clips[0].mediaId)->textProperties;
    // There is no text clip to copy a style from, so the import's own defaults apply. At a project
    // height of 1000, the font size is 7 % and the vertical position 75 % of the height.
    QCOMPARE(props.fontSize, 70);
    QCOMPARE(props.outlineWidth, 4);
    QCOMPARE(props.posY, 750.0);
}

void tst_SubRip::aFileWithoutCuesChangesNothing()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    addTextClip(window.model, QStringLiteral("kept"), 0.0, 2.0);
    const auto asked = importBytes(window, dir.filePath(QStringLiteral("none.srt")), "no cues here\n\n");
    QCOMPARE(asked.back().kind, Dialogs::Kind::Warning);
    // The set-up clip bypassed the undo stack, so a count of 0 proves that the import pushed no
    // command at all, not even an empty one.
    QCOMPARE(window.undoStack->count(), 0);
    QCOMPARE(textsInOrder(window.model), QStringList{"kept"});
}

void tst_SubRip::aFailedWriteIsReported()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    addTextClip(window.model, QStringLiteral("lost"), 0.0, 2.0);
    // A folder where the file should be: no write can succeed.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("lost.srt"));
    // The folder takes the exact name that the export will open, extension included, so no other
    // name comes into play and the failure arises in the write itself.
    QVERIFY(QDir().mkpath(path));
    DialogScript script;
    script.answerFile(path);
    script.answerButton(QMessageBox::Ok);
    window.onExportSRT();
    QCOMPARE(script.asked.size(), std::size_t(2));
    QCOMPARE(script.asked[1].kind, Dialogs::Kind::Warning);
    QCOMPARE(script.asked[1].title, QStringLiteral("Error"));
}

namespace {

// Writes the 16-bit units of the text without a byte-order mark; the table rows put the mark in
// front. É, U+00C9, becomes C9 00 in little-endian and 00 C9 in big-endian order.
QByteArray utf16(const QString &text, QSysInfo::Endian order)
{
    QByteArray out;
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xff);
        out.append(order == QSysInfo::BigEndian ? high : low);
        out.append(order == QSysInfo::BigEndian ? low : high);
    }
    return out;
}

// Goes through toUcs4 so that a surrogate pair becomes one code point of four bytes, not two. As
// in utf16, the caller adds the mark.
QByteArray utf32(const QString &text, QSysInfo::Endian order)
{
    QByteArray out;
    for (char32_t u : text.toUcs4()) {
        for (int i = 0; i < 4; ++i) {
            // Big-endian shifts by 24, 16, 8, 0 and little-endian by 0, 8, 16, 24: U+2728 gives 00
            // 00 27 28 or 28 27 00 00.
            const int shift = order == QSysInfo::BigEndian ? 24 - 8 * i : 8 * i;
            out.append(char((u >> shift) & 0xff));
        }
    }
    return out;
}

} // namespace

void tst_SubRip::exportAppendsTheExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("existing"); // a file of the name with ".srt" is there
    QTest::addColumn<int>("answer");    // to the question about replacing it
    QTest::addColumn<QString>("written");
    // NoButton means that no question about replacing is expected, so no answer is queued for one.
    QTest::newRow("without the extension") << "texts" << false << int(QMessageBox::NoButton) << "texts.srt";
    QTest::newRow("with the extension") << "texts.srt" << false << int(QMessageBox::NoButton) << "texts.srt";
    QTest::newRow("the name with it is there: replaced on yes") << "texts" << true << int(QMessageBox::Yes)
                                                                << "texts.srt";
    // An empty name in the last column means that nothing may be written and the file already
    // there must keep its bytes.
    QTest::newRow("the name with it is there: kept on no") << "texts" << true << int(QMessageBox::No) << "";
}

// The chooser asked about the name as typed; one that gets the extension is
// asked about again before it replaces a file.
void tst_SubRip::exportAppendsTheExtension()
{
    QFETCH(QString, typed);
    QFETCH(bool, existing);
    QFETCH(int, answer);
    QFETCH(QString, written);
    // A folder of its own for each row: a texts.srt left by another row or test would bring up the
    // replace question where none is expected.
    QTemporaryDir folder;
    const QString withExtension = folder.filePath(QStringLiteral("texts.srt"));
    if (existing)
        writeFile(withExtension, "precious");
    MainWindow window;
    RecordingJobs::installIn(window);
    addTextClip(window.model, QStringLiteral("First"), 0.0, 2.5);

    DialogScript script;
    script.answerFile(folder.filePath(typed));
    // The answer to the replace question has to be queued between the file and the closing OK, in
    // the order the dialogs appear.
    if (answer != QMessageBox::NoButton)
        script.answerButton(QMessageBox::StandardButton(answer));
    script.answerButton(QMessageBox::Ok);
    window.onExportSRT();

    // Holds for each row: the name as typed, without the extension, must not appear as a file, not
    // even next to the right one.
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("texts"))));
    if (written.isEmpty()) {
        QCOMPARE(readAll(withExtension), QByteArray("precious"));
    } else {
        // The comparison covers the whole file, so nothing of the earlier "precious" may remain
        // after a replacement.
        QCOMPARE(readAll(folder.filePath(written)), QByteArray("1\n00:00:00,000 --> 00:00:02,500\nFirst\n\n"));
    }
    if (existing) {
        QCOMPARE(script.asked.at(1).kind, Dialogs::Kind::Question);
        // The question has to name the file that would be replaced, with its extension, since the
        // user typed only "texts".
        QVERIFY(script.asked.at(1).text.contains(QStringLiteral("texts.srt")));
    }
}

void tst_SubRip::encodingsAndLineEndings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("texts");
    // The sample mixes letters found in Latin-1 with others outside it, such as č and ✨, so
    // decoding with the wrong encoding shows in the texts.
    const QString file = QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\nÉVÉNEMENTS à Zürich\n\n"
                                        "2\n00:00:01,000 --> 00:00:02,000\nčeský “text” ✨\n\n");
    const QStringList both{QStringLiteral("ÉVÉNEMENTS à Zürich"), QStringLiteral("český “text” ✨")};
    QTest::newRow("UTF-8") << file.toUtf8() << both;
    QTest::newRow("UTF-8, byte-order mark") << "\xEF\xBB\xBF" + file.toUtf8() << both;
    QTest::newRow("UTF-16 LE, byte-order mark")
        << "\xFF\xFE" + utf16(file, QSysInfo::LittleEndian) << both;
    QTest::newRow("UTF-16 BE, byte-order mark")
        << "\xFE\xFF" + utf16(file, QSysInfo::BigEndian) << both;
    // The explicit length of 4 keeps the zero bytes, at which a plain C string would end. This
    // mark starts with FF FE, the whole UTF-16 LE mark, so a reader must test for the longer one
    // first.
    QTest::newRow("UTF-32 LE, byte-order mark")
        << QByteArray("\xFF\xFE\x00\x00", 4) + utf32(file, QSysInfo::LittleEndian) << both;
    QTest::newRow("UTF-32 BE, byte-order mark")
        << QByteArray("\x00\x00\xFE\xFF", 4) + utf32(file, QSysInfo::BigEndian) << both;
    // Windows-1252: Latin-1 letters, and the quotes and euro sign of 0x80-0x9F.
    QTest::newRow("Windows-1252")
        << QByteArray("1\r\n00:00:00,000 --> 00:00:01,000\r\n\xC9V\xC9NEMENTS \x93" "co\xFBte\x94 5 \x80\r\n\r\n")
        << QStringList{QStringLiteral("ÉVÉNEMENTS “coûte” 5 €")};
    QTest::newRow("CR line endings")
        << QByteArray("1\r00:00:00,000 --> 00:00:01,000\rOne\rmore\r\r2\r00:00:01,000 --> 00:00:02,000\rTwo\r")
        << QStringList{"One\nmore", "Two"};
    // A UTF-8 mark that a tool put before bytes of another encoding.
    QTest::newRow("UTF-8 byte-order mark before Windows-1252")
        << QByteArray("\xEF\xBB\xBF" "1\r\n00:00:00,000 --> 00:00:01,000\r\n\xC9t\xE9 \x80\r\n\r\n")
        << QStringList{QStringLiteral("Été €")};
    // In UTF-16 a carriage return is the two bytes 0D 00, so lines can only be split correctly
    // after decoding.
    QTest::newRow("UTF-16 LE, CR line endings")
        << "\xFF\xFE" + utf16(QStringLiteral("1\r0 --> 1\rOne\r\r2\r0 --> 1\rTwo\r"), QSysInfo::LittleEndian)
        << QStringList{"One", "Two"};
}

// A translator's file in whatever encoding and line ending its tool saved:
// the texts arrive letter for letter in the project's text clips.
void tst_SubRip::encodingsAndLineEndings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, texts);
    MainWindow window;
    RecordingJobs::installIn(window);
    // There is one clip for each expected text, so the import only replaces texts and adds no
    // clips.
    for (int i = 0; i < texts.size(); ++i)
        addTextClip(window.model, QStringLiteral("before %1").arg(i), 2.0 * i, 2.0);
    const auto asked = importBytes(window, dir.filePath(QStringLiteral("encoded.srt")), bytes);
    QCOMPARE(asked.back().title, QStringLiteral("Success"));
    QCOMPARE(textsInOrder(window.model), texts);
}

// Texts that SubRip's own structure could swallow: every text comes back
// the same and in its own place after an export and an import.
void tst_SubRip::trickyTextsSurviveARoundTrip()
{
    // The list covers blank lines at each position, arrows and whole cues inside a text, outer
    // spaces, and carriage returns. Entries that already contain U+200B or U+240D check that such
    // characters come back unchanged and are not mistaken for something the export put there.
    const QStringList texts{
        QStringLiteral("a blank line\n\nin the middle"),
        QStringLiteral("\nleading blank line"),
        QStringLiteral("trailing blank line\n"),
        QStringLiteral("\n"),
        QString(),
        QStringLiteral("an arrow --> inside"),
        QStringLiteral("00:00:01,000 --> 00:00:02,000"),
        QStringLiteral("7\n00:00:01,000 --> 00:00:02,000\nlooks like a cue"),
        QStringLiteral("--->>"),
        QStringLiteral("--\u200B> already spaced"),
        QStringLiteral("\u200B"),
        QStringLiteral("  indented\nand trailing  "),
        QStringLiteral(" "),
        QStringLiteral("42"),
        QStringLiteral("ÉVÉNEMENTS ✨ 日本語"),
        QStringLiteral("a lone\rcarriage return"),
        QStringLiteral("\r"),
        QStringLiteral("ends in one\r"),
        QStringLiteral("line\r\nends"),
        QStringLiteral("the symbol \u240D for it"),
        QStringLiteral("\u200B\u240D\r"),
        QStringLiteral("last"),
    };
    MainWindow window;
    RecordingJobs::installIn(window);
    // The start times rise with the index, so timeline order equals list order and the results can
    // be compared with the list directly.
    for (int i = 0; i < texts.size(); ++i)
        addTextClip(window.model, texts[i], 2.0 * i, 2.0);
    const QString path = dir.filePath(QStringLiteral("tricky.srt"));
    DialogScript script;
    script.answerFile(path);
    script.answerButton(QMessageBox::Ok);
    window.onExportSRT();
    QCOMPARE(script.asked.back().title, QStringLiteral("Export Successful"));

    // As a player splits the file: one block of lines per cue between blank
    // lines, "-->" only on its timing line.
    const QStringList blocks =
        QString::fromUtf8(readAll(path)).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    // A text written with its blank line as it is would split into two blocks and make the count
    // too high.
    QCOMPARE(blocks.size(), texts.size());
    // A second "-->" in a block would mean that an arrow from a text reached the file unchanged,
    // where a player could take it for a timing line.
    for (const QString &block : blocks)
        QCOMPARE(block.count(QStringLiteral("-->")), 1);

    // Read back into the same clips: a text the file does not keep, or one
    // read into its neighbour's place, shows as a changed text.
    script.answerFile(path);
    script.answerButton(QMessageBox::Ok);
    window.onImportSRT();
    QCOMPARE(script.asked.back().title, QStringLiteral("Success"));
    QCOMPARE(textsInOrder(window.model), texts);
    // Equal counts show that no cue was split in two on reading, which would have added clips
    // after the last one.
    QCOMPARE(window.model.clips.size(), std::size_t(texts.size()));
}

void tst_SubRip::unusableFilesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // "folder", "pipe" and "sparse" make those
    QTest::addColumn<QString>("message");

    QByteArray many;
    // 10001 cues are one more than the import accepts, so this row tests the limit at its edge.
    for (int i = 1; i <= 10001; ++i)
        many += QByteArray::number(i) + "\n0 --> 1\nX\n\n";
    QTest::newRow("more cues than an import takes")
        << "many.srt" << many << "The file holds more than 10000 subtitles, more than can be imported.";
    QTest::newRow("a folder") << "folder.srt" << QByteArray("folder") << "Could not read the SRT file.";
    // The absolute path is used as it stands. Reading this device yields zeros without end, so an
    // import that read to the end of the file would not return.
    QTest::newRow("a device without end") << "/dev/zero" << QByteArray() << "Could not read the SRT file.";
    // Nobody writes into it: opening it to read would wait for ever.
    QTest::newRow("a named pipe") << "pipe.srt" << QByteArray("pipe") << "Could not read the SRT file.";
    QTest::newRow("a file over the limit") << "huge.srt" << QByteArray("sparse") << "The SRT file is too large.";
}

// A file the import cannot use is refused with a message and changes nothing.
void tst_SubRip::unusableFilesAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    MainWindow window;
    RecordingJobs::installIn(window);
    addTextClip(window.model, QStringLiteral("kept"), 0.0, 2.0);
    QString path = name;
    // A name with a leading slash belongs to something the system already provides; the other
    // names are created in the shared folder, in the form that `bytes` asks for.
    if (!name.startsWith(QLatin1Char('/'))) {
        path = dir.filePath(name);
        if (bytes == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (bytes == "pipe") {
            // execute waits for the command and returns its exit code, so the pipe exists before
            // the import starts. The test needs mkfifo on the machine.
            QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {path}), 0);
        } else if (bytes == "sparse") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file reports a size of 33 MiB, 34603008 bytes, without taking up that space on
            // disk, and the import must refuse it as too large.
            QVERIFY(file.resize(33 * 1024 * 1024)); // a hole: no bytes are written
        } else {
            writeFile(path, bytes);
        }
    }
    DialogScript script;
    script.answerFile(path);
    script.answerButton(QMessageBox::Ok);
    window.onImportSRT();
    // Exactly two dialogs: the file chooser and the one warning. A further question or a second
    // message would fail here.
    QCOMPARE(script.asked.size(), std::size_t(2));
    QCOMPARE(script.asked[1].kind, Dialogs::Kind::Warning);
    QCOMPARE(script.asked[1].text, message);
    QCOMPARE(window.undoStack->count(), 0);
    QCOMPARE(textsInOrder(window.model), QStringList{"kept"});
    // The only medium is that of the "kept" clip. This catches an import that registers media for
    // its texts before it refuses the file, which the undo count alone would not show.
    QCOMPARE(window.model.media.size(), std::size_t(1));
}

// The tests create a real MainWindow, so they need the application object that this macro sets up.
// The .moc include after it is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_SubRip)
#include "tst_SubRip.moc"
