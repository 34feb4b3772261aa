#pragma once

// The picture of one medium at a requested time and output size, decoded
// synchronously on the caller's thread (export, tracking): a film's frame
// shown at that time (engine/decoding/FrameTiming.h). Built for steadily increasing
// times: decodes forwards and seeks only when the time jumps.
// Pictures are RGBA, as the file means them (turned upright, its pixels'
// shape applied, HLG and PQ brought to SDR BT.709 by HdrToSdr, interlaced
// frames made progressive by the Deinterlacer), converted from their own
// samples as the preview converts planes (PictureToRgba), letterboxed and
// centred in the output size. A GIF's
// pictures are decoded once and loop as the preview's decoder shows them.
// Every open and read of the medium can be ended: by the job's cancel, from
// any thread, and by the answer limit when the medium does not answer, which
// `stalled` then tells; a medium that did not answer is not read again until
// the next open. A still's file is read once per open, at the first picture
// asked for and at the size it is shown then (the output's longer side), and
// that picture (or its failure) serves every later one.

#include "engine/decoding/Deinterlacer.h"
#include "engine/decoding/SeekLead.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/pictures/PictureShape.h"
#include "engine/pictures/PictureToRgba.h"
#include "engine/pictures/VideoFrame.h"
#include "model/TextProperties.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace ff {
struct Picture;
}
class HdrToSdr;

class ClipFrameSource
{
public:
    // `answerLimit`: how long one read may wait for the medium to answer.
    explicit ClipFrameSource(std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);
    ~ClipFrameSource();
    ClipFrameSource(const ClipFrameSource &) = delete;
    ClipFrameSource &operator=(const ClipFrameSource &) = delete;

    // `isGif`: the medium loops as a GIF (engine/decoding/GifLoop.h), over the file's
    // own length as in the preview; the medium's `duration` changes nothing.
    bool open(const QString &path, bool isImage, bool isGif, double duration);
    void close();

    // The job whose cancel ends this source's reads (null: none); it must
    // outlive the source or be replaced first. On the owner's thread, before
    // a read.
    void setReadCancel(const ff::Interrupt *cancel);
    // How many threads convert each picture (PictureToRgba, HdrToSdr): 0
    // (the default) one per core, for a caller that reads one medium at a time. A caller that
    // reads several side by side, each on a thread of its own, gives each
    // source 1: more would only queue for the same cores. Before a read.
    void setConversionThreads(int threads);

    // How many threads decode the film's pictures: 0 (the default) as many
    // as the decoder takes for the machine's cores. Before the open.
    void setDecodingThreads(int threads) { decodingThreads = threads; }

    // The last open or read gave up because the medium did not answer in
    // time (not because it is missing, unreadable or the job was cancelled).
    bool stalled() const { return interrupt.stalled(); }

    // On success `out` holds at least width x height x 4 bytes, the picture in
    // front, and `stride` is width x 4; on failure both are left alone.
    // A film's picture for an output `divisor` times larger (a whole number):
    // that output's picture made so much smaller, its bars where the larger
    // one has them (exactly where they fall on whole pixels of the smaller
    // one, see `letterboxArea`) and a colour sample for each of its pixels
    // across, as shrinking the larger picture gives each.
    bool getFrame(double time, QByteArray &out, int width, int height, int &stride, int divisor = 1);

    // Decodes up to the picture `time` shows, as getFrame would, without
    // converting it: a getFrame for `time` or later then goes on from there.
    // For a caller that readies a source before its first picture is due.
    // False when no picture is found (nothing else is different then).
    bool prepare(double time);

    // The picture getFrame gives for `time` at width x height, as it was
    // decoded, when that already is such a picture in `matrix`: a film's
    // 8-bit 4:2:0 planes at limited range, exactly that size, shown as
    // stored. The frame shares the decoder's buffers. With a `divisor` above
    // 1, a decoded picture of that kind that fills width x height, whatever
    // its own size, scaled to that size made `divisor` times smaller (as
    // getFrame scales it, with the same filter and, as there, a colour
    // sample for every pixel) into 4:4:4 planes of a block of the picture
    // pool. Null when the picture is not found or is not such
    // a one: getFrame then converts it without decoding it again.
    VideoFramePtr planesFrame(double time, int width, int height, YuvMatrix matrix, int divisor = 1);

    // Its pictures are frames decoded from the medium, a film's or a GIF's:
    // asked for at a smaller output size of the same shape, a picture is the
    // same one scaled down. Not so for stills, kept at the last size asked
    // for, and generated media, drawn for their size. After a successful open.
    bool decodesFrames() const { return codecContext && !isImage && !isText && !isColor; }

