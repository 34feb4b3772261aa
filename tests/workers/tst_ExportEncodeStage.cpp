// The export's encoding threads: pictures handed over are all encoded, in
// order, before finish() returns; a picture that cannot be converted ends
// the stage as failed and refuses what comes after. A crossfade's planes
// are mixed by their shares, over black where those fall short of 1; planes
// that are the frame are encoded as they are and let go once encoded.

#include "engine/pictures/YuvColour.h"
#include "model/TimelineModel.h"
#include "workers/Encoder.h"
#include "workers/ExportAudioMix.h"
#include "workers/ExportEncodeStage.h"
#include "workers/ExportFrameRate.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavutil/frame.h>
}

class tst_ExportEncodeStage : public QObject
{
    Q_OBJECT

private slots:
    void encodesEveryPictureHandedOver_data();
    void encodesEveryPictureHandedOver();
    void aFailedConversionStopsTheStage();
    void mixesPlanesByTheirShares();
    void soundGoesAheadWithinItsLead_data();
    void soundGoesAheadWithinItsLead();
};

namespace {

// 4:2:0 planes of one colour, as a film's decoded picture hands them over.
VideoFramePtr flatPlanes(int width, int height, int y, int u, int v)
{
    auto frame = std::make_shared<VideoFrame>();
    frame->isYuv = true;
    frame->valid = true;
    frame->opaque = true;
    frame->width = width;
    frame->height = height;
    frame->yStride = width + 16; // rows padded, as a decoder pads them
    frame->uStride = frame->vStride = width / 2 + 16;
    frame->yPlane = QByteArray(qsizetype(frame->yStride) * height, char(y));
    frame->uPlane = QByteArray(qsizetype(frame->uStride) * height / 2, char(u));
    frame->vPlane = QByteArray(qsizetype(frame->vStride) * height / 2, char(v));
    frame->yuvRange = YuvRange::Limited;
    frame->yuvMatrix = YuvColour::untaggedMatrix(height);
    return frame;
}

} // namespace

void tst_ExportEncodeStage::encodesEveryPictureHandedOver_data()
{
    QTest::addColumn<bool>("planes");
    QTest::newRow("RGBA pictures") << false;
    // Decoded planes, padded rows and all, go to the encoder as they are.
    QTest::newRow("planes") << true;
}

void tst_ExportEncodeStage::encodesEveryPictureHandedOver()
{
    QFETCH(bool, planes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stage.mp4"));
    Encoder encoder;
    const ExportFrameRate rate = ExportFrameRate::fromFps(30.0);
    QVERIFY(encoder.open(path.toStdString(), 64, 48, rate, 48000, 1000000));
    std::vector<std::weak_ptr<VideoFrame>> handed;
    {
        ExportEncodeStage stage(encoder, nullptr, rate, 48000, 64, 48, 2); // fewer places than pictures
        for (int i = 0; i < 12; ++i) {
            if (planes) {
                VideoFramePtr picture = flatPlanes(64, 48, 30 + 15 * i, 128, 128);
                handed.push_back(picture);
                QVERIFY(stage.push(std::move(picture), i));
                continue;
            }
            std::vector<std::uint8_t> picture = stage.takeBuffer();
            QCOMPARE(picture.size(), size_t(64 * 48 * 4));
            std::fill(picture.begin(), picture.end(), std::uint8_t(20 * i));
            QVERIFY(stage.push(std::move(picture), i));
        }
        QVERIFY(stage.finish());
        QVERIFY(stage.encodeNs() > 0);
        QVERIFY(stage.convertNs() > 0);
    }
    QVERIFY(encoder.finish());
    // Planes are let go once encoded: a decoder's buffer goes back to it then.
    for (size_t i = 0; i < handed.size(); ++i)
        QVERIFY2(handed[i].expired(), qPrintable(QStringLiteral("picture %1 is still held").arg(i)));

    // Twelve pictures, one per frame time, their brightness rising in order.
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v"),
                 QStringLiteral("-count_frames"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), QStringLiteral("12"));
    QProcess levels;
    levels.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                            QStringLiteral("-vf"), QStringLiteral("scale=1:1,format=gray"),
                                            QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-")});
    QVERIFY(levels.waitForFinished(30000));
    const QByteArray grey = levels.readAllStandardOutput();
    QCOMPARE(grey.size(), 12);
    for (int i = 1; i < grey.size(); ++i)
        QVERIFY2(quint8(grey[i]) > quint8(grey[i - 1]), qPrintable(QString::number(i)));
}

