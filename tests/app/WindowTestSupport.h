#pragma once

// Helpers of the main window tests: a settings store of the test's own, and a
// recorder that answers every modal dialog through the dialog seam.

#include "app/DialogSeam.h"

#include <QSettings>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <vector>

namespace WindowTestSupport {

// Points the user settings of this process at a fresh folder, so that tests
// running side by side never share a store. Construct before any QSettings.
class IsolatedSettings
{
public:
    IsolatedSettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }
    // Empties the store between test functions.
    static void clear()
    {
        QSettings(QStringLiteral("Kelvane"), QStringLiteral("Kelvane")).clear();
    }

private:
    QTemporaryDir dir;
};

// Answers the dialog requests in turn with the queued responders and keeps
// every request. A request with no responder left is answered with an empty
// answer (cancel). Removes its hook when it goes.
class DialogRecorder
{
public:
    using Responder = std::function<Dialogs::Answer(const Dialogs::Request &)>;

    DialogRecorder()
    {
        Dialogs::setHook([this](const Dialogs::Request &request) {
            requests.push_back(request);
            if (responders.empty())
                return Dialogs::Answer();
            Responder next = std::move(responders.front());
            responders.pop_front();
            return next(request);
        });
    }
    ~DialogRecorder() { Dialogs::setHook({}); }
    DialogRecorder(const DialogRecorder &) = delete;
    DialogRecorder &operator=(const DialogRecorder &) = delete;

    void then(Responder responder) { responders.push_back(std::move(responder)); }
    void thenButton(QMessageBox::StandardButton button)
    {
        then([button](const Dialogs::Request &) {
            Dialogs::Answer answer;
            answer.button = button;
            return answer;
        });
    }
    void thenFile(const QString &path)
    {
        then([path](const Dialogs::Request &) {
            Dialogs::Answer answer;
            answer.files = QStringList{path};
            return answer;
        });
    }

    std::vector<Dialogs::Request> requests;

private:
    std::deque<Responder> responders;
};

} // namespace WindowTestSupport
