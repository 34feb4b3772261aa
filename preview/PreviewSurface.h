#pragma once

// The native OpenGL window that the preview presents its picture in, placed
// inside the preview widget so that the rest of the main window stays
// raster: an update of any other widget composes nothing through OpenGL.
// It takes no input (mouse and wheel fall through to the widget below) and
// draws nothing itself: it reports when it is exposed or resized.

#include <QWindow>

#include <functional>

class PreviewSurface : public QWindow
{
    Q_OBJECT

public:
    explicit PreviewSurface(std::function<void()> exposed);

protected:
    void exposeEvent(QExposeEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::function<void()> m_exposed;
};
