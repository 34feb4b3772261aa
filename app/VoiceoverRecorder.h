#pragma once

// One voice-over take: a capture device of SDL writing signed 16-bit stereo
// at 48 kHz into a WAV file as it arrives. The device's callback runs on
// SDL's capture thread and only appends to the file; everything else runs on
// the GUI thread. Closing the device waits for a callback in progress, so the
// file is finished only after the last write.
//
// A take stops writing before the WAV format's 4 GiB limit and then asks to
// be stopped (`limitReached`, queued to the GUI thread).

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class QFile;

class VoiceoverRecorder : public QObject
{
    Q_OBJECT

public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;
    static constexpr int bytesPerSecond = sampleRate * channels * 2;
    static constexpr int headerSize = 44;
    // The most sample bytes a WAV file can describe, in whole sample frames.
    static constexpr std::uint32_t maxDataBytes = (0xFFFFFFFFu - 36u) / 4u * 4u;

    enum class StartResult { Started, FileFailed, DeviceFailed };

    explicit VoiceoverRecorder(QObject *parent = nullptr);
    ~VoiceoverRecorder() override;

    // Creates the file (truncating one of that name), writes a header with
    // both sizes 0 and opens the named capture device. On a device failure
    // the 44-byte file stays on disk.
    StartResult start(const QString &path, const QString &deviceName);
    // Stops the device and finishes the header; the sample bytes written.
    // Nothing happens when no take runs.
    std::uint32_t stop();

    bool isRecording() const { return recording.load(); }
    const QString &voiceoverPath() const { return path; }
    std::uint32_t bytesWritten() const { return voiceoverBytes.load(); }

    // The 44-byte header of a finished file of `dataBytes` sample bytes; an
    // unfinished one has both sizes 0.
    static QByteArray wavHeader(std::uint32_t dataBytes, bool finished = true);

    // The limit of sample bytes of a take; tests lower it.
    std::uint32_t byteLimit = maxDataBytes;

signals:
    void limitReached();

private:
    static void captureCallback(void *userData, std::uint8_t *bytes, int length);
    void append(const std::uint8_t *bytes, int length);

    std::atomic<bool> recording{false};
    std::uint32_t captureDevice = 0;
    std::unique_ptr<QFile> voiceoverFile;
    std::atomic<std::uint32_t> voiceoverBytes{0};
    bool limitSignalled = false; // capture thread only
    QString path;
};
