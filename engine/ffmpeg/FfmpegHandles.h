#pragma once

// The one wrapper over FFmpeg handles: owning pointers with the right free
// function, and opening a medium with the probe options every reader uses.
// Only forward declarations here; FFmpeg headers stay in .cpp files.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct AVBufferRef;
struct AVCodec;
struct AVCodecContext;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct AVTXContext;
struct SwsContext;
struct SwrContext;

class QIODevice;

namespace ff {

class Interrupt;

struct FormatCloser { void operator()(AVFormatContext *p) const; };
struct CodecFreer { void operator()(AVCodecContext *p) const; };
struct FrameFreer { void operator()(AVFrame *p) const; };
struct PacketFreer { void operator()(AVPacket *p) const; };
struct BufferUnref { void operator()(AVBufferRef *p) const; };
struct SwsFreer { void operator()(SwsContext *p) const; };
struct SwrFreer { void operator()(SwrContext *p) const; };
struct TxFreer { void operator()(AVTXContext *p) const; };
struct FilterGraphFreer { void operator()(AVFilterGraph *p) const; };
struct AvFree { void operator()(void *p) const; };
// Closes the file of an output context (when it has one) and frees it.
struct OutputCloser { void operator()(AVFormatContext *p) const; };

using FormatContext = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using BufferRef = std::unique_ptr<AVBufferRef, BufferUnref>;
using Sws = std::unique_ptr<SwsContext, SwsFreer>;
using Swr = std::unique_ptr<SwrContext, SwrFreer>;
using Tx = std::unique_ptr<AVTXContext, TxFreer>;
using FilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphFreer>;
using OutputContext = std::unique_ptr<AVFormatContext, OutputCloser>;
// An av_malloc'd array, aligned for FFmpeg's SIMD code.
template<typename T>
using AlignedArray = std::unique_ptr<T[], AvFree>;

Frame makeFrame();
// A frame holding a picture of its own in `format` (an AVPixelFormat), each
// line aligned to `align` bytes (0: FFmpeg's choice); null when it cannot.
Frame makePicture(int format, int width, int height, int align = 0);
Packet makePacket();
// Zero-filled; null when the allocation fails.
AlignedArray<float> makeFloats(std::size_t count);

// Closes the output file of `format` (when it has one and it is open) and
// returns the result: a failed flush of the last buffered bytes shows here.
int closeOutputFile(AVFormatContext *format);

// Which streams `openInput` keeps: the others are discarded before probing.
enum class StreamKind { Any, Video, Audio };

// Opens `path` with "probesize" and "analyzeduration" at 100000000, drops
// subtitle and attachment streams (and, for `only` other than Any, every
// stream of another kind) and reads the stream information, but for a
// picture file (`isPictureFormat`), whose picture is not
// decoded: its stream tells its codec only, and `StillPicture` reads it.
// Null when any step fails.
// Every wait of the open and of later reads ends when `interrupt` is
// cancelled, when the program quits, or when the medium does not answer
// within the interrupt's limit (`stalled()` then tells so); `interrupt` must
// outlive the context. Without one, the context's own default applies. The
// whole open is bounded too: a medium that answers every read but never gets
// to its streams (endless bytes, a trickle) is refused as not answering after
// the interrupt's whole limit or 512 MB read.
// Local files are read through `InputFile`, so that opening a pipe never
// waits for a writer.
// The video stream the decoders show is marked when its first frames come
// without times (countsUntimedFrames), its start then where its first frame
// lies: for Matroska that counts them, reading the first packets and then
// opening the file again.
FormatContext openInput(const QString &path, StreamKind only = StreamKind::Any, Interrupt *interrupt = nullptr);
// Whether the first frames of `stream`, of a context openInput opened, come
// without times and are timed by counting them at the stream's frame rate
// from its start: every frame of a raw elementary stream (H.264, HEVC), which
// carries no times; the blocks before zero of Matroska, which FFmpeg 5.1
// reads without theirs (it guesses none for H.264 and HEVC).
bool countsUntimedFrames(const AVStream *stream);
// The time of the frame `frames` frames after the start of `stream` (its
// start time, else 0), at its frame rate, in its time base.
std::int64_t countedFrameTime(const AVStream *stream, std::int64_t frames);
// The interval those frames are counted at, num / den seconds (0 / 1 when the
// stream tells no frame rate).
void countingInterval(const AVStream *stream, int &num, int &den);
// The same of a device already open (a still's file, or its bytes read
// whole from a pipe), read from its start; it must outlive the context, and
// no file is opened. Null when FFmpeg does not take it for media. Later reads
// end when `interrupt` (when given) is cancelled.
FormatContext openDevice(QIODevice &device, StreamKind only = StreamKind::Any, Interrupt *interrupt = nullptr);

// Where the file's contents start, in seconds (0 when unset): source time 0
// of every stream is the file's start. That is the container's start time,
// but for the sound of MPEG audio layers I and II in MPEG program and
// transport streams, which these containers stamp from the encoder's priming
// (the codec's filter bank delay, which they cannot mark to be left out): its
// contents start that much later.
double startTime(const AVFormatContext *format);
// The same in AV_TIME_BASE units.
std::int64_t startStamp(const AVFormatContext *format);

// Whether the demuxer FFmpeg chose for an opened file reads pictures:
// one whose probe checks a picture format's signature, or the one that
// took the file for a picture by its name (whose content the still's
// reader then confirms). GIFs are not stills here: they play as films.
bool isPictureFormat(const AVFormatContext *format);
bool isNamedPicture(const AVFormatContext *format);

// Index of the first video stream that is not cover art; -1 when none.
int findVideoStream(const AVFormatContext *format);
// Index of the first audio stream; -1 when none.
int findAudioStream(const AVFormatContext *format);
// Makes the demuxer skip every stream but `streamIndex`. After probing, so
// that the file's start time still counts every stream.
void readOnlyStream(AVFormatContext *format, int streamIndex);

// The decoder that shows `stream` as the file means it: for VP8 and VP9
// streams that carry transparency, libvpx's, which decodes the alpha that
// FFmpeg's own decoders drop (sendPacket falls back to FFmpeg's own where
// the alpha data is damaged). Null when FFmpeg has none.
const AVCodec *findDecoder(const AVStream *stream);

// A decoder for `stream` (findDecoder's), with its packet time base set; `configure` may set
// more (threads, frame skipping) before it is opened. Null on failure.
CodecContext openDecoder(const AVStream *stream, const std::function<void(AVCodecContext *)> &configure = {});

// avcodec_receive_frame, passing over the pictures the codec could not decode
// (a damaged packet, which frame threads report as a frame of its own): the
// frames behind one, at the end of a file cut short its last ones, still come.
int receiveFrame(AVCodecContext *codec, AVFrame *frame);

// Sends a packet of `format` (null: the end of the stream) to `decoder`, as
// avcodec_send_packet does; every video decoder sends its packets here. When
// the decoder is libvpx reading a stream's alpha (findDecoder's) and refuses
// the packet, the alpha data is taken as damaged: `decoder` is replaced by
// FFmpeg's own decoder of the stream, set up as the first was, which gives
// the colour picture alone (opaque), and the packet goes to it (where
// libvpx took the packets since the last key frame, the pictures show again
// from the next one). The log says so once for each file.
int sendPacket(CodecContext &decoder, const AVPacket *packet, const AVFormatContext *format);

// A resampler from the decoder's layout, format and rate to packed float with
// the default layout of `channels` at `rate`. Null on failure.
Swr makeFloatResampler(const AVCodecContext *decoder, int channels, int rate);
// The same from the layout, format and rate of a decoded `frame`.
Swr makeFloatResampler(const AVFrame *frame, int channels, int rate);
// Whether `resampler` was made for sound such as `frame`'s: its sample
// format, rate and channel layout. A stream may change any of them midway
// (recordings joined, a broadcast's programme changing); a frame it does not
// take needs a resampler of its own.
bool takesFrame(SwrContext *resampler, const AVFrame *frame);

// Puts the demuxer back where a fresh open reads from: the first packet of
// the file, so everything after it decodes exactly as when read from there.
// A seek to the start time is not enough: transport and program streams are
// searched by time stamp and land on the last packet stamped at or before it,
// which may follow the first key frame; MP4 lands after packets stamped
// before 0 (an audio encoder's priming). False when the demuxer refuses.
bool seekToStart(AVFormatContext *format, int streamIndex);
// Whether seekToStart reaches the first packets of the file: not so where a
// stream's times begin before zero and its index later, as in Matroska (its
// index holds no time before zero, and after a seek its demuxer times no
// packet before zero). After a seek, which reads the index of some formats.
bool startReachable(AVFormatContext *format);
// Puts `format`, opened from `path` as openInput opens it (`only`,
// `interrupt`), back at its first packet: seekToStart, or where that does
// not reach it, the file opened again in its place, each of its streams
// read or discarded as before. False when neither works.
bool rewind(FormatContext &format, const QString &path, StreamKind only, Interrupt *interrupt, int streamIndex);

} // namespace ff
