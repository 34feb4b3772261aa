#pragma once

// The picture of one medium at a requested time and output size, decoded
// synchronously on the caller's thread (export, tracking). Built for steadily
// increasing times: decodes forwards and seeks only when the time jumps.
// Pictures are RGBA, letterboxed and centred in the output size. A GIF's
// pictures are decoded once and loop as the preview's decoder shows them.

#include "engine/FfmpegHandles.h"
#include "model/TextProperties.h"

#include <QByteArray>
#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include <limits>
#include <vector>

class ClipFrameSource
{
public:
    ClipFrameSource();
    ~ClipFrameSource();
    ClipFrameSource(const ClipFrameSource &) = delete;
    ClipFrameSource &operator=(const ClipFrameSource &) = delete;

    // `isGif`: the medium loops as a GIF (engine/GifLoop.h), over the file's
    // own length as in the preview; the medium's `duration` changes nothing.
    bool open(const QString &path, bool isImage, bool isGif, double duration);
    void close();

    // On success `out` holds at least width x height x 4 bytes, the picture in
    // front, and `stride` is width x 4; on failure both are left alone.
    bool getFrame(double time, QByteArray &out, int width, int height, int &stride);

    // The size a picture takes when letterboxed into an output size: its
    // aspect ratio kept (when it differs by more than 0.01), both sides even.
    static QSize letterboxed(QSize picture, QSize output);

    // Where the last picture lies within its output size, the bars around
    // it aside (the whole output for generated media).
    QRect pictureArea() const { return area; }

private:
    void seekTo(double time);
    void decodeNext();
    void decodeUntil(double wanted);
    bool takeFrame();
    bool fileFrame(double time, QByteArray &out, int width, int height);
    // Positions `currentFrame` at the picture shown at `time`.
    bool decodeAt(double time);
    void decodeGifPictures();
    // Scales `currentFrame` into `out`, letterboxed in width x height.
    bool scaleCurrent(QByteArray &out, int width, int height);

    QString path;
    ff::FormatContext formatContext;
    ff::CodecContext codecContext;
    ff::Sws scaler;
    ff::Frame currentFrame;
    ff::Frame received;
    ff::Packet packet;
    int videoStreamIndex = -1;
    int scalerSrcWidth = 0, scalerSrcHeight = 0, scalerSrcFormat = -1, scalerDstWidth = 0, scalerDstHeight = 0;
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
    double decodedPts = -1.0;
    // Time of the frame decoded before `currentFrame`: NaN when unknown,
    // minus infinity when `currentFrame` is the first of the file.
    double previousPts = std::numeric_limits<double>::quiet_NaN();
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
