#pragma once

// The program's start-up, everything `main` does: console, crash report
// mode, application object, the window's way of writing numbers, window
// icon, crash capture, theme, language, this run's marker (the safety copy of
// a run that did not end normally is kept aside and offered), the main
// window, the project named on the command line and the event loop.
// Exceptions that escape start-up or the event loop are reported on standard
// error and in a message box, and the result is then -1.

#include <functional>

class QWidget;

enum class StartupStep {
    ApplicationReady, // application, name, icon, crash capture and theme
    LanguageLoaded,
    WindowBuilt,
    WindowShown, // the event loop starts next
};

// A seam for tests and benchmarks; the program passes none.
struct StartupHooks {
    // Called on the GUI thread after each step, with the main window once it
    // exists. Whatever it throws takes the road of a start-up failure.
    std::function<void(StartupStep step, QWidget *window)> afterStep;
};

// The process's exit code: the event loop's result, 0 after the crash report
// mode, -1 after an exception.
int runKelvane(int argc, char **argv, const StartupHooks &hooks = {});
