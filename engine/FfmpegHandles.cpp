/*
 * Gives each FFmpeg handle its own way of being freed and prepares a medium for reading. openInput
 * opens and probes a path and hands ownership to its caller; startTime, findVideoStream and
 * rewindToStart then work on that context without owning it. No state is shared between calls, and
 * a failure on the way releases what was opened so far.
 */
#include "engine/FfmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace ff {

// The parameter is a copy of the owner's pointer, so FFmpeg nulling it through the address changes
// nothing outside; unique_ptr drops its own value itself.
void FormatCloser::operator()(AVFormatContext *p) const { avformat_close_input(&p); }
void CodecFreer::operator()(AVCodecContext *p) const { avcodec_free_context(&p); }
void FrameFreer::operator()(AVFrame *p) const { av_frame_free(&p); }
void PacketFreer::operator()(AVPacket *p) const { av_packet_free(&p); }
void BufferUnref::operator()(AVBufferRef *p) const { av_buffer_unref(&p); }
void SwsFreer::operator()(SwsContext *p) const { sws_freeContext(p); }
void SwrFreer::operator()(SwrContext *p) const { swr_free(&p); }

Frame makeFrame() { return Frame(av_frame_alloc()); }
Packet makePacket() { return Packet(av_packet_alloc()); }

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

FormatContext openInput(const QString &path)
{
    AVFormatContext *raw = nullptr;
    Dictionary options;
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, &options.dict) < 0)
        return nullptr;
    FormatContext format(raw);

    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVMediaType type = format->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_SUBTITLE || type == AVMEDIA_TYPE_ATTACHMENT)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    // avformat_find_stream_info indexes this array by stream. With no streams, one dictionary is
    // still made, so the array is never empty.
    std::vector<Dictionary> perStream(std::max(1u, format->nb_streams));
    std::vector<AVDictionary *> dicts;
    for (Dictionary &d : perStream)
        dicts.push_back(d.dict);
    const int result = avformat_find_stream_info(format.get(), dicts.data());
    // Done before the result is looked at, so that a failed probe also frees the dictionaries
    // through their current pointers.
    for (size_t i = 0; i < perStream.size(); ++i)
        perStream[i].dict = dicts[i]; // the call may have replaced them
    if (result < 0)
        return nullptr;
    return format;
}

double startTime(const AVFormatContext *format)
{
    // start_time counts in units of AV_TIME_BASE, 1000000 to the second: 1400000 gives 1.4.
    return (format && format->start_time != AV_NOPTS_VALUE) ? double(format->start_time) / AV_TIME_BASE : 0.0;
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

bool rewindToStart(AVFormatContext *format)
{
    const char *name = format->iformat->name;
    if (std::strcmp(name, "mpegts") != 0 && std::strcmp(name, "mpeg") != 0)
        return false;
    return av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
}

} // namespace ff
