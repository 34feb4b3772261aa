// A still costs what it shows, whatever its header claims and whatever its
// name: hostile pictures of a few bytes (a progressive JPEG of 30000x30000,
// the same bytes named as a PNG, a cut BMP of 16384x16384, a whole PNG of
// 16000x16000, a baseline JPEG of 30000x30000, a TIFF of 1x1000000, a GIF
// whose screen is 65535x65535, progressive JPEGs whose markers only libjpeg
// follows, deep, grey and indexed PNGs beyond and within the bound, DPX and
// OpenEXR files whose data are cut, unknown or larger than the bound) and a
// real 48-megapixel photo, each taken through the import's probe, the
// preview's decoder, the thumbnails and the export's frame source in a
// process of its own (still_cost_probe). Each is refused with its reason or
// read within its bounds, in less than the import's answer limit (but for
// the pictures read near the bound, which take what their decode takes) and
// with the process's peak memory rising less than 300 MB.

#include "engine/decoding/MediaProbe.h"
#include "engine/pictures/StillPicture.h"
#include "model/ProjectLimits.h"
#include "tests/support/FixtureMedia.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTest>

namespace {

constexpr long long memoryBound = 300LL << 20;

struct Run
{
    bool finished = false;
    QByteArray kind;
    QSize size;
    qint64 ms = -1;
    long long grown = -1;
    QString failure;
    QByteArray output;
};

Run runProbe(const QString &road, const QString &file, const QString &warmUp)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(STILL_COST_PROBE), {road, file, warmUp});
    Run run;
    if (!probe.waitForFinished(180000)) {
        probe.kill();
        probe.waitForFinished();
        return run;
    }
    run.output = probe.readAllStandardOutput();
    // The last line: what the roads log comes before.
    static const QRegularExpression line(
        QStringLiteral("^outcome=(\\w+) size=(-?\\d+)x(-?\\d+) ms=(\\d+) grown=(-?\\d+) failure=(.*)$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(run.output).trimmed());
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0 || !match.hasMatch())
        return run;
    run.finished = true;
    run.kind = match.captured(1).toLatin1();
    run.size = QSize(match.captured(2).toInt(), match.captured(3).toInt());
    run.ms = match.captured(4).toLongLong();
    run.grown = match.captured(5).toLongLong();
    run.failure = match.captured(6);
    return run;
}

} // namespace

class tst_StillCost : public QObject
{
    Q_OBJECT

private slots:
    void costsWhatItShows_data();
    void costsWhatItShows();
};

