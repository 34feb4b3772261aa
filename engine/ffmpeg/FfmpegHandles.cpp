#include "engine/ffmpeg/FfmpegHandles.h"

#include "engine/files/FfmpegInterrupt.h"
#include "engine/ffmpeg/FfmpegScaling.h"
#include "engine/files/InputFile.h"
#include "engine/system/LogLine.h"
#include "engine/files/MediaAnswers.h"

#include <QIODevice>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ff {

namespace {

// What a medium opened through the program's own file access keeps beside
// its context: the file, and the interrupt when the caller gave none.
// The bound on a whole open: a medium that keeps answering but never gets
// to its first picture or sound (endless bytes, a trickle) is refused as one
// that does not answer, once the open has taken this long or read this much.
struct OpenBudget
{
    Interrupt *interrupt = nullptr;
    std::chrono::steady_clock::time_point deadline;
    std::int64_t bytesLeft = 0;
    std::atomic<bool> open{true}; // the open is under way

    // Spent: the medium is marked as not answering.
    bool spent()
    {
        if (!open.load() || (std::chrono::steady_clock::now() < deadline && bytesLeft > 0))
            return false;
        interrupt->markStalled();
        return true;
    }
};

struct CustomInput
{
    std::unique_ptr<Interrupt> own;
    std::unique_ptr<InputFile> file;
    OpenBudget budget;
    // A device already open, for `openDevice` (no file then).
    QIODevice *device = nullptr;
};

constexpr int inputBufferSize = 32768;

// A whole open may read this much.
constexpr std::int64_t openBytes = std::int64_t(512) << 20;

void startBudget(OpenBudget &budget, Interrupt *interrupt)
{
    budget.interrupt = interrupt;
    budget.deadline = std::chrono::steady_clock::now() + interrupt->wholeLimit();
    budget.bytesLeft = openBytes;
}

int readInput(void *opaque, std::uint8_t *buffer, int size)
{
    auto *input = static_cast<CustomInput *>(opaque);
    if (input->budget.spent())
        return AVERROR_EXIT;
    const int got = input->file->read(buffer, size);
    if (got > 0 && input->budget.open.load())
        input->budget.bytesLeft -= got;
    return got;
}

std::int64_t seekInput(void *opaque, std::int64_t offset, int whence)
{
    return static_cast<CustomInput *>(opaque)->file->seek(offset, whence);
}

int readDevice(void *opaque, std::uint8_t *buffer, int size)
{
    QIODevice *device = static_cast<CustomInput *>(opaque)->device;
    const qint64 got = device->read(reinterpret_cast<char *>(buffer), size);
    return got > 0 ? int(got) : got == 0 ? AVERROR_EOF : AVERROR(EIO);
}

std::int64_t seekDevice(void *opaque, std::int64_t offset, int whence)
{
    QIODevice *device = static_cast<CustomInput *>(opaque)->device;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return device->size();
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += device->pos();
        break;
    case SEEK_END:
        offset += device->size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    return offset >= 0 && device->seek(offset) ? offset : AVERROR(EINVAL);
}

int interrupted(void *opaque)
{
    return static_cast<const Interrupt *>(opaque)->stopped() ? 1 : 0;
}

// While a medium opens: its interrupt, or its open's budget spent.
int openInterrupted(void *opaque)
{
    auto *budget = static_cast<OpenBudget *>(opaque);
    return (budget->interrupt->stopped() || budget->spent()) ? 1 : 0;
}

void freeCustomInput(AVIOContext *pb)
{
    if (!pb)
        return;
    delete static_cast<CustomInput *>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
}

// "scheme:..." names a protocol of FFmpeg's own; anything else is a file.
bool isProtocolUrl(const QString &path)
{
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    if (colon < 2)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = path[i];
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    }
    return true;
}

} // namespace