void tst_ExportEncodeStage::aFailedConversionStopsTheStage()
{
    // A sound-only file has no picture to convert into.
    QTemporaryDir dir;
    Encoder encoder;
    const ExportFrameRate rate = ExportFrameRate::fromFps(30.0);
    QVERIFY(encoder.open(dir.filePath(QStringLiteral("sound.mp3")).toStdString(), 16, 16, rate, 48000, 1000000));
    ExportEncodeStage stage(encoder, nullptr, rate, 48000, 16, 16);
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        refused = !stage.push(stage.takeBuffer(), i);
        if (!refused)
            QTest::qWait(5);
    }
    QVERIFY(refused);
    QVERIFY(!stage.finish());
}

void tst_ExportEncodeStage::mixesPlanesByTheirShares()
{
    QTemporaryDir dir;
    Encoder encoder;
    const ExportFrameRate rate = ExportFrameRate::fromFps(30.0);
    QVERIFY(encoder.open(dir.filePath(QStringLiteral("mix.mp4")).toStdString(), 64, 48, rate, 48000, 1000000));
    ff::Frame picture = encoder.newPicture();
    QVERIFY(picture);
    // Two colours that RGB shows (one beyond it is mixed as its clipped
    // colour, as the compositors mix it).
    const VideoFramePtr a = flatPlanes(64, 48, 100, 92, 200), b = flatPlanes(64, 48, 50, 160, 120);
    // A quarter of a, half of b and a quarter of black (luma 16, no colour).
    QVERIFY(encoder.mixPictures({{a, 0.25f}, {b, 0.5f}}, picture.get()));
    const int expected[3] = {54, 135, 142};
    for (int i = 0; i < 3; ++i) {
        const int rows = i ? 24 : 48, columns = i ? 32 : 64;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                QCOMPARE(int(picture->data[i][row * picture->linesize[i] + column]), expected[i]);
    }
    // Whole shares: the mix of the two alone.
    QVERIFY(encoder.mixPictures({{a, 0.5f}, {b, 0.5f}}, picture.get()));
    QCOMPARE(int(picture->data[0][0]), 75);
    QCOMPARE(int(picture->data[1][0]), 126);
    QCOMPARE(int(picture->data[2][0]), 160);
    // Planes of another size are refused, not mixed.
    QVERIFY(!encoder.mixPictures({{a, 0.5f}, {flatPlanes(32, 24, 50, 160, 120), 0.5f}}, picture.get()));
}

QTEST_GUILESS_MAIN(tst_ExportEncodeStage)
#include "tst_ExportEncodeStage.moc"

void tst_ExportEncodeStage::soundGoesAheadWithinItsLead_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("lead");
    QTest::addColumn<bool>("quickEnd");
    QTest::newRow("ahead by the lead") << 40 << 10 << false;
    QTest::newRow("never past the end") << 6 << 10 << false;
    // A run ended early keeps no more sound past its pictures than the lead.
    QTest::newRow("ended early") << 40 << 10 << true;
    QTest::newRow("no lead") << 40 << 0 << false;
}

void tst_ExportEncodeStage::soundGoesAheadWithinItsLead()
{
    QFETCH(int, frames);
    QFETCH(int, lead);
    QFETCH(bool, quickEnd);
    QTemporaryDir dir;
    Encoder encoder;
    const ExportFrameRate rate = ExportFrameRate::fromFps(30.0);
    QVERIFY(encoder.open(dir.filePath(QStringLiteral("ahead.mp4")).toStdString(), 64, 48, rate,
                         ExportAudioMix::sampleRate, 1000000));
    TimelineModel model; // nothing on it: the sound of its frames is silence
    ExportAudioMix audio(model);
    ExportEncodeStage stage(encoder, &audio, rate, ExportAudioMix::sampleRate, 64, 48);
    stage.mixSoundAhead(frames, lead);
    QVERIFY(stage.push(flatPlanes(64, 48, 60, 128, 128), 0));
    // The sound of the frames ahead is made before they come.
    const std::int64_t ahead = std::min(frames, 1 + lead);
    QTRY_COMPARE_WITH_TIMEOUT(stage.framesWithSound(), ahead, 20000);
    if (quickEnd) {
        stage.endQuickly();
        QVERIFY(stage.finishSound());
        QCOMPARE(stage.framesWithSound(), ahead);
        QCOMPARE(audio.samplesMixed(), rate.samplesBefore(ahead, ExportAudioMix::sampleRate));
        return;
    }
    for (int i = 1; i < frames; ++i)
        QVERIFY(stage.push(flatPlanes(64, 48, 60, 128, 128), i));
    QVERIFY(stage.finish());
    // The sound of every frame and of none after the last.
    QCOMPARE(stage.framesWithSound(), std::int64_t(frames));
    QCOMPARE(audio.samplesMixed(), rate.samplesBefore(frames, ExportAudioMix::sampleRate));
}
