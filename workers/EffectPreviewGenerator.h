#pragma once

// Renders the live previews of the effects library off screen on its own
// thread: for a drag payload and an animation phase it answers with a
// 160x90 picture of that effect or transition (EffectPreviewRenderer).
// Unlike the other queue workers its thread starts only with `ensureStarted`,
// on the GUI thread, because the off-screen surface must be made there; and
// it keeps one pending request per payload, the newest. Without OpenGL every
// answer is a black picture.

#include "workers/QueueWorker.h"

#include <QImage>
#include <QString>

#include <memory>

class EffectPreviewRenderer;
class QOffscreenSurface;
class QOpenGLContext;

struct PreviewRequest
{
    QString payload;
    double value = 0.5; // animation phase, 0..1
    int generation = 0;
};

class EffectPreviewGenerator : public QueueWorker<PreviewRequest, QImage>
{
    Q_OBJECT

public:
    explicit EffectPreviewGenerator(QObject *parent = nullptr);
    ~EffectPreviewGenerator() override;

    // GUI thread: makes the off-screen surface once and starts the thread
    // unless it runs. Requests made before are served once it runs.
    void ensureStarted();

    // Replaces any queued request for the same payload.
    void requestPreview(const QString &payload, double value);

signals:
    void previewReady(QString payload, QImage img);

protected:
    void beginThread() override;
    void endThread() override;
    QImage work(const PreviewRequest &request) override;
    void deliver(const PreviewRequest &request, QImage image) override;

private:
    QOffscreenSurface *surface = nullptr; // GUI thread's; used by the worker thread
    // The worker thread's alone, between beginThread and endThread.
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<EffectPreviewRenderer> renderer;
};