void tst_StillCost::costsWhatItShows_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("kind");  // picture, none or refused
    QTest::addColumn<QSize>("size");       // the probe's, the preview's: exactly; empty: any within the bounds
    QTest::addColumn<QString>("failure");  // the probe's reason, when refused
    QTest::addColumn<bool>("timed");       // within the import's answer limit

    const QString refusedPixels = QStringLiteral("its %1 x %2 pixels are more than the program reads");
    const QString damaged = QStringLiteral("its picture is damaged or cut short");
    const struct
    {
        const char *file;
        QString probeFailure; // empty: read
        QSize probed;
        QSize previewed;
        // Read near the bound: through the probe and the preview (the read at
        // the largest canvas) only, as long as its decode takes.
        bool nearTheBound = false;
    } files[] = {
        {"claims_30000_progressive.jpeg", refusedPixels.arg(30000).arg(30000), QSize(), QSize()},
        {"claims_30000_progressive_named.png", refusedPixels.arg(30000).arg(30000), QSize(), QSize()},
        {"claims_16384.bmp", refusedPixels.arg(16384).arg(16384), QSize(), QSize()},
        {"black_16000.png", refusedPixels.arg(16000).arg(16000), QSize(), QSize()},
        {"gif_screen_65535.gif", QStringLiteral("its picture is damaged, or has more pixels than the program reads"),
         QSize(), QSize()},
        // Reduced while it decodes: shown at 7500 x 7500, an eighth of its
        // size at a time, as a larger eighth would cost too much.
        {"claims_30000_baseline.jpg", QString(), QSize(30000, 30000), QSize(7500, 7500)},
        // Read, its size recorded as a film's is, within what a medium's
        // record holds; one pixel wide is too narrow for the preview.
        {"tiff_1x1000000.tif", QString(), QSize(1, ProjectLimits::maxMediaSide), QSize()},
        // A real photo of 48 megapixels imports and shows whole.
        {"photo_48mp.jpg", QString(), QSize(8000, 6000), QSize(8000, 6000)},
        // Progressive 4:4:4 JPEGs of 17000x17000 whose headers libjpeg
        // follows past what a walk of their markers would: a stray byte
        // before the frame, 1100 segments before it.
        {"claims_17000_progressive_stray.jpeg", refusedPixels.arg(17000).arg(17000), QSize(), QSize()},
        {"claims_17000_progressive_comments.jpeg", refusedPixels.arg(17000).arg(17000), QSize(), QSize()},
        // Deep, grey and indexed PNGs, which Qt decodes whole in their own
        // format and converts whole again before it scales or hands over:
        // refused beyond the bound, read within it.
        {"grey16_12000.png", refusedPixels.arg(12000).arg(12000), QSize(), QSize()},
        {"grey16_17000.png", refusedPixels.arg(17000).arg(17000), QSize(), QSize()},
        {"grey8_12000.png", refusedPixels.arg(12000).arg(12000), QSize(), QSize()},
        {"rgba16_8000.png", refusedPixels.arg(8000).arg(8000), QSize(), QSize()},
        {"grey16_6600.png", QString(), QSize(6600, 6600), QSize(6600, 6600), true},
        {"rgba16_4700.png", QString(), QSize(4700, 4700), QSize(4700, 4700), true},
        {"grey8_7000.png", QString(), QSize(7000, 7000), QSize(7000, 7000), true},
        {"interlaced_8192x7000.png", QString(), QSize(8192, 7000), QSize(8192, 7000), true},
        {"palette_7000.png", QString(), QSize(7000, 7000), QSize(7000, 7000), true},
        // An 8-bit BMP of 16384x16384 cut after 9 KB.
        {"claims_16384_8bit.bmp", refusedPixels.arg(16384).arg(16384), QSize(), QSize()},
        // Stills only FFmpeg reads: a DPX whose data are cut, one whose
        // descriptor no decoder knows, a float OpenEXR of 6300x6300 whose
        // picture would take 620 MB, and one of 3000x2000 within the bound.
        {"claims_6000_cut.dpx", damaged, QSize(), QSize()},
        {"unknown_descriptor.dpx", damaged, QSize(), QSize()},
        {"float_6300.exr", refusedPixels.arg(6300).arg(6300), QSize(), QSize()},
        {"float_3000x2000.exr", QString(), QSize(3000, 2000), QSize(3000, 2000), true},
    };
    for (const auto &f : files) {
        const bool refused = !f.probeFailure.isEmpty();
        QTest::addRow("%s: probe", f.file) << "probe" << f.file << QByteArray(refused ? "refused" : "picture")
                                           << f.probed << f.probeFailure << true;
        QTest::addRow("%s: preview", f.file)
            << "preview" << f.file << QByteArray(f.previewed.isEmpty() ? "none" : "picture") << f.previewed
            << QString() << !f.nearTheBound;
        if (f.nearTheBound)
            continue;
        QTest::addRow("%s: thumbnail", f.file) << "thumbnail" << f.file << QByteArray(refused ? "none" : "picture")
                                               << QSize() << QString() << true;
        QTest::addRow("%s: export", f.file) << "export" << f.file << QByteArray(refused ? "none" : "picture")
                                            << QSize() << QString() << true;
    }
}

void tst_StillCost::costsWhatItShows()
{
    QFETCH(QString, road);
    QFETCH(QString, file);
    QFETCH(QByteArray, kind);
    QFETCH(QSize, size);
    QFETCH(QString, failure);
    QFETCH(bool, timed);
    const QString warmUp = FixtureMedia::path(MediaProbe::isGifPath(file) ? QStringLiteral("animated.gif")
                                                                          : QStringLiteral("photo_320x240.jpg"));
    const Run run = runProbe(road, FixtureMedia::path(file), warmUp);
    QVERIFY2(run.finished, run.output.constData());
    QVERIFY2(run.grown >= 0 && run.grown < memoryBound,
             qPrintable(QStringLiteral("memory rose by %1 MB").arg(run.grown >> 20)));
    if (timed)
        QVERIFY2(run.ms < MediaProbe::answerLimit.count(), qPrintable(QStringLiteral("took %1 ms").arg(run.ms)));
    QCOMPARE(run.kind, kind);
    QCOMPARE(run.failure, failure);
    if (!size.isEmpty())
        QCOMPARE(run.size, size);
    // Whatever is shown is within what any canvas shows.
    if (road == QLatin1String("preview"))
        QVERIFY(run.size.width() <= StillPicture::canvasSide && run.size.height() <= StillPicture::canvasSide);
}

QTEST_GUILESS_MAIN(tst_StillCost)
#include "tst_StillCost.moc"
