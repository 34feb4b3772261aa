// Files as phones, cameras and downloads write them, through the real window:
// a picture stored on its side with a display matrix, a photo turned or
// mirrored by its EXIF orientation, a 48-megapixel photo, WebP, TIFF and BMP
// stills, DPX and OpenEXR stills (which FFmpeg reads), an animated PNG, wide
// pixels and transparency, recorded at their size as shown,
// shown in the preview, exported on both compositing roads and drawn in
// their bin and clip thumbnails as the file means them (a transparent file
// whose alpha data is damaged, as its colour picture, opaque); flat
// patches at every bit depth and chroma layout, as cameras and intermediate
// codecs write them, full range or without colour tags, shown and
// exported at the file's levels; interlaced
// files shown and exported progressive; a file of two video streams recorded
// as the one shown; and a project saved with a medium's stored size.

#include "app/MainWindow.h"
#include "playback/ClipTiming.h"
#include "tests/app/ProjectTestSupport.h"
#include "preview/VideoWidget.h"
#include "tests/app/CanvasTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/PictureSpots.h"
#include "tests/support/TraceRecorder.h"
#include "tests/workers/ExportTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

using namespace ExportTestSupport;
using CanvasTestSupport::previewAt;

namespace {

constexpr int W = 320, H = 180;

using PictureSpots::Spots;

const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), grey = qRgb(128, 128, 128);

