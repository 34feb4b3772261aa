#pragma once

// The writing side of a proxy: scales decoded frames to the proxy size and
// encodes them with the build's H.264 encoder (fastest preset, tuned for fast
// decoding, 5 Mbit/s, every frame a key frame) into a QuickTime file. Frames
// keep the times they are given, in the source stream's time base. Every
// step's failure (open, encode, write, trailer, close) is remembered; the
// caller removes the file of a failed proxy.

#include "engine/FfmpegHandles.h"

#include <QString>

#include <cstdint>

struct AVStream;

class ProxyEncoder
{
public:
    ProxyEncoder();
    ~ProxyEncoder();
    ProxyEncoder(const ProxyEncoder &) = delete;
    ProxyEncoder &operator=(const ProxyEncoder &) = delete;

    // Opens `path` for a proxy of `width` x `height` of the decoded `source`
    // stream and writes the header.
    bool open(const QString &path, int width, int height, const AVStream *source, const AVCodecContext *decoder);
    // Encodes one decoded frame at `pts` (source stream time base).
    bool write(const AVFrame *frame, std::int64_t pts);
    // Drains the encoder, writes the trailer and closes the file.
    bool finish();

    int framesWritten() const { return frames; }

private:
    bool writePackets();
    bool scale(const AVFrame *frame);

    ff::OutputContext output;
    ff::CodecContext encoder;
    ff::Sws scaler;
    ff::Frame picture;
    ff::Packet packet;
    AVStream *stream = nullptr;
    int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
    std::int64_t frameDuration = 1; // one frame at the nominal rate, encoder time base
    int frames = 0;
    bool failed = false;
};
