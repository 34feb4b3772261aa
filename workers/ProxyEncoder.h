#pragma once

// The writing side of a proxy: scales decoded frames to the proxy size and
// encodes them with the build's H.264 encoder (fastest preset, tuned for fast
// decoding, constant quality up to 5 Mbit/s, every frame a key frame, 8-bit
// 4:2:0 without alpha) into a QuickTime file. The proxy stream is shown as
// its source's: it carries the source's turn and mirror as its display
// matrix and the source's pixel shape as its sample aspect ratio; its
// pictures are stored as the source's are, at limited range in the matrix
// the engine reads the source in (YuvColour, tagged so whether or not the
// source is), but HLG and PQ ones, which it stores as SDR BT.709
// (engine/pictures/HdrToSdr) and tags so. Frames keep the times they are
// given, in the source stream's time base. Every step's failure (open,
// encode, write, trailer, close) is remembered; the caller removes the file
// of a failed proxy.

#include "engine/pictures/VideoFrame.h"
#include "engine/ffmpeg/FfmpegHandles.h"

#include <QString>

#include <cstdint>
#include <memory>

struct AVStream;
class HdrToSdr;

class ProxyEncoder
{
public:
    ProxyEncoder();
    ~ProxyEncoder();
    ProxyEncoder(const ProxyEncoder &) = delete;
    ProxyEncoder &operator=(const ProxyEncoder &) = delete;

    // Opens `path` for a proxy of `width` x `height` of the `source` stream
    // of `sourceFormat`, decoded by `decoder`, and writes the header; the
    // proxy's matrix is the one its `first` picture is read in. The decoder
    // outlives the writes.
    bool open(const QString &path, int width, int height, AVFormatContext *sourceFormat, AVStream *source,
              const AVCodecContext *decoder, const AVFrame &first);
    // Encodes one decoded frame at `pts` (source stream time base).
    bool write(const AVFrame *frame, std::int64_t pts);
    // Drains the encoder, writes the trailer and closes the file.
    bool finish();

    int framesWritten() const { return frames; }
    // The encoded pictures' bytes written so far (the container's own aside).
    std::int64_t bytesWritten() const { return bytes; }

private:
    bool writePackets();
    bool scale(const AVFrame *frame);

    ff::OutputContext output;
    ff::CodecContext encoder;
    ff::Sws scaler;
    const AVCodecContext *decoder = nullptr;
    std::unique_ptr<HdrToSdr> toSdr; // for HLG and PQ sources
    ff::Frame picture;
    ff::Packet packet;
    AVStream *stream = nullptr;
    int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
    YuvMatrix matrix = YuvMatrix::Bt601; // of the proxy's pictures, as tagged
    std::int64_t frameDuration = 1; // one frame at the nominal rate, encoder time base
    int frames = 0;
    std::int64_t bytes = 0;
    bool failed = false;
};
