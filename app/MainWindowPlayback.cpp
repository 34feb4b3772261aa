// The render loop, the synchronisation of the video decoders with the
// playhead, and the transport: play, pause, seek and stepping.

#include "app/MainWindow.h"

#include "engine/VideoDecoder.h"

void MainWindow::renderLoop()
{
}

void MainWindow::debugLoop()
{
}

void MainWindow::syncDecoders(bool force, bool fast)
{
}

void MainWindow::regenerateClipThumbnails()
{
}

void MainWindow::onSeek(double time, bool fastSeek)
{
}

void MainWindow::setPlaying(bool play)
{
}

void MainWindow::togglePlayPause()
{
}

void MainWindow::triggerAccurateSeek()
{
}

void MainWindow::onIdleCacheTriggered()
{
}

void MainWindow::nextFrame()
{
}

void MainWindow::prevFrame()
{
}

void MainWindow::onArrowKeyStep(int direction, bool isRepeat)
{
}

void MainWindow::onNextKeyframe()
{
}

void MainWindow::onPrevKeyframe()
{
}

void MainWindow::toggleRippleEdit()
{
}