// The marker files: red at the top-left of the picture as shown, green at
// its top-right, blue at its bottom-left, each `side` px of the shown
// picture (`shown`), grey between. Spots at the markers' centres and the
// middle.
Spots markerSpots(QSize shown, int side = 40)
{
    const double mx = side / 2.0 / shown.width(), my = side / 2.0 / shown.height();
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
// canvas, by default the whole of `canvas`) has its colour; else what
// differs.
QString misplaced(const QImage &canvas, QSize shown, const Spots &spots, QSize into = QSize(W, H))
{
    return PictureSpots::misplaced(canvas, PictureSpots::fittedArea(shown, into), spots);
}

// Exports the project at W x H and 30 fps on one compositing road and reads
// picture `frame` of the file back: what `misplaced` finds there, or why
// there is no picture to look at.
QString exportMisplaced(const TimelineModel &model, const QString &path, bool software, int frame, QSize shown,
                        const Spots &spots)
{
    Exporter exporter(model, path, W, H, 30.0, 20000000);
    exporter.setSoftwareCompositing(software);
    if (!run(exporter))
        return QStringLiteral("the export failed");
    if (exporter.usedGpu() == software)
        return QStringLiteral("the export took the other compositing road");
    const QImage exported = filteredRgbPicture(path, W, H, QStringLiteral("select=eq(n\\,%1)").arg(frame));
    return exported.isNull() ? QStringLiteral("no picture") : misplaced(exported, shown, spots);
}

// What differs from `spots` in the preview's picture, else in picture
// `frame` of the project exported on one road; empty when both show them.
QString shownAndExportedWrong(const QImage &previewed, const TimelineModel &model, const QString &path,
                              bool software, int frame, QSize shown, const Spots &spots)
{
    if (const QString wrong = misplaced(previewed, shown, spots); !wrong.isEmpty())
        return QStringLiteral("preview: ") + wrong;
    const QString wrong = exportMisplaced(model, path, software, frame, shown, spots);
    return wrong.isEmpty() ? QString() : QStringLiteral("export: ") + wrong;
}

// The left edge of the white bar of the interlaced fixtures in each row of
// the middle half of `picture`: the largest difference between adjacent rows
// (a comb shows as the bar's move over a field) and the median edge.
struct BarEdge
{
    int comb = 0;
    int edge = -1;
};

BarEdge barEdge(const QImage &picture)
{
    BarEdge found;
    std::vector<int> edges;
    for (int y = picture.height() / 4; y < picture.height() * 3 / 4; ++y) {
        int x = 0;
        while (x < picture.width() && qGreen(picture.pixel(x, y)) < 128)
            ++x;
        edges.push_back(x);
    }
    for (std::size_t i = 1; i < edges.size(); ++i)
        found.comb = std::max(found.comb, std::abs(edges[i] - edges[i - 1]));
    std::sort(edges.begin(), edges.end());
    found.edge = edges.empty() ? -1 : edges[edges.size() / 2];
    return found;
}

// Empty when the bar shows no comb and stands at `expected` (within 3 px);
// else what is wrong.
QString combed(const QImage &picture, int expected)
{
    if (picture.isNull())
        return QStringLiteral("no picture");
    const BarEdge found = barEdge(picture);
    if (found.comb > 2)
        return QStringLiteral("the bar's edge moves %1 px between adjacent rows").arg(found.comb);
    if (std::abs(found.edge - expected) > 3)
        return QStringLiteral("the bar's edge at %1, its first field's at %2").arg(found.edge).arg(expected);
    return {};
}

// The mean of each channel over the middle of each of the four patches of
// the levels files (make_media.sh), in a W x H picture: 40 x 100 pixels of
// each 80 x 180 quarter, away from its edges.
using PatchLevels = std::array<std::array<double, 3>, 4>;
PatchLevels patchLevels(const QImage &picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    PatchLevels levels{};
    for (int patch = 0; patch < 4; ++patch) {
        int n = 0;
        for (int y = 40; y < 140; ++y)
            for (int x = patch * 80 + 20; x < patch * 80 + 60; ++x, ++n)
                for (int c = 0; c < 3; ++c)
                    levels[size_t(patch)][size_t(c)] += rgb.constScanLine(y)[x * 3 + c];
        for (double &c : levels[size_t(patch)])
            c /= n;
    }
    return levels;
}

// Empty when every channel of every patch of `got` lies within a level of
// `want`'s; else the first that does not.
QString levelsApart(const PatchLevels &got, const PatchLevels &want)
{
    for (size_t patch = 0; patch < got.size(); ++patch)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(got[patch][c] - want[patch][c]) > 1.0)
                return QStringLiteral("patch %1 is (%2, %3, %4) where (%5, %6, %7) is wanted")
                    .arg(patch)
                    .arg(got[patch][0], 0, 'f', 1)
                    .arg(got[patch][1], 0, 'f', 1)
                    .arg(got[patch][2], 0, 'f', 1)
                    .arg(want[patch][0], 0, 'f', 1)
                    .arg(want[patch][1], 0, 'f', 1)
                    .arg(want[patch][2], 0, 'f', 1);
    return {};
}


} // namespace

class tst_FilePictures : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void shownAndExportedAsMeant_data();
    void shownAndExportedAsMeant();
    void levelsOfEveryDepth_data();
    void levelsOfEveryDepth();
    void twoVideoStreamsRecordTheOneShown_data();
    void twoVideoStreamsRecordTheOneShown();
    void interlacedMadeProgressive_data();
    void interlacedMadeProgressive();
    void slowedThroughOpticalFlowAsMeant_data();
    void slowedThroughOpticalFlowAsMeant();
    void projectWithTheStoredSize_data();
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
    QTest::addColumn<int>("marker");    // the side of the markers, in pixels of the picture as shown
    const struct
    {
        const char *file;
        QSize shown;
        bool clear;
        bool opaque = false;
        int marker = 40;
    } files[] = {
        {"rotated_90.mp4", QSize(180, 320), false},   {"rotated_270.mp4", QSize(180, 320), false},
        {"anamorphic_pal.mp4", QSize(1024, 576), false}, {"alpha_vp9.webm", QSize(320, 240), true},
        {"alpha_prores.mov", QSize(320, 240), true},  {"alpha_qtrle.mov", QSize(320, 240), true},
        {"alpha_png.mov", QSize(320, 240), true},     {"alpha_vp9_damaged.webm", QSize(320, 240), true, true},
        {"exif_1.jpg", QSize(120, 160), false},       {"exif_2.jpg", QSize(120, 160), false},
        {"exif_3.jpg", QSize(120, 160), false},       {"exif_4.jpg", QSize(120, 160), false},
        {"exif_5.jpg", QSize(120, 160), false},       {"exif_6.jpg", QSize(120, 160), false},
        {"exif_7.jpg", QSize(120, 160), false},       {"exif_8.jpg", QSize(120, 160), false},
        {"photo_48mp.jpg", QSize(8000, 6000), false, false, 1500},
        {"markers.webp", QSize(160, 120), false},     {"markers.tiff", QSize(160, 120), false},
        {"markers.bmp", QSize(160, 120), false},
        // Stills Qt has no reader for, read through FFmpeg, and an animated
        // PNG, a film as a GIF is.
        {"markers.dpx", QSize(160, 120), false},      {"markers.exr", QSize(160, 120), false},
        {"markers.apng", QSize(160, 120), false},
    };
    for (const auto &f : files)
        for (const bool software : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(f.file),
                                                                  software ? QStringLiteral("software")
                                                                           : QStringLiteral("GPU"))))
                << QString::fromLatin1(f.file) << f.shown << f.clear << f.opaque << software << f.marker;
}

