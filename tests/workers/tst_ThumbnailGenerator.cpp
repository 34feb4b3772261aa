#include "workers/ThumbnailGenerator.h"

#include "engine/decoding/MediaProbe.h"
#include "model/Clip.h"
#include "model/GeneratedMediaPath.h"
#include "tests/support/AnswerClock.h"
#include "tests/support/FileOpens.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/StalledMedium.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>

using namespace std::chrono_literals;

class ThumbnailGeneratorTest : public QObject
{
    Q_OBJECT

    // Each clip picture's answer as "ready <id>/<generation>" or "failed ...".
    void recordClipAnswers(ThumbnailGenerator &worker, QStringList &answers)
    {
        connect(&worker, &ThumbnailGenerator::clipThumbnailFailed, this,
                [&](int id, int generation) { answers << QStringLiteral("failed %1/%2").arg(id).arg(generation); });
        connect(&worker, &ThumbnailGenerator::clipThumbnailReady, this, [&](int id, const QImage &, int generation) {
            answers << QStringLiteral("ready %1/%2").arg(id).arg(generation);
        });
    }

private slots:
    void colourTileIgnoresUidSuffix()
    {
        const QImage image =
            ThumbnailGenerator::generateThumbnail(GeneratedMediaPath::forColor(QColor(10, 200, 30, 128), "77"), 0);
        QCOMPARE(image.size(), QSize(120, 90));
        QCOMPARE(image.format(), QImage::Format_RGBA8888);
        QCOMPARE(image.pixelColor(60, 45), QColor(10, 200, 30, 128));
        QCOMPARE(image.pixelColor(0, 0), QColor(10, 200, 30, 128));
    }

    void textTileIsBlackWithWhiteText()
    {
        const QImage image = ThumbnailGenerator::generateThumbnail(QStringLiteral("vorlix://text/e30="), 0);
        QCOMPARE(image.size(), QSize(120, 90));
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
        int white = 0;
        for (int y = 30; y < 60; ++y)
            for (int x = 40; x < 80; ++x)
                white += image.pixelColor(x, y).lightness() > 200;
        QVERIFY(white > 10);
    }

