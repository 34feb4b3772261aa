#pragma once

// The picture of one medium at a requested time and output size, decoded
// synchronously on the caller's thread (export, tracking). Built for steadily
// increasing times: decodes forwards and seeks only when the time jumps.
// Pictures are RGBA, letterboxed and centred in the output size.

#include "engine/FfmpegHandles.h"
#include "model/TextProperties.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

#include <limits>

class ClipFrameSource
{
public:
    ClipFrameSource();
    ~ClipFrameSource();
    ClipFrameSource(const ClipFrameSource &) = delete;
    ClipFrameSource &operator=(const ClipFrameSource &) = delete;

    bool open(const QString &path, bool isImage, bool loop, double duration);
    void close();

    // On success `out` holds at least width x height x 4 bytes, the picture in
    // front, and `stride` is width x 4; on failure both are left alone.
    bool getFrame(double time, QByteArray &out, int width, int height, int &stride);

    // The size a picture takes when letterboxed into an output size: its
    // aspect ratio kept (when it differs by more than 0.01), both sides even.
    static QSize letterboxed(QSize picture, QSize output);

private:
    void seekTo(double time);
    void decodeNext();
    void decodeUntil(double wanted);
    bool takeFrame();
    bool fileFrame(double time, QByteArray &out, int width, int height);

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
    bool loop = false;
    double duration = 0.0;
    double decodedPts = -1.0;
    // Time of the frame decoded before `currentFrame`: NaN when unknown,
    // minus infinity when `currentFrame` is the first of the file.
    double previousPts = std::numeric_limits<double>::quiet_NaN();
    QByteArray scaleBuffer;
    QByteArray cachedPicture;
    int cachedWidth = 0;
    int cachedHeight = 0;
    bool isText = false;
    QString textPayload;
    TextProperties textProperties;
    bool isColor = false;
    QColor colour;
    QString lastContentText;
};
