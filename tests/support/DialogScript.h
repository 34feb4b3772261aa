#pragma once

// Answers the program's modal dialogs in a test and keeps what was asked.
// Queued answers are given in order; with none left a question gets an empty
// answer (no button, cancelled, rejected). Removes its hook when destroyed.

#include "app/DialogSeam.h"

#include <deque>
#include <vector>

class DialogScript
{
public:
    DialogScript()
    {
        Dialogs::setHook([this](const Dialogs::Request &request) {
            asked.push_back(request);
            if (answers.empty())
                return Dialogs::Answer();
            const Dialogs::Answer answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~DialogScript() { Dialogs::setHook({}); }
    DialogScript(const DialogScript &) = delete;
    DialogScript &operator=(const DialogScript &) = delete;

    void answer(const Dialogs::Answer &answer) { answers.push_back(answer); }
    void answerButton(QMessageBox::StandardButton button)
    {
        Dialogs::Answer a;
        a.button = button;
        answers.push_back(a);
    }

    std::vector<Dialogs::Request> asked;

private:
    std::deque<Dialogs::Answer> answers;
};
