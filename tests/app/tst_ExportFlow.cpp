// The export flow of the real main window: the export dialog and its
// questions through the dialog seam, the progress window, the messages, the
// project settings dialog, the exported picture against the preview's, and
// an export's colours as other players and the editor itself show them.

#include "playback/ClipTiming.h"
#include "app/dialogs/ExportDialog.h"
#include "app/dialogs/FormatFields.h"
#include "app/MainWindow.h"
#include "app/dialogs/ProjectSettingsDialog.h"
#include "app/dialogs/TextEditorDialog.h"
#include "engine/pictures/PictureBufferPool.h"
#include "preview/VideoWidget.h"
#include "tests/app/CanvasTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/FileOpens.h"
#include "tests/support/LocaleTyping.h"
#include "tests/support/ResidentMemory.h"
#include "tests/workers/ExportTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QProgressDialog>
#include <QSpinBox>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QUndoStack>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>

using namespace ExportTestSupport;
using CanvasTestSupport::previewAt;

namespace {

// Every window and direct export that names no other size uses this canvas. Both numbers are even
// because the export dialog refuses odd sizes for formats with pictures, and both are large enough
// for the 40 x 40 patch that centreColour reads.
constexpr int W = 320, H = 180;

// Builds the window most tests start from, with one clip on track 0 starting at 0 s. The default
// 0.3 s gives 9 pictures at 30 fps, which proposedFolderIsMadeOnAFreshAccount counts. Returns null
// when the window never becomes exposed, so callers must check the result before using it.
std::unique_ptr<MainWindow> windowWithClip(double clipLength = 0.3)
{
    auto window = std::make_unique<MainWindow>();
    // The same size and rate that exportDialogAnswer fills in by default, so an export with its
    // defaults raises no question about a mismatched format.
    window->model.settings = {W, H, 30.0};
    const int a = addMedia(window->model, FixtureMedia::path(QStringLiteral("ex_counter_a.mp4")), 4.0, true, false);
    window->model.mediaById(a)->width = W;
    window->model.mediaById(a)->height = H;
    addClip(window->model, a, 0, 0, 0.0, clipLength);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    // The clip was put straight into the model, so the audio decoder is handed the timeline here
    // explicitly.
    window->audioDecoder.updateTimeline(&window->model);
    return window;
}

// Fills the export dialog when it opens and accepts it.
DialogScript::Responder exportDialogAnswer(const QString &path, double fps, int width = W, int height = H)
{
    // Captures by value because the responder outlives this call: it runs later, when onExport
    // opens the dialog.
    return [=](const Dialogs::Request &request) {
        // The cast gives null for another kind of dialog. That dialog is then rejected untouched,
        // so a wrong order of dialogs ends in a failed check rather than a crash.
        auto *dialog = qobject_cast<ExportDialog *>(request.dialog);
        if (dialog) {
            dialog->pathEdit->setText(path);
            // The preset goes first because picking one can set the size itself, as
            // exportDialogFormats shows with its 3840 wide preset. Widths and heights set before
            // it could be overwritten.
            dialog->fields->presetCombo->setCurrentIndex(6);
            dialog->fields->widthSpin->setValue(width);
            dialog->fields->heightSpin->setValue(height);
            dialog->fields->fpsSpin->setValue(fps);
        }
        Dialogs::Answer answer;
        answer.result = dialog ? QDialog::Accepted : QDialog::Rejected;
        return answer;
    };
}

// The first message box of that kind, waited for; null when none came.
const Dialogs::Request *waitForMessage(DialogScript &script, Dialogs::Kind kind)
{
    // Searches from the start each time, since requests are added while the wait runs the event
    // loop. The pointer handed out aims into script.asked, so it is valid no longer than the
    // script and its list stay as they are.
    auto find = [&]() -> const Dialogs::Request * {
        for (const Dialogs::Request &r : script.asked)
            if (r.kind == kind)
                return &r;
        return nullptr;
    };
    // qWaitFor processes events between its tries, which is what lets an export running on another
    // thread report its end to the window. The limit of 60 s is for slow encodes; a fast one
    // returns as soon as the message is there.
    return QTest::qWaitFor([&] { return find() != nullptr; }, 60000) ? find() : nullptr;
}

// Mean colour of the 40 x 40 patch at the centre of an RGB24 picture.
std::array<double, 3> centreColour(const std::uint8_t *rgb, qsizetype stride)
{
    // With W = 320 and H = 180 the patch covers columns 140 to 179 and rows 70 to 109, hence the
    // division by 1600. The stride is a parameter because QImage may pad its lines while FFmpeg's
    // raw pictures have none.
    std::array<double, 3> sum{};
    for (int y = H / 2 - 20; y < H / 2 + 20; ++y)
        for (int x = W / 2 - 20; x < W / 2 + 20; ++x)
            for (int c = 0; c < 3; ++c)
                sum[size_t(c)] += rgb[y * stride + x * 3 + c];
    for (double &v : sum)
        v /= 40.0 * 40.0;
    return sum;
}

QString colourText(const std::array<double, 3> &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c[0], 0, 'f', 1).arg(c[1], 0, 'f', 1).arg(c[2], 0, 'f', 1);
}

// The largest difference of a single channel, not a sum over the three: (128, 128, 128) against
// (129, 128, 126) gives 2. The tolerances in crossfadeIsAMix are therefore levels per channel.
double maxDifference(const std::array<double, 3> &a, const std::array<double, 3> &b)
{
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Picture `index` of an exported file as 8-bit RGB; null when it is not there.
QImage exportedPicture(const QString &path, int width, int height, int index)
{
    // The comma is escaped because a bare one separates filters in an FFmpeg filter graph. The
    // filter counts pictures from 0, so index 45 of a 30 fps file is the picture at 1.5 s.
    return filteredRgbPicture(path, width, height, QStringLiteral("select=eq(n\\,%1)").arg(index));
}

int lumaAt(const QImage &rgb, int x, int y)
{
    // Needs a picture of three bytes per pixel in the order red, green, blue, and a point inside
    // it; neither is checked. The added 0.5 rounds to nearest: (200, 40, 60) weighs 90.12 and
    // becomes 90.
    const std::uint8_t *p = rgb.constScanLine(y) + x * 3;
    return int(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] + 0.5);
}

// How far two pictures of one size lie apart in luma, by the export's own
// measure of its GPU and software paths: a mean under 2 levels and fewer
// than 3 % of the pixels more than 24 levels apart. Empty when they agree.
QString lumaMismatch(const QImage &previewed, const QImage &exported)
{
    // Both are brought to three bytes per pixel because lumaAt steps through a line by x * 3.
    const QImage a = previewed.convertToFormat(QImage::Format_RGB888);
    const QImage b = exported.convertToFormat(QImage::Format_RGB888);
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    double sum = 0;
    qint64 far = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::abs(lumaAt(a, x, y) - lumaAt(b, x, y));
            sum += d;
            // Adds 1 for a pixel beyond the limit and 0 otherwise. A difference of exactly 24 does
            // not count as far.
            far += d > 24;
        }
    const qint64 pixels = qint64(a.width()) * a.height();
    const double mean = sum / double(pixels);
    // For 320 x 180 there are 57600 pixels, so 1728 far ones are already too many. Two empty
    // pictures do not pass as equal: 0 / 0 gives a mean that is not a number, the comparison is
    // false and a text is returned.
    if (mean < 2.0 && far < pixels * 3 / 100)
        return QString();
    return QStringLiteral("mean %1, %2 % far apart").arg(mean).arg(100.0 * double(far) / double(pixels));
}