void tst_FilePictures::shownAndExportedAsMeant()
{
    QFETCH(QString, file);
    QFETCH(QSize, shown);
    QFETCH(bool, clear);
    QFETCH(bool, opaque);
    QFETCH(bool, software);
    QFETCH(int, marker);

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
    const int clipId = addClip(model, imported.first(), 0, track, 0.0, 1.0).id;
    model.recalculateDuration();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.audioDecoder.updateTimeline(&model);

    const Spots spots = clear ? clearSpots(opaque) : markerSpots(shown, marker);
    if (medium->isImage) {
        // A still's bin and clip thumbnails: the whole picture as shown,
        // upright, scaled.
        window.regenerateClipThumbnails();
        QTRY_VERIFY_WITH_TIMEOUT(medium->thumbnailLoaded, 30000);
        const Clip *clip = model.clipById(clipId);
        QTRY_VERIFY_WITH_TIMEOUT(clip->thumbnailLoaded, 30000);
        for (const QImage &thumbnail : {medium->thumbnail, clip->thumbnail}) {
            QVERIFY(!thumbnail.isNull());
            QCOMPARE(thumbnail.width() * shown.height(), thumbnail.height() * shown.width());
            const QString wrong = misplaced(thumbnail.convertToFormat(QImage::Format_RGB32), shown, spots,
                                            thumbnail.size());
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("thumbnail: ") + wrong));
        }
    }
    // 0.6 s is a frame of the 25 and the 30 fps files alike.
    const QImage previewed = previewAt(window, 0.6);
    QCOMPARE(previewed.size(), QSize(W, H));
    const QString path = dir.filePath(QStringLiteral("%1_%2.mkv").arg(QFileInfo(file).baseName(),
                                                                      software ? "cpu" : "gpu"));
    const QString wrong = shownAndExportedWrong(previewed, model, path, software, 15, shown, spots);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_FilePictures::interlacedMadeProgressive_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("shown"); // the project's size: the picture as shown, rows one for one
    QTest::addColumn<int>("x0");      // the bar's edge in the first field, in stored pixels
    QTest::addColumn<int>("span");    // where it wraps
    QTest::addColumn<bool>("software");
    const struct
    {
        const char *file;
        QSize shown;
        int x0;
        int span;
    } files[] = {
        {"il_1080i25_tff.mp4", QSize(1920, 1080), 100, 1600},
        {"il_dv_pal_bff.dv", QSize(1024, 576), 40, 560},
        {"il_1080p25_twin.mp4", QSize(1920, 1080), 100, 1600},
    };
    for (const auto &f : files)
        for (const bool software : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(f.file),
                                                                  software ? QStringLiteral("software")
                                                                           : QStringLiteral("GPU"))))
                << QString::fromLatin1(f.file) << f.shown << f.x0 << f.span << software;
}

