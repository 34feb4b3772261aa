#pragma once

// The one wrapper over FFmpeg handles: owning pointers with the right free
// function, and opening a medium with the probe options every reader uses.
// Only forward declarations here; FFmpeg headers stay in .cpp files.

#include <QString>

#include <memory>

struct AVBufferRef;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace ff {

struct FormatCloser { void operator()(AVFormatContext *p) const; };
struct CodecFreer { void operator()(AVCodecContext *p) const; };
struct FrameFreer { void operator()(AVFrame *p) const; };
struct PacketFreer { void operator()(AVPacket *p) const; };
struct BufferUnref { void operator()(AVBufferRef *p) const; };
struct SwsFreer { void operator()(SwsContext *p) const; };
struct SwrFreer { void operator()(SwrContext *p) const; };

using FormatContext = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using BufferRef = std::unique_ptr<AVBufferRef, BufferUnref>;
using Sws = std::unique_ptr<SwsContext, SwsFreer>;
using Swr = std::unique_ptr<SwrContext, SwrFreer>;

Frame makeFrame();
Packet makePacket();

// Opens `path` with "probesize" and "analyzeduration" at 100000000, drops
// subtitle and attachment streams and reads the stream information.
// Null when any step fails.
FormatContext openInput(const QString &path);

// The container's start time in seconds (0 when unset): source time 0 of
// every stream is the file's start.
double startTime(const AVFormatContext *format);

// Index of the first video stream that is not cover art; -1 when none.
int findVideoStream(const AVFormatContext *format);

// Puts the demuxer of an MPEG transport or program stream back at the first
// byte of the file, where a fresh open starts reading. These containers have
// no index: a seek by time searches the decoding times of any packet and can
// land after the first key frame (a start time later than that key frame's
// decoding time), so the decoder drops everything up to the next one. False,
// with nothing done, for other containers, whose time seeks reach their
// start, and when the seek fails.
bool rewindToStart(AVFormatContext *format);

} // namespace ff