// The bounds of the pixels brighter than mid grey.
QRect brightBounds(const QImage &picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    // Starts as a null rectangle, which uniting with a pixel simply replaces. A picture with
    // nothing brighter than 128 thus gives an empty rectangle, which the caller has to check for.
    QRect bounds;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (lumaAt(rgb, x, y) > 128)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}


} // namespace

// Tests of the whole flow fill a DialogScript first and then call onExport or onProjectSettings,
// since the dialogs are answered from inside those calls. Export results arrive later through the
// event loop, so they are waited for. Tests of pictures run an Exporter directly on the window's
// model instead.
class tst_ExportFlow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each of its data rows. Without it, what one
    // export left in the settings, such as its folder, could change what the next dialog proposes.
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void formatQuestion_data();
    void formatQuestion();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void progressAndMessages_data();
    void progressAndMessages();
    void failureSaysFileAndReason_data();
    void failureSaysFileAndReason();
    void cancelLeavesNoFile();
    void proposedFolderIsMadeOnAFreshAccount();
    void emptyTimelineWarns();
    void exportDialogFormats();
    void exportDialogAddsItsFormatsExtension_data();
    void exportDialogAddsItsFormatsExtension();
    void exportDialogSaysSizeItCannotWrite_data();
    void exportDialogSaysSizeItCannotWrite();
    void exportDialogNumbersInAnyLocale_data();
    void exportDialogNumbersInAnyLocale();
    void projectSettingsDialog();
    void previewMatchesExport();
    void memoryComesBackAfterAnExport();
    void exportKeepsColours_data();
    void exportKeepsColours();
    void crossfadeIsAMix_data();
    void crossfadeIsAMix();
    void roundedCornersAndGifLoopsAsPreviewed_data();
    void roundedCornersAndGifLoopsAsPreviewed();
    void textLaidOutForTheCanvas_data();
    void textLaidOutForTheCanvas();

private:
    WindowTestSupport::IsolatedSettings settings;
    // Lives for the whole run, so files of earlier rows are still there. An export that goes
    // through the dialog needs a name not used before, or the replace question comes up unplanned
    // and takes an answer meant for another dialog.
    QTemporaryDir dir;
};

// The rows pin down the three answers. Yes takes the dialog's format into the project and exports
// nothing, No exports in the dialog's format and leaves the project alone, and Cancel does
// neither.
void tst_ExportFlow::formatQuestion_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("answer"); // the button given to the question, 0 when none is expected
    QTest::addColumn<bool>("exported");
    QTest::addColumn<bool>("settingsChanged");
    QTest::newRow("same format") << 30.0 << W << 0 << true << false;
    // Off by 0.0005 from the project's 30 fps, which must pass without a question, while the 0.01
    // of the 29.99 rows must raise it.
    QTest::newRow("29.9995 counts as 30") << 29.9995 << W << 0 << true << false;
    QTest::newRow("29.99: Yes") << 29.99 << W << int(QMessageBox::Yes) << false << true;
    QTest::newRow("wider: No") << 30.0 << 400 << int(QMessageBox::No) << true << false;
    QTest::newRow("29.99: Cancel") << 29.99 << W << int(QMessageBox::Cancel) << false << false;
}

void tst_ExportFlow::formatQuestion()
{
    QFETCH(double, fps);
    QFETCH(int, width);
    QFETCH(int, answer);
    QFETCH(bool, exported);
    QFETCH(bool, settingsChanged);
    auto window = windowWithClip();
    QVERIFY(window);
    const QString path = dir.filePath(QStringLiteral("format_%1.mp4").arg(QTest::currentDataTag()).replace(' ', '_'));
    DialogScript script;
    script.respond(exportDialogAnswer(path, fps, width));
    // An answer is scripted only when the question is expected. Whether it really came is checked
    // apart from that, from the list of what was asked.
    if (answer)
        script.answerButton(QMessageBox::StandardButton(answer));
    window->onExport();
    // Looks for the title as well as the kind, because the question about replacing a file is of
    // the same kind.
    const bool asked = std::any_of(script.asked.begin(), script.asked.end(), [](const Dialogs::Request &r) {
        return r.kind == Dialogs::Kind::Question && r.title == QLatin1String("Resolution Mismatch");
    });
    QCOMPARE(asked, answer != 0);
    if (exported) {
        const Dialogs::Request *done = waitForMessage(script, Dialogs::Kind::Information);
        QVERIFY(done);
        QCOMPARE(done->text, QStringLiteral("Export Complete!"));
        // In the "wider: No" row this is 400, so the file follows the dialog and not the 320 wide
        // project.
        QCOMPARE(probe(path, QStringLiteral("v:0"), QStringLiteral("width")), QStringList{QString::number(width)});
    } else {
        // Gives the event loop time to bring up an export started by mistake before its absence is
        // checked. The exporter is a child of the window while it runs, so finding none means that
        // nothing is being written.
        QTest::qWait(50);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!window->findChild<Exporter *>());
    }
    QCOMPARE(window->model.settings != ProjectSettings({W, H, 30.0}), settingsChanged);
    if (settingsChanged) {
        QCOMPARE(window->model.settings.fps, 29.99);
        QCOMPARE(window->undoStack->undoText(), QStringLiteral("Change Project Settings"));
        // A single undo has to bring back the width, height and rate together, so the change must
        // be one step on the stack.
        window->undoStack->undo();
        QCOMPARE(window->model.settings, ProjectSettings({W, H, 30.0}));
    }
}

void tst_ExportFlow::overwriteQuestion_data()
{
    QTest::addColumn<bool>("browse");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("typed name, keep") << false << int(QMessageBox::No) << false;
    QTest::newRow("typed name, replace") << false << int(QMessageBox::Yes) << true;
    QTest::newRow("chosen in the file chooser") << true << 0 << true;
}

void tst_ExportFlow::overwriteQuestion()
{
    QFETCH(bool, browse);
    QFETCH(int, answer);
    QFETCH(bool, replaced);
    auto window = windowWithClip();
    QVERIFY(window);
    // Makes the name different in each row: 65536 for No, 16384 for Yes, and 10 for the chooser
    // row, whose answer is 0. No row finds the file another one replaced.
    const QString path = dir.filePath(QStringLiteral("existing_%1.mp4").arg(int(browse) * 10 + answer));
    {
        // The inner scope closes the file, so its bytes are on disk before the window looks at the
        // path.
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    DialogScript script;
    if (browse) {
        script.respond([&](const Dialogs::Request &request) {
            auto *dialog = qobject_cast<ExportDialog *>(request.dialog);
            // Opens the chooser while the export dialog is still being answered. The script
            // therefore needs this responder first and the file answer after it, the order in
            // which the two are queued here.
            dialog->onBrowseClicked();
            Dialogs::Answer a;
            a.result = QDialog::Accepted;
            return a;
        });
        script.answerFile(path);
    } else {
        script.respond(exportDialogAnswer(path, 30.0));
    }
    if (answer)
        script.answerButton(QMessageBox::StandardButton(answer));
    window->onExport();
    const bool asked = std::any_of(script.asked.begin(), script.asked.end(), [&](const Dialogs::Request &r) {
        return r.kind == Dialogs::Kind::Question && r.text.contains(path);
    });
    // A name picked in the chooser must not be asked about a second time; a typed one has had no
    // such question yet.
    QCOMPARE(asked, !browse);
    if (replaced) {
        const Dialogs::Request *done = waitForMessage(script, Dialogs::Kind::Information);
        QVERIFY(done);
        QCOMPARE(done->text, QStringLiteral("Export Complete!"));
        // The old content was plain text, so a codec found here proves that the file was really
        // replaced and not merely left standing.
        QCOMPARE(probe(path, QStringLiteral("v:0"), QStringLiteral("codec_name")), QStringList{QStringLiteral("h264")});
    } else {
        QVERIFY(!window->findChild<Exporter *>());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The old bytes are compared, not just the file's presence, because a refused export must
        // not have truncated it either.
        QCOMPARE(file.readAll(), QByteArray("earlier"));
    }
}

void tst_ExportFlow::progressAndMessages_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("complete") << true;
    QTest::newRow("folder blocked by a file") << false;
}

