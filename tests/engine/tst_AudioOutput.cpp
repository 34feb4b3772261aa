// The exact output stream, through SDL's "disk" driver, which writes what the
// device is handed to a file.

#include "AudioTestSupport.h"
#include "engine/sound/AudioDecoder.h"
#include "engine/sound/AudioMixer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace AudioTestSupport;

namespace {

// The stereo samples the device has written to `path` so far, without the
// silence it was handed while paused or when the engine fell behind (an
// underrun on a busy machine delays the sound, it loses none): runs of at
// least `gap` silent frames are left out. The sawtooth is never silent that
// long.
std::vector<std::int16_t> soundWritten(const QString &path)
{
    constexpr size_t gap = 32;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const auto *samples = reinterpret_cast<const std::int16_t *>(bytes.constData());
    const size_t frames = size_t(bytes.size()) / 4;
    std::vector<std::int16_t> sound;
    sound.reserve(frames * 2);
    for (size_t i = 0; i < frames;) {
        size_t end = i; // the end of the silent run starting at i
        while (end < frames && samples[end * 2] == 0 && samples[end * 2 + 1] == 0)
            ++end;
        if (end - i < gap)
            sound.insert(sound.end(), (end - i) * 2, 0);
        if (end < frames)
            sound.insert(sound.end(), {samples[end * 2], samples[end * 2 + 1]});
        i = end + 1;
    }
    return sound;
}

} // namespace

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
    const int frames = 48000;

    TimelineModel m;
    m.media[1] = MediaItem();
    m.media[1].id = 1;
    m.media[1].path = FixtureMedia::path("sawtooth_48k_stereo.wav");
    m.addClips({audioClip(1, 1, 0.0, 12.0, 1.0)});
    int underruns = 0;
    {
        AudioDecoder engine;
        QVERIFY(engine.hasDevice());
        engine.setDecodeBudget(ClipAudioReader::noBudget);
        engine.updateTimeline(&m);
        engine.seek(0.0);
        // Paused, the engine prepares a block ahead before the device plays.
        QTRY_VERIFY_WITH_TIMEOUT(engine.getDebugStats().bufferedFrames >= AudioMixer::blockFrames, 30000);
        engine.play();
        QTRY_VERIFY_WITH_TIMEOUT(soundWritten(raw).size() >= size_t(frames) * 2, 60000);
        engine.pause();
        underruns = engine.getDebugStats().underruns;
    }

    const std::vector<std::int16_t> sound = soundWritten(raw);
    QVERIFY2(sound.size() >= size_t(frames) * 2, qPrintable(QString("only %1 samples").arg(sound.size())));
    const std::vector<float> source = fileSamples(FixtureMedia::path("sawtooth_48k_stereo.wav"), 48000 * 3);
    std::vector<std::int16_t> want(size_t(frames) * 2);
    AudioMixer::toPcm16(source.data() + 48000 * 2, want.data(), frames * 2); // source 1 s on
    const std::vector<std::int16_t> got(sound.begin(), sound.begin() + frames * 2);
    QVERIFY2(got == want, qPrintable(QString("differs (%1 underruns)").arg(underruns)));
}

QTEST_GUILESS_MAIN(TestAudioOutput)
#include "tst_AudioOutput.moc"