// The interlaced fixtures (a bar moving 40 px a field, top field first in
// 1080i H.264, bottom field first in DV PAL) and the progressive twin of the
// first: the preview and the export on one road show each frame with the bar
// where its first field has it, its edge straight from row to row.
void tst_FilePictures::interlacedMadeProgressive()
{
    QFETCH(QString, file);
    QFETCH(QSize, shown);
    QFETCH(int, x0);
    QFETCH(int, span);
    QFETCH(bool, software);

    MainWindow window;
    DialogScript dialogs;
    TimelineModel &model = window.model;
    model.settings = {shown.width(), shown.height(), 25.0};
    const QList<int> imported = window.importFiles({FixtureMedia::path(file)});
    QCOMPARE(imported.size(), 1);
    const MediaItem *medium = model.mediaById(imported.first());
    QCOMPARE(QSize(medium->width, medium->height), shown);
    addClip(model, imported.first(), 0, 0, 0.0, 0.4);
    model.recalculateDuration();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.audioDecoder.updateTimeline(&model);

    // Frame 5 (0.2 s): the first field is picture 10 of the 50 a second.
    const int frame = 5;
    const double scale = double(shown.width()) / (file.endsWith(QStringLiteral(".dv")) ? 720 : 1920);
    const int expected = int(std::lround((x0 + (40 * 2 * frame) % span) * scale));
    const QImage previewed = previewAt(window, frame / 25.0);
    QCOMPARE(previewed.size(), shown);
    const QString previewWrong = combed(previewed, expected);

    const QString path = dir.filePath(QStringLiteral("%1_%2.mkv").arg(QFileInfo(file).baseName(),
                                                                      software ? "cpu" : "gpu"));
    Exporter exporter(model, path, shown.width(), shown.height(), 25.0, 20000000);
    exporter.setSoftwareCompositing(software);
    QVERIFY(run(exporter));
    QCOMPARE(exporter.usedGpu(), !software);
    const QImage exported = filteredRgbPicture(path, shown.width(), shown.height(),
                                               QStringLiteral("select=eq(n\\,%1)").arg(frame));
    const QString exportWrong = combed(exported, expected);
    QVERIFY2(previewWrong.isEmpty() && exportWrong.isEmpty(),
             qPrintable(QStringLiteral("preview: %1; export: %2")
                            .arg(previewWrong.isEmpty() ? QStringLiteral("right") : previewWrong,
                                 exportWrong.isEmpty() ? QStringLiteral("right") : exportWrong)));
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_FilePictures::levelsOfEveryDepth_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("untagged"); // how the reference decode reads what the file does not tag
    QTest::addColumn<bool>("settled");     // shown once the window has its proxy, or knows it makes none
    for (const char *depth : {"8", "10", "12"})
        for (const char *chroma : {"420", "422", "444"})
            QTest::addRow("FFV1 %s-bit %s", depth, chroma)
                << QStringLiteral("levels_%1_%2.mkv").arg(QLatin1String(depth), QLatin1String(chroma)) << QString()
                << false;
    for (const char *file : {"levels_prores_hq.mov", "levels_dnxhr_hqx.mov", "levels_cineform.mov",
                             "levels_hevc_422_12.mp4", "levels_avc_intra.mp4", "levels_hdv.m2t"})
        QTest::newRow(file) << QString::fromLatin1(file) << QString() << false;
    // Full range, scaled to the canvas on the way.
    for (const char *chroma : {"420", "422", "444"})
        QTest::addRow("full-range MJPEG %s", chroma)
            << QStringLiteral("full_mjpeg_%1.avi").arg(QLatin1String(chroma)) << QString() << true;
    for (const char *file : {"full_h264_420.mp4", "full_h264_422.mp4", "full_hevc_420.mp4"})
        QTest::addRow("full-range %s", file) << QString::fromLatin1(file) << QString() << true;
    // Without tags, read as BT.709 for its 1080 rows; its proxy has fewer than 720.
    QTest::newRow("untagged DCI 2K, by its proxy")
        << QStringLiteral("untagged_dci_2k.mp4") << QStringLiteral("in_color_matrix=bt709") << true;
}

