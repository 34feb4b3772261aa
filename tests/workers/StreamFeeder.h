#pragma once

// An endless media stream through a named pipe, for catching a worker while
// it is busy: a thread writes a header once and then one chunk after another
// until it is stopped, the reader goes away or a time limit passes.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

class StreamFeeder
{
public:
    // 48 kHz 16-bit stereo WAV whose length is unknown.
    static StreamFeeder *wav(const QString &path);
    // 320x240 4:2:0 raw video at 25 fps (YUV4MPEG2).
    static StreamFeeder *y4m(const QString &path);

    ~StreamFeeder();
    StreamFeeder(const StreamFeeder &) = delete;
    StreamFeeder &operator=(const StreamFeeder &) = delete;

    bool isValid() const { return valid; }
    qint64 bytesWritten() const { return written.load(); }
    void stop();

    static constexpr int limitSeconds = 20;

private:
    StreamFeeder(const QString &path, QByteArray header, QByteArray chunk);
    void run();

    QString path;
    QByteArray header;
    QByteArray chunk;
    bool valid = false;
    std::atomic<bool> stopping{false};
    std::atomic<qint64> written{0};
    std::thread thread;
};
