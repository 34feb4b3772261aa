#pragma once

// A whole stream through its decoder, for tests and benchmarks that look at
// every frame of a file: each packet of the stream is sent, each frame the
// decoder gives back handed over, and the decoder drained at the end.

#include "engine/ffmpeg/FfmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <functional>

namespace FixtureMedia {

// onFrame sees each decoded frame before it is unreferenced; onPacket, if
// given, each packet of the stream before it is sent.
inline void decodeEach(AVFormatContext *format, AVCodecContext *codec, int stream,
                       const std::function<void(AVFrame *)> &onFrame,
                       const std::function<void(const AVPacket *)> &onPacket = {})
{
    const ff::Packet packet = ff::makePacket();
    const ff::Frame frame = ff::makeFrame();
    const auto receive = [&] {
        while (avcodec_receive_frame(codec, frame.get()) >= 0) {
            onFrame(frame.get());
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            if (onPacket)
                onPacket(packet.get());
            if (avcodec_send_packet(codec, packet.get()) >= 0)
                receive();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(codec, nullptr);
    receive();
}

} // namespace FixtureMedia
