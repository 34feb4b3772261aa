#include "engine/decoding/Deinterlacer.h"

#include "engine/system/LogLine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/hwcontext.h>
}

#include <string>

namespace {

const std::string tag = "Deinterlacer";

// The frame's own interlacing flags, where FFmpeg keeps them.
bool flaggedInterlaced(const AVFrame *frame)
{
#ifdef AV_FRAME_FLAG_INTERLACED
    return frame->flags & AV_FRAME_FLAG_INTERLACED;
#else
    return frame->interlaced_frame;
#endif
}

void flagInterlaced(AVFrame *frame, bool topFirst)
{
#ifdef AV_FRAME_FLAG_INTERLACED
    frame->flags |= AV_FRAME_FLAG_INTERLACED;
    if (topFirst)
        frame->flags |= AV_FRAME_FLAG_TOP_FIELD_FIRST;
    else
        frame->flags &= ~AV_FRAME_FLAG_TOP_FIELD_FIRST;
#else
    frame->interlaced_frame = 1;
    frame->top_field_first = topFirst;
#endif
}

// The field shown first: the top one for TT and BT (bottom coded first, top
// shown first), the bottom one for BB and TB.
bool topShownFirst(int order)
{
    return order == AV_FIELD_TT || order == AV_FIELD_BT;
}

bool flaggedTopFirst(const AVFrame *frame)
{
#ifdef AV_FRAME_FLAG_TOP_FIELD_FIRST
    return frame->flags & AV_FRAME_FLAG_TOP_FIELD_FIRST;
#else
    return frame->top_field_first;
#endif
}

} // namespace

Deinterlacer::Deinterlacer(int filterThreads)
    : threads(filterThreads > 0 ? filterThreads : 1)
{
}

Deinterlacer::~Deinterlacer() = default;

bool Deinterlacer::framesFlagged(const AVStream *stream)
{
    // The decoders that set each frame's interlacing flags from what the
    // codec carries with every picture.
    switch (stream && stream->codecpar ? stream->codecpar->codec_id : AV_CODEC_ID_NONE) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_DVVIDEO:
    case AV_CODEC_ID_PRORES:
    case AV_CODEC_ID_DNXHD:
    case AV_CODEC_ID_FFV1:
    case AV_CODEC_ID_VC1:
    case AV_CODEC_ID_WMV3:
        return true;
    default:
        return false;
    }
}

bool Deinterlacer::streamInterlaced(const AVStream *stream)
{
    const int order = stream && stream->codecpar ? stream->codecpar->field_order : AV_FIELD_UNKNOWN;
    return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
}

const char *Deinterlacer::firstField(const AVStream *stream, const AVFrame *frame)
{
    if (frame && flaggedInterlaced(frame))
        return flaggedTopFirst(frame) ? "tff" : "bff";
    if (streamInterlaced(stream) && !framesFlagged(stream))
        return topShownFirst(stream->codecpar->field_order) ? "tff" : "bff";
    return nullptr;
}

void Deinterlacer::setStream(const AVStream *stream)
{
    reset();
    untimed.setStream(stream);
    // A codec that flags its frames says for each whether it is interlaced:
    // the stream's order, which a broadcast keeps through its progressive
    // programmes, is then no word on any frame.
    streamOrder = streamInterlaced(stream) && !framesFlagged(stream) ? stream->codecpar->field_order
                                                                      : AV_FIELD_UNKNOWN;
    if (stream && stream->time_base.num > 0 && stream->time_base.den > 0) {
        timeBaseNum = stream->time_base.num;
        timeBaseDen = stream->time_base.den;
    }
}

void Deinterlacer::reset()
{
    untimed.reset();
    dropGraph();
    pending.clear();
}

bool Deinterlacer::markInterlaced(AVFrame *frame) const
{
    if (flaggedInterlaced(frame))
        return true;
    if (streamOrder == AV_FIELD_UNKNOWN)
        return false;
    flagInterlaced(frame, topShownFirst(streamOrder));
    return true;
}

bool Deinterlacer::fits(const AVFrame *frame) const
{
    return frame->width == width && frame->height == height && frame->format == format;
}

void Deinterlacer::dropGraph()
{
    graph.reset();
    source = nullptr;
    sink = nullptr;
    ending = false;
    times.clear();
}

