// Files as phones, cameras and downloads write them, through the real window:
// a picture stored on its side with a display matrix, wide pixels and
// transparency, shown in the preview and exported on both compositing roads
// as the file means them (a transparent file whose alpha data is damaged, as
// its colour picture, opaque); and a project saved with a medium's stored
// size.

#include "app/MainWindow.h"
#include "tests/app/ProjectTestSupport.h"
#include "preview/VideoWidget.h"
#include "tests/app/CanvasTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/PictureSpots.h"
#include "tests/workers/ExportTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace ExportTestSupport;
using CanvasTestSupport::previewAt;

namespace {

constexpr int W = 320, H = 180;

using PictureSpots::Spots;

const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), grey = qRgb(128, 128, 128);

// The marker files: red at the top-left of the picture as shown, green at
// its top-right, blue at its bottom-left, each 40 px of the shown picture
// (`shown`), grey between. Spots at the markers' centres and the middle.
Spots markerSpots(QSize shown)
{
    const double mx = 20.0 / shown.width(), my = 20.0 / shown.height();
    return {{{mx, my}, red}, {{1.0 - mx, my}, green}, {{mx, 1.0 - my}, blue}, {{0.5, 0.5}, grey}};
}

// The clear files over a red colour clip: their green square in the middle,
// the red below showing through everywhere else; or, where their alpha
// does not decode, their colour picture, opaque: blue around the square.
Spots clearSpots(bool opaque)
{
    const QRgb around = opaque ? blue : red;
    return {{{0.5, 0.5}, green}, {{0.1, 0.1}, around}, {{0.9, 0.85}, around}};
}

// Empty when every spot of the picture (of `shown` size, fitted into the
// canvas) has its colour; else what differs.
QString misplaced(const QImage &canvas, QSize shown, const Spots &spots)
{
    return PictureSpots::misplaced(canvas, PictureSpots::fittedArea(shown, QSize(W, H)), spots);
}

} // namespace

class tst_FilePictures : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void shownAndExportedAsMeant_data();
    void shownAndExportedAsMeant();
    void projectWithTheStoredSize();

private:
    WindowTestSupport::IsolatedSettings settings;
    QTemporaryDir dir;
};

void tst_FilePictures::shownAndExportedAsMeant_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("shown");  // the picture as the file means it
    QTest::addColumn<bool>("clear");   // over a red colour clip, which must show through
    QTest::addColumn<bool>("opaque");  // its alpha damaged: the red must not show through
    QTest::addColumn<bool>("software"); // the export's compositing road
    const struct
    {
        const char *file;
        QSize shown;
        bool clear;
        bool opaque = false;
    } files[] = {
        {"rotated_90.mp4", QSize(180, 320), false},   {"rotated_270.mp4", QSize(180, 320), false},
        {"anamorphic_pal.mp4", QSize(1024, 576), false}, {"alpha_vp9.webm", QSize(320, 240), true},
        {"alpha_prores.mov", QSize(320, 240), true},  {"alpha_qtrle.mov", QSize(320, 240), true},
        {"alpha_png.mov", QSize(320, 240), true},     {"alpha_vp9_damaged.webm", QSize(320, 240), true, true},
    };
    for (const auto &f : files)
        for (const bool software : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(f.file),
                                                                  software ? QStringLiteral("software")
                                                                           : QStringLiteral("GPU"))))
                << QString::fromLatin1(f.file) << f.shown << f.clear << f.opaque << software;
}

void tst_FilePictures::shownAndExportedAsMeant()
{
    QFETCH(QString, file);
    QFETCH(QSize, shown);
    QFETCH(bool, clear);
    QFETCH(bool, opaque);
    QFETCH(bool, software);

    MainWindow window;
    DialogScript dialogs;
    TimelineModel &model = window.model;
    model.settings = {W, H, 30.0};
    const QList<int> imported = window.importFiles({FixtureMedia::path(file)});
    QCOMPARE(imported.size(), 1);
    const MediaItem *medium = model.mediaById(imported.first());
    QCOMPARE(QSize(medium->width, medium->height), shown);
    int track = 0;
    if (clear) {
        const int colour = addMedia(model, GeneratedMediaPath::forColor(QColor(Qt::red)), 5.0, true, false);
        addClip(model, colour, 0, 0, 0.0, 1.0);
        model.videoTracks.push_back(Track());
        track = 1;
    }
    addClip(model, imported.first(), 0, track, 0.0, 1.0);
    model.recalculateDuration();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.audioDecoder.updateTimeline(&model);

    const Spots spots = clear ? clearSpots(opaque) : markerSpots(shown);
    // 0.6 s is a frame of the 25 and the 30 fps files alike.
    const QImage previewed = previewAt(window, 0.6);
    QCOMPARE(previewed.size(), QSize(W, H));
    const QString previewWrong = misplaced(previewed, shown, spots);
    QVERIFY2(previewWrong.isEmpty(), qPrintable(QStringLiteral("preview: ") + previewWrong));

    const QString path = dir.filePath(QStringLiteral("%1_%2.mkv").arg(QFileInfo(file).baseName(),
                                                                      software ? "cpu" : "gpu"));
    Exporter exporter(model, path, W, H, 30.0, 20000000);
    exporter.setSoftwareCompositing(software);
    QVERIFY(run(exporter));
    QCOMPARE(exporter.usedGpu(), !software);
    const QImage exported = filteredRgbPicture(path, W, H, QStringLiteral("select=eq(n\\,15)"));
    QVERIFY(!exported.isNull());
    const QString exportWrong = misplaced(exported, shown, spots);
    QVERIFY2(exportWrong.isEmpty(), qPrintable(QStringLiteral("export: ") + exportWrong));
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_FilePictures::projectWithTheStoredSize()
{
    // A project saved before pictures were turned records the phone file at
    // its stored size, lying down.
    TimelineModel saved = smallProject();
    const int id = addMedia(saved, FixtureMedia::path(QStringLiteral("rotated_90.mp4")), 2.0, true, false);
    saved.mediaById(id)->width = 320;
    saved.mediaById(id)->height = 180;
    addClip(saved, id, 0, 0, 0.0, 1.0);
    const QString project = dir.filePath(QStringLiteral("stored_size.kvproj"));
    QFile out(project);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(saved.toJson()).toJson());
    out.close();

    MainWindow window;
    DialogScript dialogs;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(ProjectTestSupport::openProject(window, project));
    const QSize shown(180, 320);
    const QString wrong = misplaced(previewAt(window, 0.6), shown, markerSpots(shown));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // What the file says replaces the stored size, for everything that
    // places the picture by its medium (the canvas handles, auto-fill,
    // tracking).
    const MediaItem *medium = window.model.mediaById(id);
    QTRY_COMPARE_WITH_TIMEOUT(QSize(medium->width, medium->height), shown, 20000);
    dialogs.answerButton(QMessageBox::Discard);
}

QTEST_MAIN(tst_FilePictures)
#include "tst_FilePictures.moc"