void FormatCloser::operator()(AVFormatContext *p) const
{
    AVIOContext *custom = (p && (p->flags & AVFMT_FLAG_CUSTOM_IO)) ? p->pb : nullptr;
    avformat_close_input(&p);
    freeCustomInput(custom);
}
void CodecFreer::operator()(AVCodecContext *p) const { avcodec_free_context(&p); }
void FrameFreer::operator()(AVFrame *p) const { av_frame_free(&p); }
void PacketFreer::operator()(AVPacket *p) const { av_packet_free(&p); }
void BufferUnref::operator()(AVBufferRef *p) const { av_buffer_unref(&p); }
void SwsFreer::operator()(SwsContext *p) const { sws_freeContext(p); }
void SwrFreer::operator()(SwrContext *p) const { swr_free(&p); }
void TxFreer::operator()(AVTXContext *p) const { av_tx_uninit(&p); }
void FilterGraphFreer::operator()(AVFilterGraph *p) const { avfilter_graph_free(&p); }
void AvFree::operator()(void *p) const { av_free(p); }
void OutputCloser::operator()(AVFormatContext *p) const
{
    closeOutputFile(p);
    avformat_free_context(p);
}

int closeOutputFile(AVFormatContext *format)
{
    if (!format || !format->pb || (format->oformat && (format->oformat->flags & AVFMT_NOFILE)))
        return 0;
    return avio_closep(&format->pb);
}

Frame makeFrame() { return Frame(av_frame_alloc()); }

Frame makePicture(int format, int width, int height, int align)
{
    Frame frame = makeFrame();
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), align) < 0)
        return nullptr;
    return frame;
}

namespace {

// The format of a JPEG format's samples without its range (yuvj420p's is
// yuv420p); any other format as it is.
int withoutJpegRange(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return format;
    }
}

bool isYuv(int format)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    constexpr auto notYuv = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_HWACCEL;
    return desc && !(desc->flags & notYuv) && desc->nb_components >= 3;
}

} // namespace

Sws makeScaler(int srcWidth, int srcHeight, int srcFormat, int dstWidth, int dstHeight, int dstFormat, int flags,
               int threads)
{
    // From YUV to YUV the samples keep their range, which the frame tells
    // whoever turns them into colour (YuvColour): a JPEG format's samples are
    // not squeezed into limited range on the way.
    if (isYuv(dstFormat))
        srcFormat = withoutJpegRange(srcFormat);
    Sws scaler(sws_alloc_context());
    if (!scaler)
        return nullptr;
    SwsContext *c = scaler.get();
    if (av_opt_set_int(c, "srcw", srcWidth, 0) < 0 || av_opt_set_int(c, "srch", srcHeight, 0) < 0
        || av_opt_set_int(c, "src_format", srcFormat, 0) < 0 || av_opt_set_int(c, "dstw", dstWidth, 0) < 0
        || av_opt_set_int(c, "dsth", dstHeight, 0) < 0 || av_opt_set_int(c, "dst_format", dstFormat, 0) < 0
        || av_opt_set_int(c, "sws_flags", flags, 0) < 0 || av_opt_set_int(c, "threads", threads, 0) < 0
        || sws_init_context(c, nullptr, nullptr) < 0)
        return nullptr;
    return scaler;
}

namespace {

void keepPixels(void *, std::uint8_t *) {}

void releaseOwner(void *owner, std::uint8_t *)
{
    delete static_cast<std::shared_ptr<const void> *>(owner);
}

// The picture as a frame that refers to the caller's planes: no copy.
Frame frameOf(const Picture &picture)
{
    return frameHolding(picture, nullptr);
}

} // namespace

Frame frameHolding(const Picture &picture, std::shared_ptr<const void> owner)
{
    Frame frame = makeFrame();
    if (!frame)
        return nullptr;
    for (int i = 0; i < 4; ++i) {
        frame->data[i] = picture.data[i];
        frame->linesize[i] = picture.linesize[i];
    }
    frame->width = picture.width;
    frame->height = picture.height;
    frame->format = picture.format;
    if (!owner) {
        frame->buf[0] = av_buffer_create(picture.data[0], 1, keepPixels, nullptr, 0);
    } else {
        // The last reference to the frame's buffer, wherever it goes, lets the owner go.
        auto *held = new std::shared_ptr<const void>(std::move(owner));
        frame->buf[0] = av_buffer_create(picture.data[0], 1, releaseOwner, held, AV_BUFFER_FLAG_READONLY);
        if (!frame->buf[0])
            delete held;
    }
    return frame->buf[0] ? std::move(frame) : nullptr;
}