    // The size a picture takes when letterboxed into an output size: its
    // aspect ratio kept (when it differs by more than 0.01), both sides even.
    static QSize letterboxed(QSize picture, QSize output);
    // Where it lies there: centred, a spare pixel of an odd margin right of
    // or below it.
    static QRect letterboxArea(QSize picture, QSize output);
    // The size of a film's pictures as shown (turned, their pixels' shape
    // applied), from its stream. After a successful open.
    QSize shownSize() const;

    // Where the last picture lies within its output size, the bars around
    // it aside (the whole output for generated media).
    QRect pictureArea() const { return area; }
    // The last picture of a film fills its output size and has no alpha of
    // its own: every pixel's alpha is full. False where that is not known
    // (stills, GIFs, generated media, pictures with bars).
    bool pictureOpaque() const { return opaque; }

private:
    // The medium did not answer or the job was cancelled: nothing more is read.
    bool readsEnded() const { return interrupt.stalled() || interrupt.stopped(); }
    // Sends the demuxer to the key frame at or before `time`.
    void seekTo(double time);
    // `packet` is the first of the picture's stream read since a seek.
    void noteLandingPacket();
    // Decodes forwards until the frame after `currentFrame` is in `upcoming`;
    // false when the film has no more.
    bool decodeNext();
    // Decodes on to the frame shown at `time` (engine/decoding/FrameTiming.h): the
    // last whose turn begins by then, or the first one decoded.
    void decodeUntil(double time);
    // `upcoming` becomes the current frame.
    void advance();
    bool takeFrame();
    bool fileFrame(double time, QByteArray &out, int width, int height, int divisor);
    // Positions `currentFrame` at the picture shown at `time`, in SDR.
    bool decodeAt(double time);
    // Brings `currentFrame` to SDR BT.709 when it is HLG or PQ, once.
    bool currentInSdr();
    void decodeGifPictures();
    // Scales `currentFrame` into `out`, letterboxed in width x height as
    // `getFrame` tells.
    bool scaleCurrent(QByteArray &out, int width, int height, int divisor);
    // planesFrame's smaller planes of `currentFrame`, a 4:2:0 picture.
    VideoFramePtr shrunkPlanes(int width, int height, int divisor);

    // Before the context, which reads through it until it goes.
    ff::Interrupt interrupt;
    QString path;
    ff::FormatContext formatContext;
    ff::CodecContext codecContext;
    Deinterlacer deinterlacer; // between the codec and `upcoming`, reset with each flush
    PictureToRgba toRgba;
    // planesFrame's scaler to smaller 4:2:0 planes, for its sizes.
    ff::Sws planesScaler;
    QSize planesScalerFrom, planesScalerTo;
    ff::Frame currentFrame;
    ff::Frame upcoming; // the frame decoded after `currentFrame`, once it is
    bool currentIsSdr = false; // currentFrame is an SDR picture, or brought to one
    std::unique_ptr<HdrToSdr> toSdr; // made for the first HLG or PQ picture
    ff::Frame received;
    ff::Packet packet;
    int videoStreamIndex = -1;
    PictureShape shape; // how the video stream's pictures are shown
    int conversionThreads = 0;
    int decodingThreads = 0;
    double fileStartTime = 0.0;
    double currentPts = -100.0;
    bool endOfFile = false;
    bool drained = false;
    bool isImage = false;
    bool isGif = false;
    std::vector<ff::Frame> gifPictures; // every picture of a GIF, in decoding order
    double gifRate = 30.0;
    double gifLength = 0.0;             // the file's length; 0 when it tells none
    QRect area;
    bool opaque = false;
    double decodedPts = -1.0;
    double upcomingPts = 0.0;
    double frameRate = 30.0; // the video stream's (engine/decoding/FrameTiming.h)
    // Time of the frame decoded before `currentFrame`: NaN when unknown,
    // minus infinity when `currentFrame` is the first of the file.
    double previousPts = std::numeric_limits<double>::quiet_NaN();
    // Where the last seek landed: the key frame read first since, and the
    // first frame decoded since; whether that packet is still to come.
    SeekLead::Landing landing;
    bool landingPacketAwaited = false;
    // A seek that lands late goes back this often as its landings tell,
    // then to the start of the file.
    static constexpr int retreatsBeforeTheStart = 5;
    // The still's picture as read (turned upright, maybe reduced), for every
    // size asked for, and the whole picture's size as shown.
    // Reads the still at most `side` long.
    void readStill(int side);
    QImage stillPicture;
    QSize stillShown;
    bool stillRead = false; // read (or failed) since the open

    QByteArray scaleBuffer;
    QByteArray cachedPicture;
    int cachedWidth = 0;
    int cachedHeight = 0;
    QRect cachedArea; // of the cached still picture
    bool isText = false;
    QString textPayload;
    TextProperties textProperties;
    bool isColor = false;
    QColor colour;
    QString lastContentText;
};