bool Deinterlacer::build(const AVFrame *frame)
{
    dropGraph();
    graph.reset(avfilter_graph_alloc());
    if (!graph)
        return false;
    graph->nb_threads = threads;
    const AVRational aspect = frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0
                                  ? frame->sample_aspect_ratio
                                  : AVRational{1, 1};
    const std::string sourceArgs = "video_size=" + std::to_string(frame->width) + "x" + std::to_string(frame->height)
                                   + ":pix_fmt=" + std::to_string(frame->format) + ":time_base="
                                   + std::to_string(timeBaseNum) + "/" + std::to_string(timeBaseDen)
                                   + ":pixel_aspect=" + std::to_string(aspect.num) + "/" + std::to_string(aspect.den);
    // One frame out for each frame in, each field order as the frame says
    // (markInterlaced put the stream's on frames without their own), frames
    // that are not interlaced passed on as they are.
    AVFilterContext *filter = nullptr;
    const bool made =
        avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", sourceArgs.c_str(), nullptr,
                                     graph.get())
            >= 0
        && avfilter_graph_create_filter(&filter, avfilter_get_by_name("bwdif"), "deinterlace",
                                        "mode=send_frame:parity=auto:deint=interlaced", nullptr, graph.get())
               >= 0
        && avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                        graph.get())
               >= 0
        && avfilter_link(source, 0, filter, 0) >= 0 && avfilter_link(filter, 0, sink, 0) >= 0
        && avfilter_graph_config(graph.get(), nullptr) >= 0;
    if (!made) {
        dropGraph();
        if (!failureLogged)
            logLine(tag, "No deinterlacing filter for these pictures: they pass as they are");
        failureLogged = true;
        return false;
    }
    width = frame->width;
    height = frame->height;
    format = frame->format;
    return true;
}

int Deinterlacer::pull(AVFrame *frame)
{
    const int got = av_buffersink_get_frame(sink, frame);
    if (got < 0)
        return got;
    // The filter counts time in half frames; each frame keeps its own.
    if (!times.empty()) {
        frame->pts = times.front().pts;
        frame->best_effort_timestamp = times.front().bestEffort;
        times.pop_front();
    }
    return 0;
}

void Deinterlacer::finishGraph()
{
    if (!ending)
        av_buffersrc_add_frame_flags(source, nullptr, 0);
    ending = true;
    for (;;) {
        ff::Frame held = ff::makeFrame();
        if (!held || pull(held.get()) < 0)
            break;
        pending.push_back(std::move(held));
    }
    dropGraph();
}

int Deinterlacer::receive(AVCodecContext *codec, AVFrame *frame)
{
    for (;;) {
        if (!pending.empty()) {
            av_frame_move_ref(frame, pending.front().get());
            pending.pop_front();
            return 0;
        }
        if (graph) {
            const int got = pull(frame);
            if (got >= 0)
                return 0;
            if (got == AVERROR_EOF) {
                // Drained: the codec is at its end too.
                dropGraph();
                continue;
            }
            if (got != AVERROR(EAGAIN))
                return got;
        }
        const int received = ff::receiveFrame(codec, frame);
        if (received == AVERROR_EOF && graph && !ending) {
            // The codec is drained: the filter hands out the frame it holds.
            ending = true;
            av_buffersrc_add_frame_flags(source, nullptr, 0);
            continue;
        }
        if (received < 0)
            return received;
        untimed.time(frame);
        const bool interlaced = markInterlaced(frame);
        if (!graph && !interlaced)
            return 0; // progressive, as it came
        if (frame->hw_frames_ctx) {
            ff::Frame memory = ff::makeFrame();
            if (!memory || av_hwframe_transfer_data(memory.get(), frame, 0) < 0
                || av_frame_copy_props(memory.get(), frame) < 0) {
                av_frame_unref(frame);
                continue;
            }
            av_frame_unref(frame);
            av_frame_move_ref(frame, memory.get());
        }
        if (graph && !fits(frame))
            finishGraph();
        if (!graph && !build(frame))
            return 0; // no filter: the picture as it came
        const Times time{frame->pts, frame->best_effort_timestamp};
        // The source takes the frame's reference.
        if (av_buffersrc_add_frame_flags(source, frame, 0) < 0) {
            av_frame_unref(frame);
            continue;
        }
        times.push_back(time);
    }
}