Picture pictureOf(const AVFrame &frame)
{
    Picture picture;
    for (int i = 0; i < 4; ++i) {
        picture.data[i] = frame.data[i];
        picture.linesize[i] = frame.linesize[i];
    }
    picture.width = frame.width;
    picture.height = frame.height;
    picture.format = frame.format;
    return picture;
}

namespace {

// The descriptor of a little-endian YUV format of 8 to 16 bits a sample
// whose chroma is at most halved each way, null for any other.
const AVPixFmtDescriptor *yuvDescriptor(int format)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    constexpr auto excluded = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_RGB
                           | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT;
    if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & excluded) || desc->log2_chroma_w > 1
        || desc->log2_chroma_h > 1 || desc->comp[0].depth < 8 || desc->comp[0].depth > 16)
        return nullptr;
    return desc;
}

} // namespace

PlanarYuv planarYuv(int format)
{
    const AVPixFmtDescriptor *desc = yuvDescriptor(format);
    if (!desc)
        return {};
    const bool alpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;
    const int depth = desc->comp[0].depth;
    const int step = depth > 8 ? 2 : 1;
    if (desc->nb_components != (alpha ? 4 : 3))
        return {};
    for (int i = 0; i < desc->nb_components; ++i) {
        const AVComponentDescriptor &c = desc->comp[i];
        if (c.plane != i || c.step != step || c.offset != 0 || c.shift != 0 || c.depth != depth)
            return {};
    }
    return {depth, desc->log2_chroma_w, desc->log2_chroma_h, alpha};
}

int planar420Depth(int format)
{
    const PlanarYuv layout = planarYuv(format);
    return layout.chromaShiftX == 1 && layout.chromaShiftY == 1 && !layout.alpha ? layout.depth : 0;
}

int pairedChroma420Depth(int format)
{
    // Y in the first plane; U and V take turns in the second, deeper
    // samples in their words' high bits.
    const AVPixFmtDescriptor *desc = yuvDescriptor(format);
    if (!desc || desc->nb_components != 3 || (desc->flags & AV_PIX_FMT_FLAG_ALPHA) || desc->log2_chroma_w != 1
        || desc->log2_chroma_h != 1)
        return 0;
    const int depth = desc->comp[0].depth;
    const int bytes = depth > 8 ? 2 : 1;
    const int shift = depth > 8 ? 16 - depth : 0;
    const int layout[3][3] = {{0, 1, 0}, {1, 2, 0}, {1, 2, 1}};
    for (int i = 0; i < 3; ++i) {
        const AVComponentDescriptor &c = desc->comp[i];
        if (c.plane != layout[i][0] || c.step != layout[i][1] * bytes || c.offset != layout[i][2] * bytes
            || c.shift != shift || c.depth != depth)
            return 0;
    }
    return depth;
}

bool scalePicture(SwsContext *scaler, const Picture &source, const Picture &target)
{
    const Frame in = frameOf(source), out = frameOf(target);
    return scaler && in && out && sws_scale_frame(scaler, out.get(), in.get()) >= 0;
}
Packet makePacket() { return Packet(av_packet_alloc()); }
AlignedArray<float> makeFloats(std::size_t count)
{
    return AlignedArray<float>(static_cast<float *>(av_calloc(count, sizeof(float))));
}

namespace {

struct Dictionary
{
    AVDictionary *dict = nullptr;
    Dictionary()
    {
        av_dict_set(&dict, "probesize", "100000000", 0);
        av_dict_set(&dict, "analyzeduration", "100000000", 0);
    }
    ~Dictionary() { av_dict_free(&dict); }
    Dictionary(const Dictionary &) = delete;
    Dictionary &operator=(const Dictionary &) = delete;
};

} // namespace