void tst_ExportFlow::progressAndMessages()
{
    QFETCH(bool, writable);
    auto window = windowWithClip();
    QVERIFY(window);
    // A file where the output's folder should be: no folder can be made there.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = writable ? dir.filePath(QStringLiteral("progress.mp4"))
                                  : dir.filePath(QStringLiteral("blocker/folder/progress.mp4"));
    DialogScript script;
    script.respond(exportDialogAnswer(path, 30.0));
    // A QPointer turns null when its dialog is destroyed. That keeps the reading of the label in
    // the last responder valid and lets the end of the test see that the window has closed its
    // progress dialog.
    QPointer<QProgressDialog> progress;
    QString labelAtEnd;
    script.respond([&](const Dialogs::Request &request) {
        progress = qobject_cast<QProgressDialog *>(request.dialog);
        return Dialogs::Answer();
    });
    // Runs when the closing message appears, the last moment at which the progress window's final
    // label can be read. Reading it after the wait could find the dialog already gone.
    script.respond([&](const Dialogs::Request &) {
        if (progress)
            labelAtEnd = progress->labelText();
        return Dialogs::Answer();
    });
    window->onExport();
    // onExport returns while the export is still running. The label is checked before the event
    // loop turns again, so no progress report can have changed it yet.
    QVERIFY(progress);
    QCOMPARE(progress->labelText(), QStringLiteral("Exporting..."));
    QVERIFY(progress->windowModality() == Qt::WindowModal);
    const Dialogs::Request *done = waitForMessage(script, writable ? Dialogs::Kind::Information : Dialogs::Kind::Warning);
    QVERIFY(done);
    QCOMPARE(done->title, QStringLiteral("Export"));
    QCOMPARE(done->text, writable ? QStringLiteral("Export Complete!")
                                  : QStringLiteral("The export to %1 failed: %2 is a file, not a folder.")
                                        .arg(path, dir.filePath(QStringLiteral("blocker"))));
    // The text about finalizing belongs only to an export that got as far as closing its file. One
    // that fails at its folder still shows the first label.
    QCOMPARE(labelAtEnd, writable ? QStringLiteral("Finalizing Video File (This may take a few minutes)...")
                                  : QStringLiteral("Exporting..."));
    QTRY_VERIFY(!progress);
    QTRY_VERIFY(!window->findChild<Exporter *>());
}

void tst_ExportFlow::failureSaysFileAndReason_data()
{
    // A target or folder starting with a slash is taken as it stands, anything else lies below the
    // test's own folder. An empty "left" means that folder itself. The %1 in a reason is filled
    // with the folder's path when the message is compared.
    QTest::addColumn<QString>("target"); // below the test's folder, or a path of its own
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("left"); // the folder that must hold nothing new
    QTest::newRow("a file where its folder should be")
        << QStringLiteral("taken/renders/out.mp4") << QStringLiteral("%1/taken is a file, not a folder") << QString();
    QTest::newRow("a folder where the file should be")
        << QStringLiteral("shelf/out.mp4") << QStringLiteral("a folder has that name") << QStringLiteral("shelf");
    // Every write to /dev/full fails as on a full disk.
    QTest::newRow("disk full") << QStringLiteral("/dev/full") << QStringLiteral("the disk is full")
                               << QStringLiteral("/dev");
}

