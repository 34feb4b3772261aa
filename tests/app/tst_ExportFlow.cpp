// The export flow of the real main window: the export dialog and its
// questions through the dialog seam, the progress window, the messages, the
// project settings dialog, and the exported picture against the preview's.

#include "app/ExportDialog.h"
#include "app/FormatFields.h"
#include "app/MainWindow.h"
#include "app/ProjectSettingsDialog.h"
#include "preview/VideoWidget.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/workers/ExportTestSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QProgressDialog>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUndoStack>

#include <memory>

using namespace ExportTestSupport;

namespace {

constexpr int W = 320, H = 180;

std::unique_ptr<MainWindow> windowWithClip(double clipLength = 0.3)
{
    auto window = std::make_unique<MainWindow>();
    window->model.settings = {W, H, 30.0};
    const int a = addMedia(window->model, FixtureMedia::path(QStringLiteral("ex_counter_a.mp4")), 4.0, true, false);
    window->model.mediaById(a)->width = W;
    window->model.mediaById(a)->height = H;
    addClip(window->model, a, 0, 0, 0.0, clipLength);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    window->audioDecoder.updateTimeline(&window->model);
    return window;
}

// Fills the export dialog when it opens and accepts it.
DialogScript::Responder exportDialogAnswer(const QString &path, double fps, int width = W, int height = H)
{
    return [=](const Dialogs::Request &request) {
        auto *dialog = qobject_cast<ExportDialog *>(request.dialog);
        if (dialog) {
            dialog->pathEdit->setText(path);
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
    auto find = [&]() -> const Dialogs::Request * {
        for (const Dialogs::Request &r : script.asked)
            if (r.kind == kind)
                return &r;
        return nullptr;
    };
    return QTest::qWaitFor([&] { return find() != nullptr; }, 60000) ? find() : nullptr;
}

} // namespace

class tst_ExportFlow : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void formatQuestion_data();
    void formatQuestion();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void progressAndMessages_data();
    void progressAndMessages();
    void proposedFolderIsMadeOnAFreshAccount();
    void emptyTimelineWarns();
    void exportDialogFormats();
    void projectSettingsDialog();
    void previewMatchesExport();

private:
    WindowTestSupport::IsolatedSettings settings;
    QTemporaryDir dir;
};

void tst_ExportFlow::formatQuestion_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("answer"); // the button given to the question, 0 when none is expected
    QTest::addColumn<bool>("exported");
    QTest::addColumn<bool>("settingsChanged");
    QTest::newRow("same format") << 30.0 << W << 0 << true << false;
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
    if (answer)
        script.answerButton(QMessageBox::StandardButton(answer));
    window->onExport();
    const bool asked = std::any_of(script.asked.begin(), script.asked.end(), [](const Dialogs::Request &r) {
        return r.kind == Dialogs::Kind::Question && r.title == QLatin1String("Resolution Mismatch");
    });
    QCOMPARE(asked, answer != 0);
    if (exported) {
        const Dialogs::Request *done = waitForMessage(script, Dialogs::Kind::Information);
        QVERIFY(done);
        QCOMPARE(done->text, QStringLiteral("Export Complete!"));
        QCOMPARE(probe(path, QStringLiteral("v:0"), QStringLiteral("width")), QStringList{QString::number(width)});
    } else {
        QTest::qWait(50);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!window->findChild<Exporter *>());
    }
    QCOMPARE(window->model.settings != ProjectSettings({W, H, 30.0}), settingsChanged);
    if (settingsChanged) {
        QCOMPARE(window->model.settings.fps, 29.99);
        QCOMPARE(window->undoStack->undoText(), QStringLiteral("Change Project Settings"));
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
    const QString path = dir.filePath(QStringLiteral("existing_%1.mp4").arg(int(browse) * 10 + answer));
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    DialogScript script;
    if (browse) {
        script.respond([&](const Dialogs::Request &request) {
            auto *dialog = qobject_cast<ExportDialog *>(request.dialog);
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
    QCOMPARE(asked, !browse);
    if (replaced) {
        const Dialogs::Request *done = waitForMessage(script, Dialogs::Kind::Information);
        QVERIFY(done);
        QCOMPARE(done->text, QStringLiteral("Export Complete!"));
        QCOMPARE(probe(path, QStringLiteral("v:0"), QStringLiteral("codec_name")), QStringList{QStringLiteral("h264")});
    } else {
        QVERIFY(!window->findChild<Exporter *>());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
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
    QPointer<QProgressDialog> progress;
    QString labelAtEnd;
    script.respond([&](const Dialogs::Request &request) {
        progress = qobject_cast<QProgressDialog *>(request.dialog);
        return Dialogs::Answer();
    });
    script.respond([&](const Dialogs::Request &) {
        if (progress)
            labelAtEnd = progress->labelText();
        return Dialogs::Answer();
    });
    window->onExport();
    QVERIFY(progress);
    QCOMPARE(progress->labelText(), QStringLiteral("Exporting..."));
    QVERIFY(progress->windowModality() == Qt::WindowModal);
    const Dialogs::Request *done = waitForMessage(script, Dialogs::Kind::Information);
    QVERIFY(done);
    QCOMPARE(done->title, QStringLiteral("Export"));
    QCOMPARE(done->text, writable ? QStringLiteral("Export Complete!") : QStringLiteral("Export Failed/Cancelled"));
    QCOMPARE(labelAtEnd, writable ? QStringLiteral("Finalizing Video File (This may take a few minutes)...")
                                  : QStringLiteral("Exporting..."));
    QTRY_VERIFY(!progress);
    QTRY_VERIFY(!window->findChild<Exporter *>());
}

void tst_ExportFlow::proposedFolderIsMadeOnAFreshAccount()
{
    // A home without a videos folder, and no folder remembered from an
    // earlier export: the dialog proposes the videos folder all the same.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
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
    verifyCounting(proposed, W, H, 9);
    QTRY_VERIFY(!window->findChild<Exporter *>());
}

void tst_ExportFlow::emptyTimelineWarns()
{
    MainWindow window;
    DialogScript script;
    window.onExport();
    QCOMPARE(script.asked.size(), size_t(1));
    QCOMPARE(script.asked[0].kind, Dialogs::Kind::Warning);
    QCOMPARE(script.asked[0].title, QStringLiteral("Empty Timeline"));
    QCOMPARE(script.asked[0].text, QStringLiteral("Please add media to the timeline before exporting."));
}

void tst_ExportFlow::exportDialogFormats()
{
    ExportDialog dialog({W, H, 30.0});
    dialog.pathEdit->setText(QStringLiteral("/movies/export.mp4"));
    dialog.formatCombo->setCurrentIndex(5);
    QCOMPARE(dialog.outputPath(), QStringLiteral("/movies/export.gif"));
    dialog.pathEdit->setText(QStringLiteral("/movies/.mp4"));
    dialog.formatCombo->setCurrentIndex(4);
    QCOMPARE(dialog.outputPath(), QStringLiteral("/movies/export.mpg"));
    QCOMPARE(dialog.exportWidth(), W);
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
    script.answerFile(QStringLiteral("/clips/Take.mpeg"));
    dialog.onBrowseClicked();
    QCOMPARE(dialog.outputPath(), QStringLiteral("/clips/Take.mpg"));
}

void tst_ExportFlow::projectSettingsDialog()
{
    ProjectSettingsDialog dialog;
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
        d->fields->presetCombo->setCurrentIndex(3);
        Dialogs::Answer a;
        a.result = QDialog::Accepted;
        return a;
    });
    window->onProjectSettings();
    QCOMPARE(window->model.settings, ProjectSettings({1280, 720, 30.0}));
    QCOMPARE(window->undoStack->undoText(), QStringLiteral("Change Project Settings"));
    const int steps = window->undoStack->count();
    script.respond([](const Dialogs::Request &) {
        Dialogs::Answer a;
        a.result = QDialog::Accepted;
        return a;
    });
    window->onProjectSettings();
    QCOMPARE(window->undoStack->count(), steps);
}

void tst_ExportFlow::previewMatchesExport()
{
    // A transformed counter under a half-transparent masked colour clip.
    auto window = windowWithClip(2.0);
    QVERIFY(window);
    TimelineModel &model = window->model;
    Clip &counter = model.clips[0];
    counter.scaleX = 0.7;
    counter.scaleY = 0.7;
    counter.rotation = 12.0;
    counter.posX = 25.0;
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
    QTRY_VERIFY_WITH_TIMEOUT(window->currentFrames.count(1) && window->currentFrames[1]
                                 && std::abs(window->currentFrames[1]->pts - 1.0) < 0.02,
                             10000);
    QTest::qWait(100);
    const QImage grab = window->videoWidget->grabCanvasImage().convertToFormat(QImage::Format_RGB888);
    QCOMPARE(grab.size(), QSize(W, H));

    const QString path = dir.filePath(QStringLiteral("preview.mkv"));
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

QTEST_MAIN(tst_ExportFlow)
#include "tst_ExportFlow.moc"