namespace {

// Tells the process's record of media answers how the open went: silent when
// it gave up on the answer limit; answered when it opened, or failed on what
// the medium said (not a medium, missing). A cancelled open says nothing.
void noteAnswer(const QString &path, const Interrupt *interrupt, bool opened)
{
    if (!opened && interrupt && interrupt->stalled())
        MediaAnswers::instance().noteSilent(path);
    else if (opened || (interrupt && !interrupt->stopped()))
        MediaAnswers::instance().noteAnswered(path);
}

} // namespace

namespace {

FormatContext openMedium(const QString &path, StreamKind only, Interrupt *interrupt)
{
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw)
        return nullptr;
    // The open's budget: the custom input's own, or one for this call.
    OpenBudget protocolBudget;
    OpenBudget *budget = nullptr;
    if (isProtocolUrl(path)) {
        if (interrupt) {
            budget = &protocolBudget;
            startBudget(*budget, interrupt);
            raw->interrupt_callback = {openInterrupted, budget};
        }
    } else {
        auto input = std::make_unique<CustomInput>();
        if (!interrupt) {
            input->own = std::make_unique<Interrupt>();
            interrupt = input->own.get();
        }
        budget = &input->budget;
        startBudget(*budget, interrupt);
        raw->interrupt_callback = {openInterrupted, budget};
        input->file = std::make_unique<InputFile>(path, *interrupt);
        auto *buffer = static_cast<unsigned char *>(av_malloc(inputBufferSize));
        AVIOContext *pb = (input->file->isOpen() && buffer)
                              ? avio_alloc_context(buffer, inputBufferSize, 0, input.get(), readInput, nullptr,
                                                   seekInput)
                              : nullptr;
        if (!pb) {
            if (!input->file->isOpen())
                noteAnswer(path, interrupt, false); // missing or refused: it answered
            av_free(buffer);
            avformat_free_context(raw);
            return nullptr;
        }
        pb->seekable = input->file->seekable() ? AVIO_SEEKABLE_NORMAL : 0;
        input.release();
        raw->pb = pb;
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    AVIOContext *custom = raw->pb;
    Dictionary options;
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, &options.dict) < 0) {
        noteAnswer(path, interrupt, false);
        // A failed open frees the context but not the caller's I/O.
        freeCustomInput(custom);
        return nullptr;
    }
    FormatContext format(raw);

    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVMediaType type = format->streams[i]->codecpar->codec_type;
        const bool unwanted = (only == StreamKind::Video && type != AVMEDIA_TYPE_VIDEO)
                              || (only == StreamKind::Audio && type != AVMEDIA_TYPE_AUDIO);
        if (type == AVMEDIA_TYPE_SUBTITLE || type == AVMEDIA_TYPE_ATTACHMENT || unwanted)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    std::vector<Dictionary> perStream(std::max(1u, format->nb_streams));
    std::vector<AVDictionary *> dicts;
    for (Dictionary &d : perStream)
        dicts.push_back(d.dict);
    // A picture file's values are its header's, which the still reader reads
    // within its bound: its picture is not decoded here to find them (a
    // 16000 x 16000 PNG would take a gigabyte).
    const bool picture = isPictureFormat(format.get());
    const int result = picture ? 0 : avformat_find_stream_info(format.get(), dicts.data());
    for (size_t i = 0; i < perStream.size(); ++i)
        perStream[i].dict = dicts[i]; // the call may have replaced them
    // Opened: later reads wait on the interrupt alone.
    if (budget) {
        budget->open = false;
        format->interrupt_callback = {interrupted, interrupt};
    }
    noteAnswer(path, interrupt, result >= 0);
    if (result < 0)
        return nullptr;
    return format;
}

// Where the marks of countsUntimedFrames are kept: in the stream's own
// metadata, which every open makes afresh.
constexpr const char *countedKey = "kelvane_counted_start";

// The frame rate untimed frames are counted at; 0/1 when the stream tells none.
AVRational countingRate(const AVStream *stream)
{
    if (stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0)
        return stream->r_frame_rate;
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
        return stream->avg_frame_rate;
    return AVRational{0, 1};
}

