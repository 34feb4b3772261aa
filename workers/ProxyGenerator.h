#pragma once

// Transcodes imported video files into small all-key-frame H.264 proxies in
// the temporary folder, which the preview decodes in place of the source.
// A proxy is made only where it pays (`proxyPays`: a picture wider than a
// proxy, or one costlier to decode, and no alpha, which a proxy would lose)
// and is dropped once it grows past its source's size in bytes. A proxy is
// at most 1280 pixels wide, is shown as its source is (the same turn, mirror
// and pixel shape) and shows at every time the source's frame at that time
// (the file's start being 0). Every job ends in `proxyReady` or, when the
// medium is to play from its own file (no proxy pays, or making one failed
// or its source stopped answering: no file is left), in `noProxy`; a job
// cancelled by a stop or a newer project says nothing. Files named as
// pictures or sound are not queued, and a picture of any name gets no proxy.

#include "workers/MediaRequest.h"
#include "workers/QueueWorker.h"

#include <QSize>
#include <QString>

#include <chrono>

class ProxyGenerator : public QueueWorker<MediaRequest, QString>
{
    Q_OBJECT

public:
    // `answerLimit`: how long a read waits for a medium that does not answer.
    explicit ProxyGenerator(QObject *parent = nullptr,
                            std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);
    ~ProxyGenerator() override;

    // Queues the file unless its name ends in a picture or sound extension.
    void requestProxy(int mediaId, const QString &path, int generation = 0);

    // Makes the proxy of one file under its own name in the temporary
    // folder when one pays; an existing file of that name is taken as it
    // is. Empty when there is no proxy.
    QString generateProxy(const MediaRequest &request, ff::Interrupt *interrupt = nullptr);
    // Transcodes `source` into `output`, whether a proxy pays or not; on
    // failure, cancellation (of the job or of `interrupt`) or a source that
    // stops answering removes `output` and returns false. Without an
    // interrupt, reads end on the default answer limit. As a job, lets
    // others first between packets.
    bool writeProxy(const QString &source, const QString &output, ff::Interrupt *interrupt = nullptr);

    // Whether a proxy pays for a video stream, from its codec (an AVCodecID),
    // the pixel format its decoder gives (an AVPixelFormat) and its stored
    // size. Never for pictures with alpha, nor for pixel formats FFmpeg does
    // not know. Otherwise when the picture is wider than a proxy, or when it
    // costs clearly more to decode than the proxy would at the same size: a
    // codec other than the light long-standing ones (H.264, MPEG-1/2/4 Part 2,
    // H.263, VP8, Theora, Motion JPEG), more than 8 bits, or colour other
    // than 4:2:0.
    static bool proxyPays(int codecId, int pixelFormat, QSize stored);
    static bool wantsProxy(const QString &path);
    // Width limited to 1280, height following it, both even.
    static QSize proxySize(int width, int height);
    static QString proxyPath(int mediaId, qint64 msecsSinceEpoch);

signals:
    void proxyReady(int mediaId, QString proxyPath, int generation);
    // No proxy comes for the medium: it plays from its own file.
    void noProxy(int mediaId, int generation);

protected:
    QString work(const MediaRequest &request) override;
    void deliver(const MediaRequest &request, QString path) override;

private:
    bool write(const QString &source, const QString &output, ff::Interrupt *interrupt, bool whenItPays);
    bool transcode(const QString &source, const QString &output, ff::Interrupt &reads, bool whenItPays);
};