void tst_ExportFlow::failureSaysFileAndReason()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QFETCH(QString, left);
    QTemporaryDir folder;
    {
        // Lays out the obstacles for all rows at once: "taken" is an empty file that the first row
        // needs as a folder, and "shelf/out.mp4" below is a folder that bears the second row's
        // file name.
        QFile taken(folder.filePath(QStringLiteral("taken")));
        QVERIFY(taken.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("shelf/out.mp4"))));
    const QString path = target.startsWith(QLatin1Char('/')) ? target : folder.filePath(target);
    const QString leftIn = left.startsWith(QLatin1Char('/')) ? left : folder.filePath(left);
    // What bears the target's name there: the part files would.
    const auto entries = [&] {
        return QDir(leftIn).entryList({QStringLiteral("*%1*").arg(QFileInfo(path).completeBaseName())},
                                      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList before = entries();

    auto window = windowWithClip(2.0);
    QVERIFY(window);
    DialogScript script;
    script.respond(exportDialogAnswer(path, 30.0));
    script.answerButton(QMessageBox::Yes); // replace what is there
    window->onExport();
    const Dialogs::Request *said = waitForMessage(script, Dialogs::Kind::Warning);
    QVERIFY(said);
    QCOMPARE(said->title, QStringLiteral("Export"));
    // The two-argument form of arg fills both places in one pass, so a percent sign in the path
    // cannot be taken for a place of its own.
    QCOMPARE(said->text, QStringLiteral("The export to %1 failed: %2.").arg(path, reason.arg(folder.path())));
    QTRY_VERIFY(!window->findChild<Exporter *>());
    // Nothing half written left, under the name or beside it.
    QCOMPARE(entries(), before);
    // Asks for a regular file rather than for existence, because in two rows something of that
    // name rightly remains: the folder "out.mp4" and the device /dev/full.
    QVERIFY(!QFileInfo(path).isFile());
}

void tst_ExportFlow::cancelLeavesNoFile()
{
    // 4 s are 120 pictures at 30 fps, which leaves plenty still to do at the moment the export is
    // held.
    auto window = windowWithClip(4.0);
    QVERIFY(window);
    const QString path = dir.filePath(QStringLiteral("cancelled/out.mp4"));
    DialogScript script;
    script.respond(exportDialogAnswer(path, 30.0));
    QPointer<QProgressDialog> progress;
    script.respond([&](const Dialogs::Request &request) {
        progress = qobject_cast<QProgressDialog *>(request.dialog);
        return Dialogs::Answer();
    });
    window->onExport();
    QVERIFY(progress);
    // The run holds at its next frame until the user has pressed Cancel.
    Exporter *exporter = window->findChild<Exporter *>();
    QVERIFY(exporter);
    std::atomic<bool> underWay{false};
    QSemaphore pressed;
    // Any failed check returns from the test early. Without this release the export's thread would
    // stay blocked in acquire and the window could not finish it on destruction. Being declared
    // after the window and the semaphore, the guard runs before either is destroyed.
    const auto release = qScopeGuard([&] { pressed.release(); });
    // The direct connection runs this on the thread that emits the signal, which is what holds up
    // the export. A queued one would run on the test's own thread and block the very code that has
    // to release it. The exchange lets only the first report wait, and a report of 100 is left
    // alone.
    connect(exporter, &Exporter::progressChanged, exporter, [&](int percent) {
        if (percent < 100 && !underWay.exchange(true))
            pressed.acquire();
    }, Qt::DirectConnection);
    QTRY_VERIFY_WITH_TIMEOUT(underWay, 60000);
    // Its file begun, under a name of its own.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("cancelled"))).entryList(QDir::Files | QDir::Hidden).size(), qsizetype(1));
    QVERIFY(!QFile::exists(path));
    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    // Pressed while the export is held, and only then is the semaphore released. In the other
    // order the export could run on, or even finish, before it learned of the cancel. The guard's
    // later second release is harmless, as nobody acquires again.
    cancel->click();
    pressed.release();
    const Dialogs::Request *said = waitForMessage(script, Dialogs::Kind::Information);
    QVERIFY(said);
    QCOMPARE(said->text, QStringLiteral("The export to %1 was cancelled; no file was written.").arg(path));
    QTRY_VERIFY(!window->findChild<Exporter *>());
    QCOMPARE(QDir(dir.filePath(QStringLiteral("cancelled"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void tst_ExportFlow::proposedFolderIsMadeOnAFreshAccount()
{
    // A home without a videos folder, and no folder remembered from an
    // earlier export: the dialog proposes the videos folder all the same.
    QTemporaryDir home;
    // Whether the variable was set is kept apart from its value, because an unset variable and an
    // empty one read the same here but must be restored differently.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // On Linux, Qt looks up the user's folders in a file below XDG_CONFIG_HOME, or below HOME when
    // that is unset. Left in place, it could point the videos folder back to the real account.
    // Both variables must be changed before the window and its dialog ask for the folder.
    qunsetenv("XDG_CONFIG_HOME");
    auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (hadConfig)
            qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    auto window = windowWithClip();
    QVERIFY(window);
    DialogScript script;
    QString proposed;
    script.respond([&](const Dialogs::Request &request) {
        auto *dialog = qobject_cast<ExportDialog *>(request.dialog);
        // Only reads the path and accepts the dialog as it came up, so the export goes to the
        // proposed path. Nothing in the test makes the "Videos" folder, so the export itself has
        // to.
        if (dialog)
            proposed = dialog->outputPath();
        Dialogs::Answer answer;
        answer.result = dialog ? QDialog::Accepted : QDialog::Rejected;
        return answer;
    });
    window->onExport();
    QCOMPARE(proposed, home.filePath(QStringLiteral("Videos/export.mp4")));
    const Dialogs::Request *done = waitForMessage(script, Dialogs::Kind::Information);
    QVERIFY(done);
    QCOMPARE(done->text, QStringLiteral("Export Complete!"));
    // 0.3 s at 30 fps are 9 pictures.
    verifyCounting(proposed, W, H, 9);
    QTRY_VERIFY(!window->findChild<Exporter *>());
}

void tst_ExportFlow::emptyTimelineWarns()
{
    MainWindow window;
    DialogScript script;
    window.onExport();
    // Exactly one request, the warning: the export dialog must not open for a timeline without
    // clips.
    QCOMPARE(script.asked.size(), size_t(1));
    QCOMPARE(script.asked[0].kind, Dialogs::Kind::Warning);
    QCOMPARE(script.asked[0].title, QStringLiteral("Empty Timeline"));
    QCOMPARE(script.asked[0].text, QStringLiteral("Please add media to the timeline before exporting."));
}

void tst_ExportFlow::exportDialogFormats()
{
    ExportDialog dialog({W, H, 30.0});
    dialog.pathEdit->setText(QStringLiteral("/movies/export.mp4"));
    // Changing the format swaps the extension of the path already there: ".mp4" becomes ".gif".
    // The tests here rely on the order of this list: 0 MP4, 1 MOV, 2 MKV, 4 MPEG, 5 GIF and 6 MP3.
    dialog.formatCombo->setCurrentIndex(5);
    QCOMPARE(dialog.outputPath(), QStringLiteral("/movies/export.gif"));
    // A name that is nothing but an extension has no base to keep, so "export" is put in its
    // place.
    dialog.pathEdit->setText(QStringLiteral("/movies/.mp4"));
    dialog.formatCombo->setCurrentIndex(4);
    QCOMPARE(dialog.outputPath(), QStringLiteral("/movies/export.mpg"));
    QCOMPARE(dialog.exportWidth(), W);
    // Entry 3 is 3840 wide in this dialog, but 1280 x 720 in the project settings dialog: the two
    // lists differ, so an index cannot be carried from one to the other.
    dialog.fields->presetCombo->setCurrentIndex(3);
    QCOMPARE(dialog.exportWidth(), 3840);
    QVERIFY(!dialog.fields->widthSpin->isEnabled());
    dialog.bitrateCombo->setCurrentIndex(3);
    QCOMPARE(dialog.bitrate(), 5000000);

    // A chooser answer in capitals keeps its name when the format stays.
    DialogScript script;
    dialog.formatCombo->setCurrentIndex(1);
    script.answerFile(QStringLiteral("/clips/Take.MOV"));
    dialog.onBrowseClicked();
    QCOMPARE(dialog.formatCombo->currentIndex(), 1);
    QCOMPARE(dialog.outputPath(), QStringLiteral("/clips/Take.MOV"));
    QVERIFY(dialog.pathChosenInBrowser());
    // A second spelling of the MPEG format's extension. The answer moves the dialog from MOV to
    // that format, and the path comes out with the format's own spelling, ".mpg".
    script.answerFile(QStringLiteral("/clips/Take.mpeg"));
    dialog.onBrowseClicked();
    QCOMPARE(dialog.outputPath(), QStringLiteral("/clips/Take.mpg"));
}

void tst_ExportFlow::exportDialogAddsItsFormatsExtension_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("browsed"); // else typed into the dialog's field
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    QTest::newRow("typed without one, MOV") << 1 << false << "/movies/clip" << "/movies/clip.mov";
    // ".v2" is no extension of any format, so it counts as part of the name: ".mp4" is added after
    // it instead of replacing it.
    QTest::newRow("typed with a dot in its name, MP4") << 0 << false << "/movies/take.v2" << "/movies/take.v2.mp4";
    QTest::newRow("chosen without one, MKV") << 2 << true << "/clips/take" << "/clips/take.mkv";
    QTest::newRow("chosen without one, MP4") << 0 << true << "/clips/take" << "/clips/take.mp4";
}

// A name without one of the formats' extensions is written with the chosen
// format's; the format stays; the replace question of the chooser, which
// asked about the name without it, does not count.
void tst_ExportFlow::exportDialogAddsItsFormatsExtension()
{
    QFETCH(int, format);
    QFETCH(bool, browsed);
    QFETCH(QString, given);
    QFETCH(QString, written);
    ExportDialog dialog({W, H, 30.0});
    dialog.formatCombo->setCurrentIndex(format);
    DialogScript script;
    if (browsed) {
        script.answerFile(given);
        dialog.onBrowseClicked();
    } else {
        dialog.pathEdit->setText(given);
    }
    QCOMPARE(dialog.outputPath(), written);
    QCOMPARE(dialog.formatCombo->currentIndex(), format);
    // Must be false even for a name from the chooser. The path to be written differs from the one
    // the chooser asked about, so onExport still has to ask before replacing a file there.
    QVERIFY(!dialog.pathChosenInBrowser());
}

void tst_ExportFlow::exportDialogSaysSizeItCannotWrite_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("writable");
    QTest::newRow("MP4 320x180") << 0 << QSize(320, 180) << true;
    QTest::newRow("MPEG 1920x1080") << 4 << QSize(1920, 1080) << true;
    QTest::newRow("MP4 321x180") << 0 << QSize(321, 180) << false;
    QTest::newRow("MPEG 320x181") << 4 << QSize(320, 181) << false;
    QTest::newRow("GIF 321x181") << 5 << QSize(321, 181) << false;
    // The only odd size that may be exported: an MP3 holds sound only, so the size of the
    // project's pictures does not matter.
    QTest::newRow("MP3 of a 321x181 project") << 6 << QSize(321, 181) << true;
}

void tst_ExportFlow::exportDialogSaysSizeItCannotWrite()
{
    // A size the format's pictures cannot have is said in the dialog, and
    // cannot be exported, rather than written at another size.
    QFETCH(int, format);
    QFETCH(QSize, size);
    QFETCH(bool, writable);
    ExportDialog dialog({W, H, 30.0});
    dialog.formatCombo->setCurrentIndex(format);
    // Chosen before the size is set, because the named presets lock the fields and bring a size of
    // their own.
    dialog.fields->presetCombo->setCurrentIndex(dialog.fields->customIndex());
    dialog.fields->widthSpin->setValue(size.width());
    dialog.fields->heightSpin->setValue(size.height());
    // A label counts as visible only inside a shown window, so the search below would find no
    // message without this.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QPushButton *exportButton = nullptr;
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Export"))
            exportButton = button;
    QVERIFY(exportButton);
    QCOMPARE(exportButton->isEnabled(), writable);
    QString said;
    // Looks for any visible label that names the size, such as "321 x 180". For a size that can be
    // written there must be none, which also catches a warning left standing from an earlier
    // value.
    for (QLabel *label : dialog.findChildren<QLabel *>())
        if (label->isVisible() && label->text().contains(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())))
            said = label->text();
    if (writable)
        QVERIFY2(said.isEmpty(), qPrintable(said));
    else
        QCOMPARE(said, QStringLiteral("%1 x %2 cannot be exported as %3: its pictures need an even width and height.")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(dialog.formatCombo->currentText()));
}

void tst_ExportFlow::exportDialogNumbersInAnyLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("height"); // else the frame rate
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("shown"); // after the commit
    // A whole number takes no mark: it could only be a group separator or a slip.
    QTest::newRow("en_US, height 720,5: refused") << "en_US" << true << "720,5" << double(H) << "180";
    // By German rules the point groups thousands and this would read as 1080. It is refused all
    // the same, since it might equally be a slip.
    QTest::newRow("de_DE, height 1.080: refused") << "de_DE" << true << "1.080" << double(H) << "180";
    // The three characters are the Arabic-Indic digits 7, 2 and 0. The field reads them and shows
    // the number in plain digits afterwards.
    QTest::newRow("ar_EG, height in its own digits") << "ar_EG" << true << "\u0667\u0662\u0660" << 720.0 << "720";
    QTest::newRow("en_US, frame rate with a comma") << "en_US" << false << "29,97" << 29.97 << "29.970";
    QTest::newRow("de_DE, frame rate with a point") << "de_DE" << false << "29.97" << 29.97 << "29.970";
    QTest::newRow("fr_FR, frame rate with a point") << "fr_FR" << false << "12.5" << 12.5 << "12.500";
}

// The dialog's number fields read a number typed in any locale as the
// inspector's fields do, and show it in the window's one way.
void tst_ExportFlow::exportDialogNumbersInAnyLocale()
{
    QFETCH(QString, locale);
    QFETCH(bool, height);
    QFETCH(QString, typed);
    QFETCH(double, expected);
    QFETCH(QString, shown);
    // Set before the dialog is built, so that its fields come up under this locale, and held until
    // the end of the test.
    const DefaultLocale user(locale);
    ExportDialog dialog({W, H, 30.0});
    dialog.fields->presetCombo->setCurrentIndex(dialog.fields->customIndex());
    dialog.show();
    dialog.activateWindow();
    // Keyboard focus only works in an active window; without the wait, setFocus and the typed keys
    // could go nowhere.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QAbstractSpinBox *field = height ? static_cast<QAbstractSpinBox *>(dialog.fields->heightSpin)
                                     : static_cast<QAbstractSpinBox *>(dialog.fields->fpsSpin);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    // The typed text has to replace the old number, not be inserted into it.
    field->selectAll();
    typeKeys(field, typed);
    dialog.bitrateCombo->setFocus(); // the field takes its text as the focus leaves
    QTRY_VERIFY(!field->hasFocus());
    QCOMPARE(height ? double(dialog.exportHeight()) : dialog.fps(), expected);
    QCOMPARE(field->text(), shown);
}

void tst_ExportFlow::projectSettingsDialog()
{
    ProjectSettingsDialog dialog;
    // The preset is found from the size alone; the rate of 25 fps plays no part. 1000 x 1000
    // matches no entry, so it becomes "Custom" and opens the size fields.
    dialog.setSettings({1280, 720, 25.0});
    QCOMPARE(dialog.fields->presetCombo->currentText(), QStringLiteral("720p HD (1280x720)"));
    QVERIFY(!dialog.fields->widthSpin->isEnabled());
    dialog.setSettings({1000, 1000, 25.0});
    QCOMPARE(dialog.fields->presetCombo->currentText(), QStringLiteral("Custom"));
    QVERIFY(dialog.fields->widthSpin->isEnabled());
    QCOMPARE(dialog.getSettings(), ProjectSettings({1000, 1000, 25.0}));

    // Through the window: one undoable step, nothing for an unchanged format.
    auto window = windowWithClip();
    QVERIFY(window);
    DialogScript script;
    script.respond([](const Dialogs::Request &request) {
        auto *d = qobject_cast<ProjectSettingsDialog *>(request.dialog);
        // Only the size is changed, so the 30 fps of the window's project must survive into the
        // compared settings.
        d->fields->presetCombo->setCurrentIndex(3);
        Dialogs::Answer a;
        a.result = QDialog::Accepted;
        return a;
    });
    window->onProjectSettings();
    QCOMPARE(window->model.settings, ProjectSettings({1280, 720, 30.0}));
    QCOMPARE(window->undoStack->undoText(), QStringLiteral("Change Project Settings"));
    const int steps = window->undoStack->count();
    // Accepts the dialog without touching it. The count of steps is compared because the undo text
    // would read the same after a second, needless step.
    script.respond([](const Dialogs::Request &) {
        Dialogs::Answer a;
        a.result = QDialog::Accepted;
        return a;
    });
    window->onProjectSettings();
    QCOMPARE(window->undoStack->count(), steps);
}

void tst_ExportFlow::memoryComesBackAfterAnExport()
{
    // A 1080p export through the window: when it ends, what its threads and
    // its encoder's let go of goes back to the system rather than staying in
    // their heaps and the picture pool, and its medium stays open once, by
    // the preview.
    auto window = windowWithClip(0.5);
    QVERIFY(window);
    const QString medium = FixtureMedia::path(QStringLiteral("ex_counter_a.mp4"));
    // The preview must hold its medium and show a picture before the memory is measured. Otherwise
    // the cost of opening them would be counted against the export.
    window->onSeek(0.1, false);
    QTRY_VERIFY_WITH_TIMEOUT(window->currentFrames[1] != nullptr, 30000);
    const QString path = dir.filePath(QStringLiteral("memory.mp4"));
    DialogScript script;
    script.respond(exportDialogAnswer(path, 30.0, 1920, 1080));
    // 1920 x 1080 differs from the 320 x 180 project and raises the question about the format. No
    // exports at the large size and leaves the preview's canvas, and so its memory, as it was.
    script.answerButton(QMessageBox::No); // keep the project's size
    const long long before = ResidentMemory::now();
    if (before < 0)
        QSKIP("the system does not tell the resident memory");
    window->onExport();
    const Dialogs::Request *done = waitForMessage(script, Dialogs::Kind::Information);
    QVERIFY(done);
    QCOMPARE(done->text, QStringLiteral("Export Complete!"));
    // The message can come before the exporter is gone. Memory is compared only after that, when
    // its threads and buffers have been let go.
    QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<Exporter *>(), 30000);
    const double grownMb = double(ResidentMemory::now() - before) / (1 << 20);
    // The limit allows for ordinary noise of the process. For scale, one 1080p picture at four
    // bytes per pixel takes about 8 MB, so a handful of forgotten pictures is enough to fail.
    QVERIFY2(grownMb < 24.0, qPrintable(QStringLiteral("%1 MB more resident after the export").arg(grownMb)));
    QCOMPARE(PictureBufferPool::idleBytes(), std::size_t(0));
    QVERIFY2(FileOpens::heldNow(medium) <= 1,
             qPrintable(QStringLiteral("the medium is open %1 times").arg(FileOpens::heldNow(medium))));
}

void tst_ExportFlow::previewMatchesExport()
{
    // A transformed counter under a half-transparent masked colour clip.
    auto window = windowWithClip(2.0);
    QVERIFY(window);
    TimelineModel &model = window->model;
    // This reference is used only before the next addClip, which grows the list of clips and may
    // move them. The same order is kept in roundedCornersAndGifLoopsAsPreviewed.
    Clip &counter = model.clips[0];
    counter.scaleX = 0.7;
    counter.scaleY = 0.7;
    counter.rotation = 12.0;
    counter.posX = 25.0;
    // The second track has to exist before a clip is put on track 1.
    model.videoTracks.push_back(Track());
    const int blue = addMedia(model, GeneratedMediaPath::forColor(QColor(30, 60, 220)), 5.0, true, false);
    Clip &top = addClip(model, blue, 0, 1, 0.0, 2.0);
    top.opacity = 0.6;
    ClipMask mask;
    mask.shape = 1;
    mask.sizeX = 120.0;
    mask.sizeY = 80.0;
    mask.feather = 10.0;
    top.masks.push_back(mask);
    model.recalculateDuration();
    window->onSeek(1.0, false);
    // Waits for the picture of exactly this moment: 0.02 s is less than the 0.033 s between two
    // pictures at 30 fps, so a neighbouring one does not pass. The short wait that follows lets
    // the widget draw it.
    QTRY_VERIFY_WITH_TIMEOUT(window->currentFrames.count(1) && window->currentFrames[1]
                                 && std::abs(window->currentFrames[1]->pts - 1.0) < 0.02,
                             10000);
    QTest::qWait(100);
    const QImage grab = window->videoWidget->grabCanvasImage().convertToFormat(QImage::Format_RGB888);
    QCOMPARE(grab.size(), QSize(W, H));

    const QString path = dir.filePath(QStringLiteral("preview.mkv"));
    // Run directly, without dialogs, at a bit rate far above what 320 x 180 needs, so that loss
    // from encoding hardly adds to the difference being measured. Picture 30, taken out below, is
    // the one at 1.0 s.
    Exporter exporter(model, path, W, H, 30.0, 60000000);
    QVERIFY(run(exporter));
    const QByteArray rgb = runTool(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                    QStringLiteral("-vf"), QStringLiteral("select=eq(n\\,30)"), QStringLiteral("-frames:v"),
                                    QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                                    QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-")});
    QCOMPARE(rgb.size(), qsizetype(W) * H * 3);
    double sum = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W * 3; ++x)
            sum += std::abs(int(grab.constScanLine(y)[x]) - int(std::uint8_t(rgb[(y * W) * 3 + x])));
    const double mean = sum / (W * H * 3);
    QVERIFY2(mean < 4.0, qPrintable(QString::number(mean)));
}

void tst_ExportFlow::exportKeepsColours_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // The two heights lie on either side of 720, where the colour tags expected at the end of the
    // test change from BT.709 to the older SMPTE 170M.
    QTest::newRow("1080p") << 1920 << 1080;
    QTest::newRow("480p") << 854 << 480;
}