    void soundFilesGetThePlaceholder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("wav") << "sawtooth_48k_stereo.wav";
        QTest::newRow("mp3") << "sine_44k_mono.mp3";
    }
    void soundFilesGetThePlaceholder()
    {
        QFETCH(QString, file);
        const QImage image = ThumbnailGenerator::generateThumbnail(FixtureMedia::path(file), 0);
        QCOMPARE(image.size(), QSize(120, 90));
        QCOMPARE(image.pixelColor(2, 5), QColor(40, 40, 40));   // background
        QCOMPARE(image.pixelColor(2, 45), QColor(100, 200, 100)); // level line
        QCOMPARE(image.pixelColor(16, 20), QColor(100, 200, 100)); // long tick
        QCOMPARE(image.pixelColor(4, 20), QColor(40, 40, 40));     // short tick ends at 35
        QCOMPARE(image.pixelColor(4, 40), QColor(100, 200, 100));
    }

    void sizes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::newRow("16:9 video") << "wk_intra_counter_16x9.mp4" << QSize(160, 90);
        QTest::newRow("4:3 video") << "counter_h264_aac.mp4" << QSize(120, 90);
        QTest::newRow("portrait video") << "portrait_180x320.mp4" << QSize(50, 90);
        QTest::newRow("gif") << "animated.gif" << QSize(120, 90);
        QTest::newRow("png 333x187 covers") << "odd_333x187.png" << QSize(160, 90);
        QTest::newRow("png 3x5 covers") << "tiny_3x5.png" << QSize(120, 200);
        QTest::newRow("jpeg") << "photo_320x240.jpg" << QSize(120, 90);
    }
    void sizes()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QCOMPARE(ThumbnailGenerator::generateThumbnail(FixtureMedia::path(file), 0.5).size(), size);
    }

    // The frame shown at the time, decoded forward from the key frame before
    // it: between two frames, the nearer one; past the end, the last one.
    void frameAtTime_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("time");
        QTest::addColumn<int>("frame");
        QTest::newRow("intra, half of 4 s") << "wk_intra_counter_16x9.mp4" << 2.0 << 50;
        QTest::newRow("intra, between frames") << "wk_intra_counter_16x9.mp4" << 1.37 << 34;
        QTest::newRow("intra, start") << "wk_intra_counter_16x9.mp4" << 0.0 << 0;
        QTest::newRow("intra, past the end") << "wk_intra_counter_16x9.mp4" << 30.0 << 99;
        QTest::newRow("intra, file starting at 3 s") << "wk_intra_offset.mkv" << 1.0 << 25;
        QTest::newRow("long GOP, half of 12 s") << "long_gop_h264.mp4" << 6.0 << 180;
        QTest::newRow("long GOP, after second key") << "long_gop_h264.mp4" << 11.0 << 330;
        QTest::newRow("long GOP, past the end") << "long_gop_h264.mp4" << 30.0 << 359;
        QTest::newRow("intra refresh, whole two recovery points on") << "intra_refresh_h264.mp4" << 6.667 << 200;
        QTest::newRow("open GOP, a picture shown before its key frame") << "open_gop_h264.mp4" << 1.934 << 58;
        QTest::newRow("gif, which cannot seek: read from its start") << "animated.gif" << 0.55 << 5;
        // Frames 0 to 59 at 30 fps, then none until frame 60 at 62 s.
        QTest::newRow("paused recording, before the pause ends") << "tm_sparse_screen.mp4" << 61.85 << 59;
        QTest::newRow("paused recording, in its last frame") << "tm_sparse_screen.mp4" << 1.95 << 58;
        QTest::newRow("paused recording, after the pause") << "tm_sparse_screen.mp4" << 62.01 << 60;
        QTest::newRow("times from -0.5 s, start") << "tm_negative_start.mkv" << 0.0 << 0;
        QTest::newRow("times from -0.5 s, first second") << "tm_negative_start.mkv" << 0.3 << 7;
        // The same in H.264, its pictures before zero read without times:
        // with its sound, 21 ms before them; with reordered pictures.
        QTest::newRow("H.264 from -0.5 s, start") << "tm_negative_h264.mkv" << 0.0 << 0;
        QTest::newRow("H.264 from -0.5 s, first second") << "tm_negative_h264.mkv" << 0.31 << 7;
        QTest::newRow("H.264 reordered, from -0.5 s, start") << "tm_negative_h264_reordered.mkv" << 0.0 << 0;
        QTest::newRow("H.264 reordered, from -0.5 s, first second") << "tm_negative_h264_reordered.mkv" << 0.31 << 8;
        QTest::newRow("raw H.264, which carries no times") << "rw_counter.h264" << 2.0 << 60;
        QTest::newRow("animated PNG") << "counter.apng" << 0.55 << 5;
    }
    void frameAtTime()
    {
        QFETCH(QString, file);
        QFETCH(double, time);
        QFETCH(int, frame);
        const QImage image = ThumbnailGenerator::generateThumbnail(FixtureMedia::path(file), time);
        // A GIF's palette may hold transparency, which its pictures keep.
        QCOMPARE(image.format(), file.endsWith(QLatin1String(".gif")) ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        QCOMPARE(FixtureMedia::frameIndexFromRgb(image.convertToFormat(QImage::Format_RGB888)), frame);
    }

    // Flat patches of every depth and chroma layout, full range, or without
    // colour tags (read by the matrix guessed for their size) come out at the
    // levels the file means, as the preview and the export show them.
    void levelsAsMeant_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("8-bit 4:2:0") << "levels_8_420.mkv";
        QTest::newRow("10-bit 4:2:2") << "levels_10_422.mkv";
        QTest::newRow("12-bit 4:4:4") << "levels_12_444.mkv";
        QTest::newRow("full-range MJPEG 4:2:2") << "full_mjpeg_422.avi";
        QTest::newRow("untagged DCI 2K") << "untagged_dci_2k.mp4";
    }
    void levelsAsMeant()
    {
        QFETCH(QString, file);
        const QImage image =
            ThumbnailGenerator::generateThumbnail(FixtureMedia::path(file), 0.0).convertToFormat(QImage::Format_RGB888);
        QVERIFY(!image.isNull());
        const QColor patches[] = {QColor(197, 28, 28), QColor(127, 127, 127), QColor(234, 234, 234),
                                  QColor(28, 90, 197)};
        for (int i = 0; i < 4; ++i) {
            const QColor seen = image.pixelColor(image.width() * (2 * i + 1) / 8, image.height() / 2);
            const QColor &meant = patches[i];
            QVERIFY2(std::abs(seen.red() - meant.red()) <= 1 && std::abs(seen.green() - meant.green()) <= 1
                         && std::abs(seen.blue() - meant.blue()) <= 1,
                     qPrintable(QStringLiteral("patch %1: %2, %3, %4")
                                    .arg(i)
                                    .arg(seen.red())
                                    .arg(seen.green())
                                    .arg(seen.blue())));
        }
    }

    // The window asks for a medium's bin picture at half its probed
    // duration: the frame shown there, however far the key frame before it.
    void binThumbnailShowsHalfTheDuration_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("frame");
        QTest::newRow("H.264, a key frame every 300, 12 s at 30 fps") << "long_gop_h264.mp4" << 180;
        QTest::newRow("H.264 with B-frames, a key frame every second, 3 s at 30 fps") << "streamable.mp4" << 45;
        QTest::newRow("MPEG-2 program stream without an index, 25 fps, probed 11.88 s") << "sk_mpeg2.mpg" << 148;
    }
    void binThumbnailShowsHalfTheDuration()
    {
        QFETCH(QString, file);
        QFETCH(int, frame);
        const QString path = FixtureMedia::path(file);
        const MediaProbe probe = MediaProbe::probe(path);
        QVERIFY(probe.usable);

        ThumbnailGenerator worker;
        QImage picture;
        connect(&worker, &ThumbnailGenerator::binThumbnailReady, this,
                [&](int, const QImage &image, int) { picture = image; });
        worker.requestBinThumbnail(1, path, probe.duration / 2.0);
        QTRY_VERIFY_WITH_TIMEOUT(!picture.isNull(), 30000);
        // Within a frame: the duration may end with the last frame or after it.
        const int shown = FixtureMedia::frameIndexFromRgb(picture);
        QVERIFY2(std::abs(shown - frame) <= 1, qPrintable(QStringLiteral("frame %1").arg(shown)));
    }

    // Phone video stored on its side and anamorphic PAL show, as the file
    // means them, red at the top-left, green at the top-right, blue at the
    // bottom-left: bin and clip pictures alike are upright, 90 high at the
    // shown aspect ratio. `marker`: the middle of the top-left square, in
    // shares of the picture's sides.
    void picturesAreUprightAndShaped_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPointF>("marker");
        QTest::newRow("turned 90 degrees, 180x320 shown") << "rotated_90.mp4" << QSize(50, 90)
                                                          << QPointF(20.0 / 180, 20.0 / 320);
        QTest::newRow("turned 270 degrees, 180x320 shown") << "rotated_270.mp4" << QSize(50, 90)
                                                           << QPointF(20.0 / 180, 20.0 / 320);
        QTest::newRow("720x576 at 64:45, 1024x576 shown") << "anamorphic_pal.mp4" << QSize(160, 90)
                                                          << QPointF(20.0 / 720, 20.0 / 576);
    }
    void picturesAreUprightAndShaped()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QFETCH(QPointF, marker);
        ThumbnailGenerator worker;
        QImage bin, clip;
        connect(&worker, &ThumbnailGenerator::binThumbnailReady, this,
                [&](int, const QImage &image, int) { bin = image; });
        connect(&worker, &ThumbnailGenerator::clipThumbnailReady, this,
                [&](int, const QImage &image, int) { clip = image; });
        worker.requestBinThumbnail(1, FixtureMedia::path(file), 1.0);
        worker.requestClipThumbnail(2, FixtureMedia::path(file), 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(!bin.isNull() && !clip.isNull(), 30000);

        // The colour a point shows, by its strongest channel.
        const auto colourAt = [](const QImage &image, double x, double y) {
            const QColor c = image.pixelColor(int(x * image.width()), int(y * image.height()));
            const int top = std::max({c.red(), c.green(), c.blue()});
            const int bottom = std::min({c.red(), c.green(), c.blue()});
            if (top - bottom < 60)
                return QStringLiteral("grey");
            return top == c.red() ? QStringLiteral("red") : top == c.green() ? QStringLiteral("green")
                                                                             : QStringLiteral("blue");
        };
        for (const QImage &picture : {bin, clip}) {
            QCOMPARE(picture.size(), size);
            QCOMPARE(colourAt(picture, marker.x(), marker.y()), QStringLiteral("red"));
            QCOMPARE(colourAt(picture, 1 - marker.x(), marker.y()), QStringLiteral("green"));
            QCOMPARE(colourAt(picture, marker.x(), 1 - marker.y()), QStringLiteral("blue"));
            QCOMPARE(colourAt(picture, 1 - marker.x(), 1 - marker.y()), QStringLiteral("grey"));
            QCOMPARE(colourAt(picture, 0.5, 0.5), QStringLiteral("grey"));
        }
    }

    // A transparent picture keeps its transparency: clear around the opaque
    // green square in its middle, so the tile behind shows through.
    void transparencyIsKept_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("VP9 with alpha") << "alpha_vp9.webm";
        QTest::newRow("QuickTime Animation") << "alpha_qtrle.mov";
    }
    void transparencyIsKept()
    {
        QFETCH(QString, file);
        ThumbnailGenerator worker;
        QImage bin;
        connect(&worker, &ThumbnailGenerator::binThumbnailReady, this,
                [&](int, const QImage &image, int) { bin = image; });
        worker.requestBinThumbnail(1, FixtureMedia::path(file), 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(!bin.isNull(), 30000);
        QVERIFY(bin.hasAlphaChannel());
        QCOMPARE(bin.pixelColor(bin.width() / 2, bin.height() / 2).alpha(), 255);
        QCOMPARE(bin.pixelColor(2, 2).alpha(), 0);
    }

    void failuresGiveNoPicture_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("noise") << FixtureMedia::path("corrupt.mp4");
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/clip.mp4");
        QTest::newRow("unreadable png") << FixtureMedia::path("corrupt.mp4") + QStringLiteral(".png");
    }
    void failuresGiveNoPicture()
    {
        QFETCH(QString, path);
        QVERIFY(ThumbnailGenerator::generateThumbnail(path, 1.0).isNull());
    }

    // The window asks at the clip's middle, in the direction and at the rate
    // the clip plays; the picture there is the frame shown, between key
    // frames (one a second) of a file with B-frames.
    void clipThumbnails_data()
    {
        QTest::addColumn<double>("sourceIn");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("frame");
        QTest::newRow("forward") << 0.4 << 2.0 << 1.0 << 35;
        QTest::newRow("twice as fast") << 0.4 << 1.0 << 2.0 << 35;
        QTest::newRow("half speed") << 1.0 << 2.0 << 0.5 << 37;
        QTest::newRow("reversed") << 3.0 << 2.0 << -1.0 << 50;
        QTest::newRow("reversed, twice as fast") << 3.6 << 1.0 << -2.0 << 65;
    }
    void clipThumbnails()
    {
        QFETCH(double, sourceIn);
        QFETCH(double, duration);
        QFETCH(double, speed);
        QFETCH(int, frame);
        Clip clip;
        clip.id = 41;
        clip.start = 7.0;
        clip.sourceIn = sourceIn;
        clip.duration = duration;
        clip.speed = speed;

        ThumbnailGenerator worker;
        std::map<int, QImage> clips;
        connect(&worker, &ThumbnailGenerator::clipThumbnailReady, this,
                [&](int id, const QImage &image, int) { clips[id] = image; });
        worker.requestClipThumbnail(clip.id, FixtureMedia::path("sk_h264.mp4"), clipThumbnailTime(clip));
        QTRY_COMPARE_WITH_TIMEOUT(clips.size(), size_t(1), 30000);
        QCOMPARE(FixtureMedia::frameIndexFromRgb(clips.at(41)), frame);
    }

    void signalsCarryIdKindAndGeneration()
    {
        ThumbnailGenerator worker;
        struct Result
        {
            int id, generation;
            bool bin;
            QSize size;
        };
        std::vector<Result> results;
        std::vector<std::pair<int, int>> failures;
        connect(&worker, &ThumbnailGenerator::clipThumbnailFailed, this,
                [&](int id, int generation) { failures.emplace_back(id, generation); });
        connect(&worker, &ThumbnailGenerator::binThumbnailReady, this,
                [&](int id, const QImage &image, int generation) { results.push_back({id, generation, true, image.size()}); });
        connect(&worker, &ThumbnailGenerator::clipThumbnailReady, this,
                [&](int id, const QImage &image, int generation) { results.push_back({id, generation, false, image.size()}); });
        worker.requestBinThumbnail(3, FixtureMedia::path("corrupt.mp4"), 1.0, 4); // no picture, no signal
        worker.requestClipThumbnail(6, FixtureMedia::path("corrupt.mp4"), 1.0, 4); // answered as failed
        worker.requestBinThumbnail(5, FixtureMedia::path("counter_h264_aac.mp4"), 2.0, 4);
        worker.requestClipThumbnail(9, FixtureMedia::path("wk_intra_counter_16x9.mp4"), 1.0, 4);
        QTRY_COMPARE(results.size(), size_t(2));
        QCOMPARE(failures.size(), size_t(1));
        QCOMPARE(failures[0].first, 6);
        QCOMPARE(failures[0].second, 4);
        QCOMPARE(results[0].id, 5);
        QVERIFY(results[0].bin);
        QCOMPARE(results[0].size, QSize(120, 90));
        QCOMPARE(results[1].id, 9);
        QVERIFY(!results[1].bin);
        QCOMPARE(results[1].size, QSize(160, 90));
        QCOMPARE(results[1].generation, 4);
    }

    // Two pictures of a medium that stalls, queued before a good one: the
    // first job waits for the medium once and fails, the second fails without
    // reading it, and the good one is served. Before its time to be tried
    // again comes, a newer project does not read it either; once the time
    // came, the next job reads it again (and fails again while it stalls, or
    // is served once the medium answers).
    void stalledMediumCostsOneJob_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prefixOf");
        QTest::newRow("video") << QStringLiteral("stalled.mp4") << FixtureMedia::path("counter_h264_aac.mp4");
        QTest::newRow("still picture") << QStringLiteral("stalled.png") << FixtureMedia::path("bars_rgb_1080p.png");
    }
    void stalledMediumCostsOneJob()
    {
        QFETCH(QString, name);
        QFETCH(QString, prefixOf);
        AnswerClock clock;
        auto medium = std::make_unique<StalledMedium>(name, prefixOf);
        QVERIFY(medium->isValid());
        const QString path = medium->path();
        ThumbnailGenerator worker(nullptr, 1s);
        QStringList answers;
        recordClipAnswers(worker, answers);

        worker.requestClipThumbnail(1, path, 1.0, 1);
        worker.requestClipThumbnail(2, path, 1.0, 1);
        worker.requestClipThumbnail(3, FixtureMedia::path("wk_intra_counter_16x9.mp4"), 1.0, 1);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 3, 60000);
        QCOMPARE(answers, (QStringList{"failed 1/1", "failed 2/1", "ready 3/1"}));
        QVERIFY(medium->stalled());
        QCOMPARE(medium->opens(), 1); // the second job did not read the medium
        QVERIFY(MediaAnswers::instance().isSilent(path));

        worker.requestClipThumbnail(4, path, 1.0, 2);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 4, 60000);
        QCOMPARE(answers.last(), QStringLiteral("failed 4/2"));
        QCOMPARE(medium->opens(), 1);

        clock.passLongestWait();
        worker.requestClipThumbnail(5, path, 1.0, 2);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 5, 60000);
        QCOMPARE(answers.last(), QStringLiteral("failed 5/2"));
        QCOMPARE(medium->opens(), 2);

        // The medium answers again, at the same path.
        medium.reset();
        const QFileInfo place(path);
        QVERIFY(QDir().mkpath(place.path()));
        const auto removeCopy = qScopeGuard([&] { QDir(place.path()).removeRecursively(); });
        QVERIFY(QFile::copy(prefixOf, path));
        clock.passLongestWait();
        worker.requestClipThumbnail(6, path, 1.0, 2);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 6, 60000);
        QCOMPARE(answers.last(), QStringLiteral("ready 6/2"));
        QVERIFY(!MediaAnswers::instance().isSilent(path));
    }

    // A medium that another reader found silent is not read before its time
    // to be tried again: the job fails at once. Then it is read.
    void mediumFoundSilentElsewhereWaitsItsTime()
    {
        AnswerClock clock;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("share.mp4"));
        QVERIFY(QFile::copy(FixtureMedia::path("wk_intra_counter_16x9.mp4"), path));
        FileOpens opens(path);
        QVERIFY(opens.isValid());
        MediaAnswers::instance().noteSilent(path);
        ThumbnailGenerator worker(nullptr, 1s);
        QStringList answers;
        recordClipAnswers(worker, answers);

        worker.requestClipThumbnail(1, path, 1.0, 1);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 60000);
        QCOMPARE(answers, QStringList{"failed 1/1"});
        QCOMPARE(opens.count(), 0);

        clock.passLongestWait();
        worker.requestClipThumbnail(2, path, 1.0, 1);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 60000);
        QCOMPARE(answers.last(), QStringLiteral("ready 2/1"));
        QVERIFY(opens.count() > 0);
        QVERIFY(!MediaAnswers::instance().isSilent(path)); // it answered
    }

    // A request of a newer project ends the read of an older project's job at
    // once (the answer limit lies far beyond the test): the new picture comes
    // first, far within the shortest limit the old read could otherwise wait
    // out, and the old job is not answered.
    void newerProjectEndsStalledRead()
    {
        const StalledMedium medium(QStringLiteral("stalled.mp4"), FixtureMedia::path("counter_h264_aac.mp4"));
        QVERIFY(medium.isValid());
        ThumbnailGenerator worker(nullptr, std::chrono::hours(1));
        QStringList answers;
        recordClipAnswers(worker, answers);
        worker.requestClipThumbnail(1, medium.path(), 1.0, 1);
        QTRY_VERIFY_WITH_TIMEOUT(medium.stalled(), 30000);
        worker.requestClipThumbnail(2, FixtureMedia::path("wk_intra_counter_16x9.mp4"), 1.0, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), int(ff::Interrupt::defaultAnswerLimit.count() / 2));
        QCOMPARE(answers, QStringList{QStringLiteral("ready 2/2")});
    }
};

QTEST_MAIN(ThumbnailGeneratorTest)
#include "tst_ThumbnailGenerator.moc"