// Whether the Matroska stream `stream` may start with blocks that FFmpeg
// reads without a time: its first key frame (the first block, which the
// demuxer puts in its index with its time when it has one) is not at the
// stream's start.
bool mayStartUntimed(const AVFormatContext *format, const AVStream *stream)
{
    if (!std::strstr(format->iformat->name, "matroska") || !format->pb
        || !(format->pb->seekable & AVIO_SEEKABLE_NORMAL) || stream->start_time == AV_NOPTS_VALUE
        || stream->discard >= AVDISCARD_ALL || countingRate(stream).num <= 0)
        return false;
    AVStream *indexed = const_cast<AVStream *>(stream);
    return avformat_index_get_entries_count(indexed) == 0
           || avformat_index_get_entry(indexed, 0)->timestamp > stream->start_time;
}

// Reads the first packets of the file: how many of `streamIndex`'s come
// before the first with a time, and the least time of those read after
// (the first picture shown of them, which a reordered one may precede in
// the file); AV_NOPTS_VALUE when none came.
std::int64_t firstTimedPicture(AVFormatContext *format, int streamIndex, int &untimed)
{
    std::vector<AVDiscard> kept;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        kept.push_back(format->streams[i]->discard);
        if (int(i) != streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    const Packet packet = makePacket();
    std::int64_t first = AV_NOPTS_VALUE;
    untimed = 0;
    // A reordered picture comes at most a few pictures after the one it is
    // shown before.
    int timed = 0;
    for (int n = 0; n < 100000 && timed < 16 && packet && av_read_frame(format, packet.get()) >= 0; ++n) {
        if (packet->stream_index == streamIndex) {
            if (packet->pts == AV_NOPTS_VALUE && first == AV_NOPTS_VALUE) {
                ++untimed;
            } else if (packet->pts != AV_NOPTS_VALUE) {
                first = first == AV_NOPTS_VALUE ? packet->pts : std::min(first, packet->pts);
                ++timed;
            }
        }
        av_packet_unref(packet.get());
    }
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = kept[i];
    return first;
}

// `again`, the file of `format` opened once more, each of its streams read or
// discarded as in `format`; null when it did not open as the same file.
FormatContext discardingAs(const AVFormatContext *format, FormatContext again)
{
    if (!again || again->nb_streams != format->nb_streams)
        return nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        again->streams[i]->discard = format->streams[i]->discard;
    return again;
}

// Marks `stream` as one whose untimed first frames are counted from its
// start `start` (AV_NOPTS_VALUE: 0), which becomes the file's start where
// it lies before it.
void countFrom(AVFormatContext *format, AVStream *stream, std::int64_t start)
{
    av_dict_set(&stream->metadata, countedKey, "1", 0);
    if (start == AV_NOPTS_VALUE)
        return;
    stream->start_time = start;
    const std::int64_t at = av_rescale_q(start, stream->time_base, AV_TIME_BASE_Q);
    if (format->start_time == AV_NOPTS_VALUE || at < format->start_time)
        format->start_time = at;
}

} // namespace

bool countsUntimedFrames(const AVStream *stream)
{
    return stream && av_dict_get(stream->metadata, countedKey, nullptr, 0);
}

void countingInterval(const AVStream *stream, int &num, int &den)
{
    const AVRational rate = countingRate(stream);
    num = rate.num > 0 ? rate.den : 0;
    den = rate.num > 0 ? rate.num : 1;
}

std::int64_t countedFrameTime(const AVStream *stream, std::int64_t frames)
{
    const AVRational rate = countingRate(stream);
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    if (rate.num <= 0)
        return start;
    return start + av_rescale_q(frames, av_inv_q(rate), stream->time_base);
}