void tst_ExportFlow::exportKeepsColours()
{
    QFETCH(int, width);
    QFETCH(int, height);
    const QString source = FixtureMedia::path(QStringLiteral("bars_rgb_1080p.png"));
    const BarColours sourceBars = barColours(QImage(source));
    MainWindow window;
    window.model.settings = {width, height, 30.0};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.onExternalFilesDroppedOnTimeline({source}, 0.0, 0, 0);
    QCOMPARE(window.model.clips.size(), std::size_t(1));
    window.model.clips[0].duration = 0.5;
    window.model.recalculateDuration();
    window.onSeek(0.2, false);
    double worst = 0.0;
    QString where;
    // Grabs a fresh picture on each call, so it can be polled until the preview has drawn. It
    // leaves its findings in the two variables above, which the failure texts read. Pictures below
    // 64 pixels either way are not measured and count as not ready.
    const auto matches = [&](const BarColours &want) {
        const QImage grab = window.videoWidget->grabCanvasImage();
        if (grab.width() < 64 || grab.height() < 64) {
            where = QStringLiteral("no picture yet");
            return false;
        }
        where = worstBar(barColours(grab), want, &worst);
        return worst <= 3.0;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(matches(sourceBars), qPrintable(QStringLiteral("the picture: ") + where), 10000);
    // The preview's own rendering becomes the yardstick for the second half. The imported export
    // is then compared with what the user saw before, not with the source file.
    const BarColours original = barColours(window.videoWidget->grabCanvasImage());

    const QString path = dir.filePath(QStringLiteral("bars_%1.mp4").arg(height));
    Exporter exporter(window.model, path, width, height, 30.0, 20000000);
    QVERIFY(run(exporter));
    // Other players: FFmpeg converts as the stream's tags say.
    where = worstBar(barColours(rgbPicture(path, width, height)), sourceBars, &worst);
    QVERIFY2(worst <= 3.0, qPrintable(QStringLiteral("decoded by FFmpeg: ") + where));

    // The export imported again shows what the picture showed.
    window.onExternalFilesDroppedOnTimeline({path}, 1.0, 0, 0);
    QCOMPARE(window.model.clips.size(), std::size_t(3)); // its picture and its sound
    const Clip &imported = window.model.clips[1];
    QVERIFY(imported.trackType == 0 && imported.start == 1.0);
    const int importedId = imported.id;
    window.onSeek(1.2, false);
    // The clip starts at 1.0 s, so a seek to 1.2 s must show its picture at 0.2 s. Waiting for
    // that time keeps a leftover picture of the first clip from being measured.
    QTRY_VERIFY_WITH_TIMEOUT(window.currentFrames.count(importedId) && window.currentFrames[importedId]
                                 && std::abs(window.currentFrames[importedId]->pts - 0.2) < 0.02,
                             10000);
    QTest::qWait(200);
    QVERIFY2(matches(original), qPrintable(QStringLiteral("the export imported: ") + where));

    // Tagged, so that players need not guess.
    const QString tags = height >= 720 ? QStringLiteral("tv,bt709,bt709,bt709")
                                       : QStringLiteral("tv,smpte170m,smpte170m,smpte170m");
    QCOMPARE(probe(path, QStringLiteral("v:0"), QStringLiteral("color_range,color_space,color_transfer,color_primaries")),
             QStringList{tags});
}

void tst_ExportFlow::crossfadeIsAMix_data()
{
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    QTest::addColumn<QColor>("third");
    QTest::addColumn<double>("tolerance"); // levels, preview against the mix
    QTest::addColumn<QString>("incoming");  // what the incoming clips carry
    QTest::addColumn<bool>("software");     // the export composites on the processors
    const QColor grey(128, 128, 128);
    const QColor red(200, 40, 60), blue(30, 160, 230), green(120, 220, 20);
    // With the same grey on both sides the mix must not move at all, so it gets the tightest
    // tolerance. A fade that dips or brightens midway would show up here first.
    QTest::newRow("one grey") << grey << grey << grey << 1.0 << QString() << false;
    QTest::newRow("three colours") << red << blue << green << 2.0 << QString() << false;
    // The centre lies within the mask and the shader copies the picture:
    // the same mix as without them.
    QTest::newRow("masked, GPU") << red << blue << green << 2.0 << QStringLiteral("mask") << false;
    QTest::newRow("masked, software") << red << blue << green << 2.0 << QStringLiteral("mask") << true;
    QTest::newRow("custom shader, GPU") << red << blue << green << 2.0 << QStringLiteral("shader") << false;
}

void tst_ExportFlow::crossfadeIsAMix()
{
    // Three flat clips of 2 s with 1 s crossfades at 2 s and 4 s, exported
    // at 20 fps so that every quarter of a fade is a frame.
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(QColor, third);
    QFETCH(double, tolerance);
    QFETCH(QString, incoming);
    QFETCH(bool, software);
    constexpr double fps = 20.0;
    auto window = std::make_unique<MainWindow>();
    TimelineModel &model = window->model;
    model.settings = {W, H, fps};
    const QColor colours[3] = {first, second, third};
    const QString copyShader = dir.filePath(QStringLiteral("copy.frag"));
    QFile shaderFile(copyShader);
    QVERIFY(shaderFile.open(QIODevice::WriteOnly));
    shaderFile.write("void main() { gl_FragColor = texture2D(texRGB, vTexCoord); }\n");
    // Closed before any clip refers to it, so the whole text is on disk when the shader is loaded.
    shaderFile.close();
    for (int i = 0; i < 3; ++i) {
        const int medium = addMedia(model, GeneratedMediaPath::forColor(colours[i], QString::number(i)), 5.0, true, false);
        Clip &clip = addClip(model, medium, 0, 0, 2.0 * i, 2.0);
        // Each cut is marked from both sides, by the outgoing clip's end and the incoming clip's
        // start. The first clip has no fade in and the last no fade out.
        if (i > 0)
            clip.inTransition.type = 1;
        if (i < 2)
            clip.outTransition.type = 1;
        if (i > 0 && incoming == QLatin1String("mask")) {
            ClipMask mask;
            // 192 x 108 pixels, which leaves the measured 40 x 40 patch well inside the soft edge
            // of 6.
            mask.sizeX = W * 0.6;
            mask.sizeY = H * 0.6;
            mask.feather = 6.0;
            clip.masks = {mask};
        } else if (i > 0 && incoming == QLatin1String("shader")) {
            ClipEffect effect;
            effect.type = ClipEffect::CustomShader;
            effect.shaderPath = copyShader;
            clip.effects = {effect};
        }
    }
    model.recalculateDuration();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->audioDecoder.updateTimeline(&model);

    const auto rgbOf = [](const QColor &c) { return std::array<double, 3>{double(c.red()), double(c.green()), double(c.blue())}; };
    // A fade lies centred on its cut, from half a second before to half a second after. At t =
    // 1.75, r is 0.25, and red (200, 40, 60) into blue (30, 160, 230) gives (157.5, 70, 102.5).
    // Outside the fades the clip under t is shown alone; the min keeps t = 6 on the last one.
    const auto expectedAt = [&](double t) {
        for (int cut = 1; cut <= 2; ++cut) {
            const double r = t - (2.0 * cut - 0.5);
            if (r >= 0.0 && r < 1.0) {
                const auto a = rgbOf(colours[cut - 1]), b = rgbOf(colours[cut]);
                return std::array<double, 3>{(1 - r) * a[0] + r * b[0], (1 - r) * a[1] + r * b[1], (1 - r) * a[2] + r * b[2]};
            }
        }
        return rgbOf(colours[std::min(2, int(t / 2.0))]);
    };
    // Within a fade two clips are wanted, and the picture is taken only when both have a frame;
    // otherwise the mix would lack one side. Gives nothing when a frame does not come in 10 s or
    // the canvas has another size.
    const auto grabAt = [&](double t) {
        window->onSeek(t, false);
        const bool shown = QTest::qWaitFor([&] {
            for (const Clip *clip : PlaybackClips::wantedVideoClips(model, t))
                if (!window->currentFrames.count(clip->id) || !window->currentFrames[clip->id])
                    return false;
            return true;
        }, 10000);
        QTest::qWait(50); // a tick of the render loop after the seek
        const QImage grab = window->videoWidget->grabCanvasImage().convertToFormat(QImage::Format_RGB888);
        return shown && grab.size() == QSize(W, H) ? std::optional(centreColour(grab.constBits(), grab.bytesPerLine()))
                                                   : std::nullopt;
    };

    // The preview through both fades, a frame at a time.
    std::map<int, std::array<double, 3>> previewed; // by export frame
    for (int cut = 1; cut <= 2; ++cut) {
        // Frames 30 to 49 for the first cut and 70 to 89 for the second. These numbers double as
        // indices into the exported file, since both run at 20 fps.
        for (int n = int((2.0 * cut - 0.5) * fps); n < int((2.0 * cut + 0.5) * fps); ++n) {
            const auto got = grabAt(n / fps);
            QVERIFY2(got, qPrintable(QStringLiteral("no preview at frame %1").arg(n)));
            const auto expected = expectedAt(n / fps);
            QVERIFY2(maxDifference(*got, expected) <= tolerance,
                     qPrintable(QStringLiteral("frame %1: %2, expected %3").arg(n).arg(colourText(*got), colourText(expected))));
            previewed[n] = *got;
        }
    }

    // The export: the same pictures, one grey staying that grey at every frame.
    const QString path = dir.filePath(QStringLiteral("crossfades.mkv"));
    Exporter exporter(model, path, W, H, fps, 60000000);
    exporter.setSoftwareCompositing(software);
    QVERIFY(run(exporter));
    const QByteArray rgb = runTool(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                    QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                                    QStringLiteral("rgb24"), QStringLiteral("-")});
    const qsizetype frameBytes = qsizetype(W) * H * 3;
    // The timeline is 6 s long, so 120 pictures are expected. This must hold before exported()
    // reads by offset, which does not check its index.
    QCOMPARE(rgb.size() / frameBytes, qsizetype(6 * fps));
    const auto exported = [&](int n) {
        return centreColour(reinterpret_cast<const std::uint8_t *>(rgb.constData()) + n * frameBytes, W * 3);
    };
    const auto plain = exported(0); // the first clip as the encoder keeps it
    for (const auto &[n, preview] : previewed) {
        const auto got = exported(n);
        QVERIFY2(maxDifference(got, preview) <= 3.0,
                 qPrintable(QStringLiteral("frame %1: exported %2, previewed %3").arg(n).arg(colourText(got), colourText(preview))));
        // Only for the grey row: every faded picture is held against the export's first one, so a
        // shift that the encoder adds everywhere does not count, but a change within a fade does.
        if (first == second && second == third)
            QVERIFY2(maxDifference(got, plain) <= 1.0,
                     qPrintable(QStringLiteral("frame %1: exported %2, outside the fades %3").arg(n).arg(colourText(got), colourText(plain))));
    }
}

