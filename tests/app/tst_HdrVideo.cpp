// HDR video as phones record it (HLG and PQ, BT.2020, 10-bit HEVC), made
// from a known SDR picture, through the real window: the preview, the export
// on both compositing roads (at a small size, and at the file's own, where a
// lone clip's picture goes to the encoder as planes), the bin thumbnail and a
// proxy, played in its medium's place, all show the SDR picture the file
// means, as zscale read it back when the file was made (its colours depend on
// the processor zscale ran on), its white flash (reference white in the HDR
// files) at SDR white.

#include "app/MainWindow.h"
#include "tests/app/CanvasTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/workers/ExportTestSupport.h"
#include "workers/ProxyGenerator.h"
#include "workers/ThumbnailGenerator.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <iterator>

using namespace ExportTestSupport;
using CanvasTestSupport::previewAt;

namespace {

constexpr double length = 0.4;       // the files' 10 frames at 25 fps
constexpr double patchesTime = 0.12; // a frame of the patches
constexpr double flashTime = 0.32;   // a frame of the flash
constexpr int levels = 6;            // how far a patch's channel may lie from the file's meaning
constexpr int flashLeast = 253;      // every channel of the flash: SDR white (255), not a grey below it

// The centres of the HDR files' patches, in shares of the picture's sides:
// four above (75% white, yellow, cyan, magenta), four below (three mid
// tones, a dark grey).
const QPointF patches[] = {{0.125, 0.25}, {0.375, 0.25}, {0.625, 0.25}, {0.875, 0.25},
                           {0.125, 0.75}, {0.375, 0.75}, {0.625, 0.75}, {0.875, 0.75}};

// The SDR colours of `file`'s patches, in the order above, as the fixture
// script read them back from the file it made.
QList<QRgb> meantColours(const QString &file)
{
    QFile list(FixtureMedia::path(QFileInfo(file).completeBaseName() + QStringLiteral("_patches.txt")));
    QList<QRgb> colours;
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return colours;
    for (const QByteArray &line : list.readAll().split('\n')) {
        const QList<QByteArray> values = line.simplified().split(' ');
        if (values.size() == 3)
            colours.append(qRgb(values[0].toInt(), values[1].toInt(), values[2].toInt()));
    }
    return colours;
}

// The mean colour of the 5 x 5 pixels around a point given in shares of the picture's sides.
QRgb meanAt(const QImage &picture, QPointF share)
{
    const int cx = int(share.x() * picture.width()), cy = int(share.y() * picture.height());
    int r = 0, g = 0, b = 0;
    for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x) {
            const QRgb c = picture.pixel(x, y);
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
        }
    return qRgb((r + 12) / 25, (g + 12) / 25, (b + 12) / 25);
}

QString rgbText(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// Empty when every patch of the picture has the colour `file` means; else what differs.
QString wrongPatches(const QImage &picture, const QString &file)
{
    if (picture.isNull())
        return QStringLiteral("no picture");
    const QList<QRgb> meant = meantColours(file);
    if (meant.size() != qsizetype(std::size(patches)))
        return QStringLiteral("no colours read back from %1").arg(file);
    QStringList wrong;
    for (size_t i = 0; i < std::size(patches); ++i) {
        const QRgb got = meanAt(picture, patches[i]), want = meant[qsizetype(i)];
        if (std::abs(qRed(got) - qRed(want)) > levels || std::abs(qGreen(got) - qGreen(want)) > levels
            || std::abs(qBlue(got) - qBlue(want)) > levels)
            wrong.append(rgbText(got) + QStringLiteral(" where ") + rgbText(want) + QStringLiteral(" belongs"));
    }
    return wrong.join(QStringLiteral("; "));
}

// Empty when the picture of the flash is white at every patch's place.
QString greyFlash(const QImage &picture)
{
    if (picture.isNull())
        return QStringLiteral("no picture");
    QStringList grey;
    for (const QPointF &centre : patches) {
        const QRgb got = meanAt(picture, centre);
        if (std::min({qRed(got), qGreen(got), qBlue(got)}) < flashLeast)
            grey.append(rgbText(got));
    }
    return grey.join(QStringLiteral("; "));
}

// The window's project: one clip of the whole file.
int oneClip(MainWindow &window, const QString &file, QSize size)
{
    TimelineModel &model = window.model;
    model.settings = {size.width(), size.height(), 30.0};
    const QList<int> imported = window.importFiles({FixtureMedia::path(file)});
    if (imported.size() != 1)
        return -1;
    addClip(model, imported.first(), 0, 0, 0.0, length);
    model.recalculateDuration();
    return imported.first();
}

} // namespace

class tst_HdrVideo : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void shownAndExportedAsMeant_data();
    void shownAndExportedAsMeant();
    void thumbnails_data();
    void thumbnails();
    void proxies_data();
    void proxies();

