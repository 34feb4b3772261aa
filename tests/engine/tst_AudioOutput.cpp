// The exact output stream, through SDL's "disk" driver, which writes what the
// device is handed to a file.

#include "AudioTestSupport.h"
#include "engine/AudioDecoder.h"
#include "engine/AudioMixer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace AudioTestSupport;
using namespace std::chrono_literals;

class TestAudioOutput : public QObject
{
    Q_OBJECT

private slots:
    void sawtoothReachesTheDeviceBitExact();
};

void TestAudioOutput::sawtoothReachesTheDeviceBitExact()
{
    QTemporaryDir dir;
    const QString raw = dir.filePath("out.raw");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", raw.toUtf8());

    TimelineModel m;
    m.media[1] = MediaItem();
    m.media[1].id = 1;
    m.media[1].path = FixtureMedia::path("sawtooth_48k_stereo.wav");
    m.addClips({audioClip(1, 1, 0.0, 12.0, 1.0)});
    {
        AudioDecoder engine;
        QVERIFY(engine.hasDevice());
        engine.updateTimeline(&m);
        engine.seek(0.0);
        std::this_thread::sleep_for(100ms);
        engine.play();
        std::this_thread::sleep_for(1500ms);
        engine.pause();
    }

    QFile file(raw);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto *samples = reinterpret_cast<const std::int16_t *>(bytes.constData());
    const qsizetype count = bytes.size() / 2;
    qsizetype first = 0;
    while (first < count && samples[first] == 0) // the paused device wrote silence first
        ++first;
    const int frames = 48000;
    QVERIFY2(count - first >= frames * 2, qPrintable(QString("only %1 samples").arg(count - first)));

    const std::vector<float> source = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), 48000 * 3);
    std::vector<std::int16_t> want(size_t(frames) * 2);
    AudioMixer::toPcm16(source.data() + 48000 * 2, want.data(), frames * 2); // source 1 s on
    const std::vector<std::int16_t> got(samples + first, samples + first + frames * 2);
    QCOMPARE(got, want);
}

QTEST_GUILESS_MAIN(TestAudioOutput)
#include "tst_AudioOutput.moc"