FormatContext openInput(const QString &path, StreamKind only, Interrupt *interrupt)
{
    FormatContext format = openMedium(path, only, interrupt);
    const int index = format ? findVideoStream(format.get()) : -1;
    if (index < 0 || isPictureFormat(format.get()))
        return format;
    AVStream *stream = format->streams[index];
    // A raw elementary stream (H.264, HEVC as drones and dash cameras write
    // them) carries no times: its frames are counted from 0.
    if (stream->start_time == AV_NOPTS_VALUE && format->start_time == AV_NOPTS_VALUE) {
        countFrom(format.get(), stream, AV_NOPTS_VALUE);
        return format;
    }
    // Matroska stamps a block before zero with its time too (a cut keeps
    // the pictures before it that its first shown one needs), but FFmpeg 5.1
    // reads none for it, and does not guess one for H.264 and HEVC: such a
    // stream's first pictures come without times, and its start is put at
    // its first picture with one. They are counted back from that one; the
    // file is then read again from its first packet, which no seek reaches.
    if (!mayStartUntimed(format.get(), stream))
        return format;
    int untimed = 0;
    const std::int64_t first = firstTimedPicture(format.get(), index, untimed);
    if ((untimed == 0 || first == AV_NOPTS_VALUE) && seekToStart(format.get(), index)
        && startReachable(format.get()))
        return format;
    FormatContext again = discardingAs(format.get(), openMedium(path, only, interrupt));
    if (again && untimed > 0 && first != AV_NOPTS_VALUE) {
        AVStream *counted = again->streams[index];
        counted->start_time = first;
        countFrom(again.get(), counted, countedFrameTime(counted, -untimed));
    }
    return again;
}

FormatContext openDevice(QIODevice &device, StreamKind only, Interrupt *interrupt)
{
    AVFormatContext *raw = avformat_alloc_context();
    auto input = std::make_unique<CustomInput>();
    input->device = &device;
    auto *buffer = static_cast<unsigned char *>(av_malloc(inputBufferSize));
    AVIOContext *pb = (raw && buffer && device.seek(0))
                          ? avio_alloc_context(buffer, inputBufferSize, 0, input.get(), readDevice, nullptr, seekDevice)
                          : nullptr;
    if (!pb) {
        av_free(buffer);
        avformat_free_context(raw);
        return nullptr;
    }
    input.release();
    raw->pb = pb;
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (interrupt)
        raw->interrupt_callback = {interrupted, interrupt};
    if (avformat_open_input(&raw, "", nullptr, nullptr) < 0) {
        freeCustomInput(pb);
        return nullptr;
    }
    FormatContext format(raw);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVMediaType type = format->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_SUBTITLE || type == AVMEDIA_TYPE_ATTACHMENT
            || (only == StreamKind::Video && type != AVMEDIA_TYPE_VIDEO)
            || (only == StreamKind::Audio && type != AVMEDIA_TYPE_AUDIO))
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    // As `openInput`: a picture is not decoded to find its values.
    if (!isPictureFormat(format.get()) && avformat_find_stream_info(format.get(), nullptr) < 0)
        return nullptr;
    return format;
}

std::int64_t startStamp(const AVFormatContext *format)
{
    if (!format || format->start_time == AV_NOPTS_VALUE)
        return 0;
    const char *name = format->iformat ? format->iformat->name : "";
    if (std::strcmp(name, "mpeg") != 0 && std::strcmp(name, "mpegts") != 0)
        return format->start_time;
    // The samples an MPEG audio layer I or II decoder puts out before the
    // first one encoded.
    constexpr int filterBankDelay = 512 - 32 + 1;
    std::int64_t start = std::numeric_limits<std::int64_t>::max();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        if (stream->start_time == AV_NOPTS_VALUE)
            continue;
        std::int64_t at = av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q);
        const AVCodecParameters *codec = stream->codecpar;
        if ((codec->codec_id == AV_CODEC_ID_MP1 || codec->codec_id == AV_CODEC_ID_MP2) && codec->sample_rate > 0
            && codec->initial_padding <= 0)
            at += av_rescale(filterBankDelay, AV_TIME_BASE, codec->sample_rate);
        start = std::min(start, at);
    }
    return std::max(start == std::numeric_limits<std::int64_t>::max() ? format->start_time : start,
                    format->start_time);
}

double startTime(const AVFormatContext *format)
{
    return double(startStamp(format)) / AV_TIME_BASE;
}

