#pragma once

// Answers the program's modal dialogs in a test and keeps what was asked.
// Queued answers are given in order; with none left a question gets an empty
// answer (no button, cancelled, rejected). Removes its hook when destroyed.

#include "app/shell/DialogSeam.h"

#include <QDialog>

#include <deque>
#include <functional>
#include <vector>

class DialogScript
{
public:
    // Answers one request; it may work the request's dialog first.
    using Responder = std::function<Dialogs::Answer(const Dialogs::Request &)>;

    DialogScript()
    {
        Dialogs::setHook([this](const Dialogs::Request &request) {
            asked.push_back(request);
            if (responders.empty())
                return Dialogs::Answer();
            const Responder next = std::move(responders.front());
            responders.pop_front();
            return next(request);
        });
    }
    ~DialogScript() { Dialogs::setHook({}); }
    DialogScript(const DialogScript &) = delete;
    DialogScript &operator=(const DialogScript &) = delete;

    void respond(Responder responder) { responders.push_back(std::move(responder)); }
    // Works the program's dialog of type `D` as a user would, then accepts it.
    template<typename D>
    static Responder accepting(std::function<void(D &)> fill)
    {
        return [fill](const Dialogs::Request &request) {
            Dialogs::Answer answer;
            if (auto *dialog = qobject_cast<D *>(request.dialog)) {
                fill(*dialog);
                answer.result = QDialog::Accepted;
            }
            return answer;
        };
    }
    void answer(const Dialogs::Answer &answer)
    {
        respond([answer](const Dialogs::Request &) { return answer; });
    }
    void answerButton(QMessageBox::StandardButton button)
    {
        Dialogs::Answer a;
        a.button = button;
        answer(a);
    }
    void answerFile(const QString &path)
    {
        Dialogs::Answer a;
        a.files = QStringList{path};
        answer(a);
    }

    std::vector<Dialogs::Request> asked;

private:
    std::deque<Responder> responders;
};