void tst_ExportFlow::roundedCornersAndGifLoopsAsPreviewed_data()
{
    QTest::addColumn<bool>("software");
    QTest::newRow("GPU") << false;
    QTest::newRow("software") << true;
}

void tst_ExportFlow::roundedCornersAndGifLoopsAsPreviewed()
{
    // A counter with rounded corners under a 1 s GIF (4:3, letterboxed in the
    // export's pictures) stretched to 2 s, its corners rounded too.
    QFETCH(bool, software);
    auto window = windowWithClip(2.0);
    QVERIFY(window);
    TimelineModel &model = window->model;
    Clip &counter = model.clips[0];
    counter.scaleX = 0.85;
    counter.scaleY = 0.85;
    counter.borderRadius = 40.0;
    model.videoTracks.push_back(Track());
    const int gif = addMedia(model, FixtureMedia::path(QStringLiteral("animated.gif")), 1.0, true, false);
    QVERIFY(model.mediaById(gif)->isGif);
    Clip &loop = addClip(model, gif, 0, 1, 0.0, 2.0);
    // Set by hand on the clip, as the test builds the timeline itself. The media entry's own flag
    // was checked above.
    loop.isGif = true;
    loop.scaleX = 0.5;
    loop.scaleY = 0.5;
    loop.posX = 100.0;
    loop.posY = -20.0;
    loop.borderRadius = 14.0;
    model.recalculateDuration();

    // 1.5 s into a loop of 10 pictures a second over 1 s: picture 5.
    const QImage grab = previewAt(*window, 1.5);
    QCOMPARE(grab.size(), QSize(W, H));
    const QString path = dir.filePath(QStringLiteral("rounded_%1.mkv").arg(software ? "cpu" : "gpu"));
    Exporter exporter(model, path, W, H, 30.0, 60000000);
    exporter.setSoftwareCompositing(software);
    QVERIFY(run(exporter));
    // Makes sure the intended way of compositing was used. An export that fell back to software
    // would otherwise pass the GPU row without testing it.
    QCOMPARE(exporter.usedGpu(), !software);
    const QImage exported = exportedPicture(path, W, H, 45);
    QVERIFY(!exported.isNull());
    const QString mismatch = lumaMismatch(grab, exported);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // The counter's top left corner is cut off, and the GIF's top right one
    // beyond the counter: black in both.
    const QPoint corners[] = {QPoint(W / 2 - 136 + 3, H / 2 - 76 + 3), QPoint(W / 2 + 100 + 60 - 2, H / 2 - 20 - 45 + 1)};
    for (const QPoint &corner : corners) {
        QVERIFY2(lumaAt(grab, corner.x(), corner.y()) < 12, qPrintable(QStringLiteral("previewed at %1,%2").arg(corner.x()).arg(corner.y())));
        QVERIFY2(lumaAt(exported, corner.x(), corner.y()) < 12, qPrintable(QStringLiteral("exported at %1,%2").arg(corner.x()).arg(corner.y())));
    }
}