// Flat patches of a file of any bit depth and chroma layout, full range, or
// without colour tags are shown at the levels the file holds (as FFmpeg's
// scaler reads them at its most exact, where it needs telling the matrix
// guessed for the file's size), and exported on both compositing roads at
// the levels the preview shows and the file holds, each channel within a
// level.
void tst_FilePictures::levelsOfEveryDepth()
{
    QFETCH(QString, file);
    QFETCH(QString, untagged);
    QFETCH(bool, settled);
    QString reference = QStringLiteral("scale=%1:%2:flags=accurate_rnd+full_chroma_int").arg(W).arg(H);
    if (!untagged.isEmpty())
        reference += QLatin1Char(':') + untagged;
    const QImage decoded = filteredRgbPicture(FixtureMedia::path(file), W, H, reference);
    QVERIFY(!decoded.isNull());
    const PatchLevels held = patchLevels(decoded);

    MainWindow window;
    DialogScript dialogs;
    TimelineModel &model = window.model;
    model.settings = {W, H, 30.0};
    const QList<int> imported = window.importFiles({FixtureMedia::path(file)});
    QCOMPARE(imported.size(), 1);
    const MediaItem *medium = model.mediaById(imported.first());
    if (settled)
        QTRY_VERIFY_WITH_TIMEOUT(medium->proxyReady || medium->noProxy, 30000);
    addClip(model, imported.first(), 0, 0, 0.0, 0.2);
    model.recalculateDuration();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.audioDecoder.updateTimeline(&model);

    const QImage previewed = previewAt(window, 0.08); // a frame's own time
    QCOMPARE(previewed.size(), QSize(W, H));
    const PatchLevels shown = patchLevels(previewed);
    const QString wrong = levelsApart(shown, held);
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("preview%1: %2")
                                             .arg(medium->proxyReady ? QStringLiteral(" of the proxy") : QString(),
                                                  wrong)));
    for (const bool software : {false, true}) {
        const QString road = software ? QStringLiteral("software") : QStringLiteral("GPU");
        const QString path = dir.filePath(QStringLiteral("%1_%2.mkv").arg(QFileInfo(file).baseName(), road));
        Exporter exporter(model, path, W, H, 30.0, 20000000);
        exporter.setSoftwareCompositing(software);
        QVERIFY(run(exporter));
        QCOMPARE(exporter.usedGpu(), !software);
        const QImage exported =
            filteredRgbPicture(path, W, H, QStringLiteral("select=eq(n\\,3),scale=flags=accurate_rnd+full_chroma_int"));
        QVERIFY(!exported.isNull());
        const PatchLevels written = patchLevels(exported);
        for (const auto &[want, what] : {std::pair(shown, QStringLiteral("the preview's")),
                                         std::pair(held, QStringLiteral("the file's"))}) {
            const QString apart = levelsApart(written, want);
            QVERIFY2(apart.isEmpty(),
                     qPrintable(QStringLiteral("%1 export against %2 levels: %3").arg(road, what, apart)));
        }
    }
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_FilePictures::twoVideoStreamsRecordTheOneShown_data()
{
    QTest::addColumn<bool>("software");
    QTest::newRow("GPU") << false;
    QTest::newRow("software") << true;
}