private:
    WindowTestSupport::IsolatedSettings settings;
    QTemporaryDir dir;
};

void tst_HdrVideo::shownAndExportedAsMeant_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size"); // of the project and the export
    QTest::addColumn<bool>("software");
    for (const char *file : {"hdr_hlg.mp4", "hdr_pq.mp4"})
        for (const QSize size : {QSize(320, 180), QSize(1280, 720)})
            for (const bool software : {false, true})
                QTest::addRow("%s, %dx%d, %s", file, size.width(), size.height(), software ? "software" : "GPU")
                    << QString::fromLatin1(file) << size << software;
}

void tst_HdrVideo::shownAndExportedAsMeant()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(bool, software);

    MainWindow window;
    DialogScript dialogs;
    QVERIFY(oneClip(window, file, size) >= 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.audioDecoder.updateTimeline(&window.model);

    // The flash first: the patches are then a seek back, which the decoder
    // makes afresh, not the next frames of a file it has read to its end.
    const QString previewFlash = greyFlash(previewAt(window, flashTime));
    QVERIFY2(previewFlash.isEmpty(), qPrintable(QStringLiteral("preview's flash: ") + previewFlash));
    const QString previewed = wrongPatches(previewAt(window, patchesTime), file);
    QVERIFY2(previewed.isEmpty(), qPrintable(QStringLiteral("preview: ") + previewed));

    const QString path = dir.filePath(QStringLiteral("%1_%2_%3.mkv")
                                          .arg(QFileInfo(file).baseName())
                                          .arg(size.height())
                                          .arg(software ? "cpu" : "gpu"));
    Exporter exporter(window.model, path, size.width(), size.height(), 30.0, 20000000);
    exporter.setSoftwareCompositing(software);
    QVERIFY(run(exporter));
    QCOMPARE(exporter.usedGpu(), !software);
    const auto frameAt = [&](double t) {
        return filteredRgbPicture(path, size.width(), size.height(),
                                  QStringLiteral("select=eq(n\\,%1),scale=flags=accurate_rnd+full_chroma_int")
                                      .arg(std::lround(t * 30.0)));
    };
    const QString exported = wrongPatches(frameAt(patchesTime), file);
    QVERIFY2(exported.isEmpty(), qPrintable(QStringLiteral("export: ") + exported));
    const QString exportedFlash = greyFlash(frameAt(flashTime));
    QVERIFY2(exportedFlash.isEmpty(), qPrintable(QStringLiteral("exported flash: ") + exportedFlash));
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_HdrVideo::thumbnails_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("HLG") << QStringLiteral("hdr_hlg.mp4");
    QTest::newRow("PQ") << QStringLiteral("hdr_pq.mp4");
}

void tst_HdrVideo::thumbnails()
{
    QFETCH(QString, file);
    const QString path = FixtureMedia::path(file);
    const QImage patchesTile = ThumbnailGenerator::generateThumbnail(path, patchesTime);
    QCOMPARE(patchesTile.size(), QSize(160, 90));
    const QString wrong = wrongPatches(patchesTile, file);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    const QString grey = greyFlash(ThumbnailGenerator::generateThumbnail(path, flashTime));
    QVERIFY2(grey.isEmpty(), qPrintable(QStringLiteral("flash: ") + grey));
}

void tst_HdrVideo::proxies_data()
{
    thumbnails_data();
}

void tst_HdrVideo::proxies()
{
    // A proxy is SDR BT.709, and says so; played in its medium's place, it
    // shows the same picture.
    QFETCH(QString, file);
    const QString proxy = dir.filePath(QFileInfo(file).baseName() + QStringLiteral("_proxy.mov"));
    QVERIFY(ProxyGenerator().writeProxy(FixtureMedia::path(file), proxy));
    QCOMPARE(probe(proxy, QStringLiteral("v:0"), QStringLiteral("pix_fmt,color_space,color_transfer,color_primaries")),
             QStringList{QStringLiteral("yuv420p,bt709,bt709,bt709")});

    MainWindow window;
    DialogScript dialogs;
    const int medium = oneClip(window, file, QSize(320, 180));
    QVERIFY(medium >= 0);
    MediaItem *item = window.model.mediaById(medium);
    item->proxyPath = proxy;
    item->proxyReady = true;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString flash = greyFlash(previewAt(window, flashTime));
    QVERIFY2(flash.isEmpty(), qPrintable(QStringLiteral("flash from the proxy: ") + flash));
    QCOMPARE(window.decoders.source(window.model.clips.front().id)->proxyPath, proxy);
    const QString previewed = wrongPatches(previewAt(window, patchesTime), file);
    QVERIFY2(previewed.isEmpty(), qPrintable(QStringLiteral("preview from the proxy: ") + previewed));
    dialogs.answerButton(QMessageBox::Discard);
}

QTEST_MAIN(tst_HdrVideo)
#include "tst_HdrVideo.moc"
