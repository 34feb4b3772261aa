#pragma once

// Transcodes imported video files into small all-key-frame H.264 proxies in
// the temporary folder, which the preview decodes in place of the source.
// A proxy is at most 1280 pixels wide and shows at every time the source's
// frame at that time (the file's start being 0). Pictures and sound files
// are not queued; a failed or interrupted proxy, or one whose source stops
// answering, leaves no file and is not signalled.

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
    // folder; an existing file of that name is taken as it is. Empty when
    // there is no proxy.
    QString generateProxy(const MediaRequest &request, ff::Interrupt *interrupt = nullptr) const;
    // Transcodes `source` into `output`; on failure, cancellation (of the
    // job or of `interrupt`) or a source that stops answering removes
    // `output` and returns false. Without an interrupt, reads end on the
    // default answer limit.
    bool writeProxy(const QString &source, const QString &output, ff::Interrupt *interrupt = nullptr) const;

    static bool wantsProxy(const QString &path);
    // Width limited to 1280, height following it, both even.
    static QSize proxySize(int width, int height);
    static QString proxyPath(int mediaId, qint64 msecsSinceEpoch);

signals:
    void proxyReady(int mediaId, QString proxyPath, int generation);

protected:
    QString work(const MediaRequest &request) override;
    void deliver(const MediaRequest &request, QString path) override;

private:
    bool transcode(const QString &source, const QString &output, ff::Interrupt &reads) const;
};