// A file with two video streams, a 1920x1080 counter first and a 1280x720 one
// counting from 1000 second: its record holds the size of the stream the
// preview and the export show, the first.
void tst_FilePictures::twoVideoStreamsRecordTheOneShown()
{
    QFETCH(bool, software);
    MainWindow window;
    DialogScript dialogs;
    TimelineModel &model = window.model;
    model.settings = {W, H, 30.0};
    const QList<int> imported = window.importFiles({FixtureMedia::path(QStringLiteral("two_video_streams.mkv"))});
    QCOMPARE(imported.size(), 1);
    const MediaItem *medium = model.mediaById(imported.first());
    QCOMPARE(QSize(medium->width, medium->height), QSize(1920, 1080));
    addClip(model, imported.first(), 0, 0, 0.0, 0.4);
    model.recalculateDuration();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.audioDecoder.updateTimeline(&model);

    // 0.2 s: frame 5 of the first stream (the second's is 1005).
    QCOMPARE(FixtureMedia::frameIndexFromRgb(previewAt(window, 0.2)), 5);
    const QString path = dir.filePath(software ? QStringLiteral("two_streams_cpu.mkv")
                                               : QStringLiteral("two_streams_gpu.mkv"));
    Exporter exporter(model, path, W, H, 30.0, 20000000);
    exporter.setSoftwareCompositing(software);
    QVERIFY(run(exporter));
    QCOMPARE(exporter.usedGpu(), !software);
    QCOMPARE(FixtureMedia::frameIndexFromRgb(filteredRgbPicture(path, W, H, QStringLiteral("select=eq(n\\,6)"))), 5);
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_FilePictures::slowedThroughOpticalFlowAsMeant_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("rotated_90.mp4") << "rotated_90.mp4" << QSize(180, 320);
    QTest::newRow("rotated_270.mp4") << "rotated_270.mp4" << QSize(180, 320);
    QTest::newRow("anamorphic_pal.mp4") << "anamorphic_pal.mp4" << QSize(1024, 576);
}

// A turned or anamorphic file slowed to half speed and set to optical flow:
// its render, played in the preview and exported, shows the picture as the
// file means it, as the file itself does.
void tst_FilePictures::slowedThroughOpticalFlowAsMeant()
{
    QFETCH(QString, file);
    QFETCH(QSize, shown);

    MainWindow window;
    DialogScript dialogs;
    TimelineModel &model = window.model;
    model.settings = {W, H, 30.0};
    const QList<int> imported = window.importFiles({FixtureMedia::path(file)});
    QCOMPARE(imported.size(), 1);
    const int medium = imported.first();
    // Source [0.5 s, 1.5 s) over two seconds.
    Clip &clip = addClip(model, medium, 0, 0, 0.0, 2.0, 0.5);
    clip.speed = 0.5;
    clip.interpolation = 2;
    const int clipId = clip.id;
    model.recalculateDuration();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.audioDecoder.updateTimeline(&model);
    window.onInterpolationChanged(clipId, 2);
    QTRY_VERIFY_WITH_TIMEOUT(model.clipById(clipId)->opticalFlowReady, 120000);

    // The picture shown is a frame of the render.
    const Spots spots = markerSpots(shown);
    window.onSeek(1.0, false);
    const int renderKey = medium + ClipTiming::opticalFlowKeyOffset;
    QTRY_VERIFY_WITH_TIMEOUT(window.decoders.source(clipId) && window.decoders.source(clipId)->opticalFlow, 30000);
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        const VideoFramePtr frame = window.currentFrames[clipId];
        VideoFramePtr cached;
        return frame && window.frameCache.get(renderKey, frame->pts, 0.001, cached) && cached == frame
               && !window.previewDirty.load();
    }(), 30000);
    const QImage previewed = window.videoWidget->grabCanvasImage().convertToFormat(QImage::Format_RGB888);
    const QString path = dir.filePath(QStringLiteral("%1_flow.mkv").arg(QFileInfo(file).baseName()));
    const QString wrong = shownAndExportedWrong(previewed, model, path, false, 30, shown, spots);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_FilePictures::projectWithTheStoredSize_data()
{
    // A file recorded at its stored size, lying down; what the project's
    // second clip of it carries, set on that picture; the first carries
    // nothing.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<bool>("still");
    QTest::addColumn<QString>("carried");
    QTest::addColumn<bool>("named"); // the repair line names the clip
    const QSize video(320, 180);
    QTest::newRow("phone video") << "rotated_90.mp4" << video << false << "nothing" << false;
    QTest::newRow("phone video, a mask") << "rotated_90.mp4" << video << false << "mask" << true;
    QTest::newRow("phone video, tracker offsets") << "rotated_90.mp4" << video << false << "tracker" << true;
    QTest::newRow("phone video, a corner pin") << "rotated_90.mp4" << video << false << "corner pin" << true;
    QTest::newRow("phone video, a blur") << "rotated_90.mp4" << video << false << "blur" << false;
    QTest::newRow("phone photo") << "exif_6.jpg" << QSize(160, 120) << true << "nothing" << false;
    QTest::newRow("phone photo, a mask") << "exif_6.jpg" << QSize(160, 120) << true << "mask" << true;
}