void tst_ExportFlow::textLaidOutForTheCanvas_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<int>("preset"); // of the project settings dialog
    QTest::addColumn<QSize>("to");
    QTest::newRow("1920x1080") << QSize(1080, 1920) << 0 << QSize(1920, 1080);
    QTest::newRow("1080x1920, the portrait preset") << QSize(1920, 1080) << 1 << QSize(1080, 1920);
}

void tst_ExportFlow::textLaidOutForTheCanvas()
{
    // A text clip added and shown, then the project switched to another
    // canvas in the settings dialog, and the same moment exported as a GIF.
    QFETCH(QSize, from);
    QFETCH(int, preset);
    QFETCH(QSize, to);
    constexpr double fps = 10.0;
    MainWindow window;
    window.model.settings = {from.width(), from.height(), fps};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogScript script;
    script.respond(DialogScript::accepting<TextEditorDialog>([](TextEditorDialog &dialog) {
        dialog.textEdit->setPlainText(QStringLiteral("What the preview shows, the file holds"));
        dialog.sizeSpin->setValue(60);
    }));
    window.onAddText();
    QCOMPARE(window.model.clips.size(), std::size_t(1));
    Clip &text = window.model.clips[0];
    text.duration = 1.5;
    window.model.recalculateDuration();
    // The text has to be drawn once for the old canvas before the switch. Only then does the test
    // show that the later preview and export do not go on using that layout.
    QVERIFY(!previewAt(window, 1.0).isNull());

    script.respond(DialogScript::accepting<ProjectSettingsDialog>(
        [preset](ProjectSettingsDialog &dialog) { dialog.fields->presetCombo->setCurrentIndex(preset); }));
    window.onProjectSettings();
    QCOMPARE(QSize(window.model.settings.width, window.model.settings.height), to);
    const QImage grab = previewAt(window, 1.0);
    QCOMPARE(grab.size(), to);

    const QString path = dir.filePath(QStringLiteral("text_%1x%2.gif").arg(to.width()).arg(to.height()));
    Exporter exporter(window.model, path, to.width(), to.height(), fps, 20000000);
    QVERIFY(run(exporter));
    // At 10 fps, picture 10 is the one at 1.0 s, the same moment as the preview above, and still
    // within the 1.5 s clip.
    const QImage exported = exportedPicture(path, to.width(), to.height(), 10);
    QVERIFY(!exported.isNull());
    // The edges of the text are compared besides the pixels, because thin letters cover so little
    // of the canvas that a shifted line might stay within the limits of lumaMismatch. An empty
    // rectangle would mean no text at all, so that is ruled out first.
    const QRect shown = brightBounds(grab), held = brightBounds(exported);
    QVERIFY(!shown.isEmpty());
    // Serves merely as a holder for four signed differences, one for each edge. Each may be up to
    // 3 pixels, which leaves room for the GIF's reduced colours at the soft edges of letters.
    const QMargins apart(held.left() - shown.left(), held.top() - shown.top(), held.right() - shown.right(),
                         held.bottom() - shown.bottom());
    QVERIFY2(std::max({std::abs(apart.left()), std::abs(apart.top()), std::abs(apart.right()), std::abs(apart.bottom())}) <= 3,
             qPrintable(QStringLiteral("text previewed at %1, exported at %2").arg(rectText(shown), rectText(held))));
    const QString mismatch = lumaMismatch(grab, exported);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

QTEST_MAIN(tst_ExportFlow)
#include "tst_ExportFlow.moc"
