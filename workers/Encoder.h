#pragma once

// Writes one exported media file with FFmpeg: RGBA pictures and interleaved
// 16-bit stereo audio in, with explicit presentation times. The file name's
// suffix picks the kind: ".gif" (GIF pictures only), ".mp3" (MP3 audio only),
// ".mpg"/".mpeg" (MPEG-1 or MPEG-2 video with MP2 audio), ".avi" (H.264
// without reordered pictures, with PCM sound: the container stores no
// presentation times and no encoder delay) and otherwise H.264, hardware
// encoders first, with AAC (a name of no known format is written as MP4).
// Pictures are coded at the size asked, whole macroblocks or not. Remembers
// the first failed write and stops there, so that `finish` tells whether the
// whole file reached the disk and `failure` says why not. Pictures may be
// converted on one thread while another encodes them and a third encodes
// the sound, and a quick `finish` may come while a picture is still being
// encoded; otherwise one thread at a time. Pictures of 720 lines and more are written in BT.709, smaller ones in
// BT.601, limited range, tagged so wherever the format carries tags. It
// composes and mixes nothing.

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/pictures/VideoFrame.h"
#include "workers/ExportFrameRate.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct AVFrame;
struct AVStream;

class Encoder
{
public:
    // What a file name asks for, by its suffix (any case).
    struct Kind
    {
        bool gif = false;
        bool mp3 = false;
        bool mpeg = false;
        bool avi = false; // no presentation times: pictures in order, sound without priming
        bool fastStart = false; // MP4 and QuickTime: the index goes in front
        static Kind of(const std::string &path);
    };

    // What made `open` or the writing fail.
    enum class Fault {
        None,
        Format,       // no muxer for the name
        VideoEncoder, // no video encoder would open
        AudioEncoder,
        File,         // the file could not be made or written: `error` says why
    };
    struct Failure
    {
        Fault fault = Fault::None;
        int error = 0; // FFmpeg's error code (AVERROR) of a file's call, 0 when none was told
    };

    Encoder();
    ~Encoder();
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    // Opens the file, its encoders and streams, and writes the header.
    bool open(const std::string &path, int width, int height, ExportFrameRate fps, int sampleRate, int bitrate);
    // A picture of the video encoder's size and pixel format, to be filled
    // by convertPicture; null for sound-only files.
    ff::Frame newPicture() const;
    // A width x height RGBA picture into `picture` (of newPicture), in the
    // encoder's format; a negative `stride` reads the rows upwards from
    // `pixels`. May run on another thread than the encoding calls.
    bool convertPicture(const std::uint8_t *pixels, int stride, AVFrame *picture);
    // 4:2:0 planes (VideoFrame::isYuv) of the encoder's size, already in its
    // range and matrix (limited, YuvColour::untaggedMatrix of its height), as
    // a picture to encode that refers to them, not a copy: it holds the
    // frame until the encoder has read it. Null for any other picture or
    // encoder format.
    ff::Frame pictureOf(const SharedVideoFrame &planes) const;
    // The mix of two such planes, each by its share, laid over black where
    // the shares sum to less than 1, into `picture` (of newPicture): a
    // crossfade's pictures mixed as the compositors mix their clipped colours
    // (PlainLayers::mixPlanes). False where pictureOf would refuse either.
    bool mixPictures(const std::vector<std::pair<SharedVideoFrame, float>> &parts, AVFrame *picture) const;
    // Encodes a picture at `pts` frames; one of newPicture may be
    // converted into again afterwards.
    bool encodePicture(AVFrame *picture, std::int64_t pts);
    // Exactly audioFrameSize() interleaved stereo frames at `pts` samples.
    bool encodeAudio(const std::int16_t *samples, std::int64_t pts);
    // How `finish` ends the file: `Whole` drains the encoders first; `Quick`
    // (a program that quits) drops the pictures the video encoder still
    // holds back and leaves an MP4's index at the end (moving it to the
    // front rewrites the whole file), so the file is closed within moments.
    // A quick ending touches neither the video encoder nor its pictures: a
    // picture may still be in encodePicture on another thread, and what it
    // gives out after the file was closed is dropped.
    enum class Ending { Whole, Quick };
    // Drains the encoders as `ending` says, writes the trailer and closes the
    // file; false when any packet, the trailer or the close failed. The
    // encoders are freed with this object, which for a large picture takes
    // a while: the file is whole before.
    bool finish(Ending ending = Ending::Whole);

    // The first failure of open, the writes or finish (any thread).
    Failure failure() const;

    int audioFrameSize() const { return frameSize; }
    // The video encoder that opened, empty before (or for MP3).
    std::string videoCodecName() const { return videoCodecUsed; }

private:
    // Planes the encoder takes as they are.
    bool takesPlanes(const VideoFrame &planes) const;
    bool openVideoCodec(const Kind &kind);
    bool addAudioStream(const Kind &kind);
    // Remembers the first failure only. With writeMutex held, or before
    // the encoding threads start.
    void failWith(Fault fault, int error);
    // Sends a frame (null: drain) and writes every packet that comes out;
    // false once a write failed.
    bool sendFrame(AVCodecContext *codec, AVStream *stream, const AVFrame *frame);

    ff::OutputContext formatContext;
    mutable std::mutex writeMutex;
    ff::CodecContext videoCodec;
    AVStream *videoStream = nullptr;
    ff::Sws scaler;
    ff::CodecContext audioCodec;
    AVStream *audioStream = nullptr;
    ff::Frame audioFrame;
    ff::Swr resampler;
    ff::Packet videoPacket;
    ff::Packet audioPacket;
    int width = 0;
    int height = 0;
    ExportFrameRate fps;
    int bitrate = 15000000;
    int sampleRate = 48000;
    int frameSize = 1024;
    bool writeFailed = false; // guarded by writeMutex, as are:
    Failure firstFailure;
    bool fileClosed = false;  // what comes out of an encoder afterwards is dropped
    bool finished = false;
    std::string videoCodecUsed;
};