bool isNamedPicture(const AVFormatContext *format)
{
    return format && format->iformat && std::strcmp(format->iformat->name, "image2") == 0;
}

bool isPictureFormat(const AVFormatContext *format)
{
    if (!format || !format->iformat)
        return false;
    // The picture demuxers that look for a signature are named after their
    // format, with this ending.
    static constexpr char ending[] = "_pipe";
    const char *name = format->iformat->name;
    const std::size_t length = std::strlen(name), tail = sizeof(ending) - 1;
    const bool signature = length > tail && std::strcmp(name + length - tail, ending) == 0
                           && std::strncmp(name, "gif", 3) != 0;
    return signature || isNamedPicture(format);
}

int findVideoStream(const AVFormatContext *format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *s = format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

bool seekToStart(AVFormatContext *format, int streamIndex)
{
    // Formats without an index of their own, whose time stamps may jump, are
    // read again from their first byte.
    const int flags = format->iformat->flags;
    if ((flags & AVFMT_TS_DISCONT) && !(flags & (AVFMT_NO_BYTE_SEEK | AVFMT_NOBINSEARCH))
        && av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE) >= 0)
        return true;
    // Others go to their earliest stamp: the first index entry, which may lie
    // before the stream's start time.
    AVStream *stream = format->streams[streamIndex];
    std::int64_t stamp = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    if (avformat_index_get_entries_count(stream) > 0)
        stamp = std::min(stamp, avformat_index_get_entry(stream, 0)->timestamp);
    return av_seek_frame(format, streamIndex, stamp, AVSEEK_FLAG_BACKWARD) >= 0
           || av_seek_frame(format, streamIndex, stamp, AVSEEK_FLAG_ANY) >= 0;
}

bool startReachable(AVFormatContext *format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream *stream = format->streams[i];
        if (stream->start_time != AV_NOPTS_VALUE && stream->start_time < 0
            && avformat_index_get_entries_count(stream) > 0
            && avformat_index_get_entry(stream, 0)->timestamp > stream->start_time)
            return false;
    }
    return true;
}

bool rewind(FormatContext &format, const QString &path, StreamKind only, Interrupt *interrupt, int streamIndex)
{
    if (seekToStart(format.get(), streamIndex) && startReachable(format.get()))
        return true;
    FormatContext again = discardingAs(format.get(), openInput(path, only, interrupt));
    if (!again)
        return false;
    format = std::move(again);
    return true;
}

int findAudioStream(const AVFormatContext *format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return int(i);
    return -1;
}

void readOnlyStream(AVFormatContext *format, int streamIndex)
{
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;
}

const AVCodec *findDecoder(const AVStream *stream)
{
    const AVCodecID id = stream->codecpar->codec_id;
    const AVDictionaryEntry *alpha = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
    if (alpha && qstrcmp(alpha->value, "1") == 0 && (id == AV_CODEC_ID_VP8 || id == AV_CODEC_ID_VP9)) {
        if (const AVCodec *libvpx = avcodec_find_decoder_by_name(id == AV_CODEC_ID_VP9 ? "libvpx-vp9" : "libvpx"))
            return libvpx;
    }
    return avcodec_find_decoder(id);
}

