/*
 * Records from an SDL capture device into a WAV file whose header is written twice: with zero
 * sizes at the start, and with the real ones in `stop`. In between, `captureCallback` passes each
 * block to `append`, which counts the bytes written. `recording` and `voiceoverBytes` are atomic
 * because both threads use them.
 */
#include "app/VoiceoverRecorder.h"

#include "engine/sound/SdlAudio.h"

#include <QFile>
#include <QtEndian>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

VoiceoverRecorder::VoiceoverRecorder(QObject *parent)
    : QObject(parent)
{
}

VoiceoverRecorder::~VoiceoverRecorder()
{
    stop();
}

QByteArray VoiceoverRecorder::wavHeader(std::uint32_t dataBytes, bool finished)
{
    QByteArray header(headerSize, Qt::Uninitialized);
    char *h = header.data();
    auto put32 = [h](int offset, std::uint32_t value) { qToLittleEndian<quint32>(value, h + offset); };
    auto put16 = [h](int offset, std::uint16_t value) { qToLittleEndian<quint16>(value, h + offset); };
    memcpy(h, "RIFF", 4);
    if (!finished)
        dataBytes = 0;
    // Counts everything after the first 8 bytes, so 36 header bytes plus the samples: one second
    // of 192000 bytes gives 192036.
    put32(4, finished ? dataBytes + 36 : 0);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, channels);
    put32(24, sampleRate);
    put32(28, bytesPerSecond);
    put16(32, channels * 2);
    put16(34, 16);
    memcpy(h + 36, "data", 4);
    put32(40, dataBytes);
    return header;
}

VoiceoverRecorder::StartResult VoiceoverRecorder::start(const QString &filePath, const QString &deviceName)
{
    // Finishes a take still running before its path, file and counters are replaced.
    stop();
    path = filePath;
    auto file = std::make_unique<QFile>(filePath);
    // Unbuffered: a write's result is what reached the file.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || file->write(wavHeader(0, false)) != headerSize)
        return StartResult::FileFailed;
    // The counters and the file must be ready before the device opens, since its callback uses
    // them.
    voiceoverBytes = 0;
    limitSignalled = false;
    voiceoverFile = std::move(file);

    const bool audioStarted = startSdlAudio();
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = channels;
    wanted.samples = 4096;
    wanted.callback = &VoiceoverRecorder::captureCallback;
    wanted.userdata = this;
    const QByteArray name = deviceName.toUtf8();
    // The final 0 allows no format changes, so SDL converts to exactly what the header declares.
    // An empty name selects the default device.
    captureDevice = SDL_OpenAudioDevice(name.isEmpty() ? nullptr : name.constData(), 1, &wanted, nullptr, 0);
    if (captureDevice == 0) {
        voiceoverFile.reset();
        if (audioStarted)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return StartResult::DeviceFailed;
    }
    // Set before unpausing, or `append` would drop the first blocks.
    recording = true;
    SDL_PauseAudioDevice(captureDevice, 0);
    return StartResult::Started;
}

std::uint32_t VoiceoverRecorder::stop()
{
    // The exchange lets one call finish a take; a repeated call, or the destructor's after a stop,
    // returns 0.
    if (!recording.exchange(false))
        return 0;
    // Closing waits for a callback in progress: no write follows.
    SDL_PauseAudioDevice(captureDevice, 1);
    SDL_CloseAudioDevice(captureDevice);
    captureDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // Read after the device is closed, when the count can no longer grow.
    const std::uint32_t bytes = voiceoverBytes.load();
    if (voiceoverFile && voiceoverFile->isOpen()) {
        // Overwrites the 44 header bytes in place; the samples behind them stay as they are.
        voiceoverFile->seek(0);
        voiceoverFile->write(wavHeader(bytes));
        voiceoverFile->close();
    }
    voiceoverFile.reset();
    return bytes;
}

void VoiceoverRecorder::captureCallback(void *userData, std::uint8_t *bytes, int length)
{
    static_cast<VoiceoverRecorder *>(userData)->append(bytes, length);
}

void VoiceoverRecorder::append(const std::uint8_t *bytes, int length)
{
    if (!recording.load() || !voiceoverFile || !voiceoverFile->isOpen() || length <= 0)
        return;
    // Only the capture thread changes the count during a take, so a separate load and store lose
    // nothing.
    const std::uint32_t written = voiceoverBytes.load();
    const std::uint32_t room = byteLimit > written ? byteLimit - written : 0;
    // Rounded down to whole frames of 4 bytes: with room for 10 bytes, 8 are written.
    const qint64 wanted = std::min<qint64>(length, room) / 4 * 4;
    if (wanted > 0) {
        const qint64 done = voiceoverFile->write(reinterpret_cast<const char *>(bytes), wanted);
        if (done > 0)
            voiceoverBytes = written + std::uint32_t(done);
    }
    // Signalled once per take; later blocks are cut to nothing until `stop` is called.
    if (wanted < length && !limitSignalled) {
        limitSignalled = true;
        emit limitReached();
    }
}