void tst_FilePictures::projectWithTheStoredSize()
{
    QFETCH(QString, file);
    QFETCH(QSize, stored);
    QFETCH(bool, still);
    QFETCH(QString, carried);
    QFETCH(bool, named);
    // A project saved before pictures were turned records the phone file at
    // its stored size, lying down.
    TimelineModel saved = smallProject();
    const int id = addMedia(saved, FixtureMedia::path(file), 2.0, true, false);
    saved.mediaById(id)->isImage = still;
    saved.mediaById(id)->width = stored.width();
    saved.mediaById(id)->height = stored.height();
    addClip(saved, id, 0, 0, 0.0, 1.0);
    Clip &second = addClip(saved, id, 0, 0, 1.0, 1.0);
    if (carried == QStringLiteral("mask")) {
        second.masks.append(ClipMask());
    } else if (carried == QStringLiteral("tracker")) {
        second.tracker.offsetX.keyframes.insert(0.0, 40.0);
        second.tracker.offsetX.animated = true;
    } else if (carried != QStringLiteral("nothing")) {
        ClipEffect effect;
        effect.type = carried == QStringLiteral("blur") ? ClipEffect::Blur : ClipEffect::CornerPin;
        second.effects.append(effect);
    }
    const int secondId = second.id;
    const QString project = dir.filePath(QStringLiteral("stored_size.kvproj"));
    QFile out(project);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(QJsonDocument(saved.toJson()).toJson());
    out.close();

    MainWindow window;
    DialogScript dialogs;
    TraceRecorder trace;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(ProjectTestSupport::openProject(window, project));
    const QSize shown = stored.transposed();
    const QString wrong = misplaced(previewAt(window, 0.6), shown, markerSpots(shown));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // What the file says replaces the stored size, for everything that
    // places the picture by its medium (the canvas handles, auto-fill,
    // tracking).
    const MediaItem *medium = window.model.mediaById(id);
    QTRY_COMPARE_WITH_TIMEOUT(QSize(medium->width, medium->height), shown, 20000);
    // The repair is said, with the clips that hold what was set on the old
    // picture; they are asked to be looked at.
    const QStringList repairs = trace.matching(QStringLiteral("[Project] Repaired in ") + project + QStringLiteral(": "));
    QCOMPARE(repairs.size(), 1);
    QVERIFY2(repairs.first().contains(QStringLiteral("medium %1: picture size %2 x %3 replaced by %3 x %2").arg(id).arg(stored.width()).arg(stored.height())),
             qPrintable(repairs.first()));
    const QString clips = QStringLiteral("clips %1 keep").arg(secondId);
    QCOMPARE(repairs.first().contains(clips), named);
    const auto told = std::find_if(dialogs.asked.begin(), dialogs.asked.end(), [](const Dialogs::Request &r) {
        return r.title == QStringLiteral("Project Repaired");
    });
    QCOMPARE(told != dialogs.asked.end(), named);
    if (named)
        QVERIFY2(told->details.contains(clips), qPrintable(told->details));
    dialogs.answerButton(QMessageBox::Discard);
}

QTEST_MAIN(tst_FilePictures)
#include "tst_FilePictures.moc"