CodecContext openDecoder(const AVStream *stream, const std::function<void(AVCodecContext *)> &configure)
{
    const AVCodec *codec = findDecoder(stream);
    CodecContext context(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return nullptr;
    context->pkt_timebase = stream->time_base;
    if (configure)
        configure(context.get());
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

int receiveFrame(AVCodecContext *codec, AVFrame *frame)
{
    // Bounded: each damaged picture is reported once, and a codec holds a
    // few dozen frames at most.
    int received = AVERROR_INVALIDDATA;
    for (int damaged = 0; damaged < 64 && received == AVERROR_INVALIDDATA; ++damaged)
        received = avcodec_receive_frame(codec, frame);
    return received;
}

namespace {

// Whether `decoder` is the one findDecoder picks for a stream's alpha.
bool readsAlpha(const AVCodecContext *decoder)
{
    const AVCodec *codec = decoder->codec;
    return codec && (codec->id == AV_CODEC_ID_VP8 || codec->id == AV_CODEC_ID_VP9)
           && codec != avcodec_find_decoder(codec->id);
}

// FFmpeg's own decoder of `stream`, opened with the settings this program
// gives a decoder, as `alpha` has them.
CodecContext colourDecoder(const AVCodecContext *alpha, const AVStream *stream)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    CodecContext context(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return nullptr;
    context->pkt_timebase = alpha->pkt_timebase;
    context->thread_count = alpha->thread_count;
    context->thread_type = alpha->thread_type;
    context->get_buffer2 = alpha->get_buffer2;
    context->get_format = alpha->get_format;
    context->opaque = alpha->opaque;
    context->skip_frame = alpha->skip_frame;
    context->skip_loop_filter = alpha->skip_loop_filter;
#if FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    context->thread_safe_callbacks = alpha->thread_safe_callbacks;
#pragma GCC diagnostic pop
#endif
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

// Logs once for each file that its alpha does not decode.
void noteDamagedAlpha(const char *url)
{
    static std::mutex mutex;
    static std::set<std::string> noted;
    const std::string name = url ? url : "";
    {
        const std::lock_guard lock(mutex);
        if (!noted.insert(name).second)
            return;
    }
    logLine("Decoder", name + ": its alpha does not decode; its colour picture is shown, opaque");
}

} // namespace

int sendPacket(CodecContext &decoder, const AVPacket *packet, const AVFormatContext *format)
{
    const int sent = avcodec_send_packet(decoder.get(), packet);
    if (sent >= 0 || sent == AVERROR(EAGAIN) || sent == AVERROR_EOF || !packet || !readsAlpha(decoder.get())
        || packet->stream_index < 0 || unsigned(packet->stream_index) >= format->nb_streams)
        return sent;
    CodecContext colour = colourDecoder(decoder.get(), format->streams[packet->stream_index]);
    if (!colour)
        return sent;
    noteDamagedAlpha(format->url);
    decoder = std::move(colour);
    return avcodec_send_packet(decoder.get(), packet);
}

namespace {

// The layout a resampler takes for `layout`: a layout whose channels are not
// named is taken as the default one of so many channels. Copying into a
// layout first releases what it held: it starts empty.
AVChannelLayout inputLayout(const AVChannelLayout &layout)
{
    AVChannelLayout input{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&input, layout.nb_channels);
    else
        av_channel_layout_copy(&input, &layout);
    return input;
}

Swr makeFloatResampler(const AVChannelLayout &layout, int format, int inRate, int channels, int rate)
{
    AVChannelLayout inLayout = inputLayout(layout);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels);
    SwrContext *swr = nullptr;
    const int made = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, rate, &inLayout,
                                         AVSampleFormat(format), inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    Swr resampler(swr);
    if (made < 0 || swr_init(swr) < 0)
        return nullptr;
    return resampler;
}

} // namespace

Swr makeFloatResampler(const AVCodecContext *decoder, int channels, int rate)
{
    return makeFloatResampler(decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, channels, rate);
}

Swr makeFloatResampler(const AVFrame *frame, int channels, int rate)
{
    return makeFloatResampler(frame->ch_layout, frame->format, frame->sample_rate, channels, rate);
}

bool takesFrame(SwrContext *resampler, const AVFrame *frame)
{
    std::int64_t format = -1, rate = 0;
    AVChannelLayout taken{};
    const bool read = av_opt_get_int(resampler, "in_sample_fmt", 0, &format) >= 0
                      && av_opt_get_int(resampler, "in_sample_rate", 0, &rate) >= 0
                      && av_opt_get_chlayout(resampler, "in_chlayout", 0, &taken) >= 0;
    AVChannelLayout layout = inputLayout(frame->ch_layout);
    const bool same = read && format == frame->format && rate == frame->sample_rate
                      && av_channel_layout_compare(&taken, &layout) == 0;
    av_channel_layout_uninit(&taken);
    av_channel_layout_uninit(&layout);
    return same;
}

} // namespace ff
