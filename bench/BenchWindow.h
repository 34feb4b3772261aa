#pragma once

// What the benchmarks that drive the main window share: its questions
// answered, and showing it where the platform can.

#include "app/shell/DialogSeam.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

namespace BenchWindow {

// Every question the window asks gets "Discard" or "No"; file choosers are cancelled.
inline void answerEverything()
{
    Dialogs::setHook([](const Dialogs::Request &request) {
        Dialogs::Answer answer;
        answer.button = request.buttons.testFlag(QMessageBox::Discard) ? QMessageBox::Discard : QMessageBox::No;
        return answer;
    });
}

// The offscreen platform cannot show the preview's GL widget.
inline void showIfPossible(QWidget &window)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        window.show();
}

} // namespace BenchWindow
