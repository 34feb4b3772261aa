#pragma once

// Asks, off the GUI thread, whether media files are there, a batch at a
// time: each path is looked at on a thread of its own (a few at once) and
// waits at most the answer limit, so one medium on a share that does not
// answer holds neither the others nor the window. The whole batch is
// answered at once; a batch of an older project generation is not answered.
// Reads nothing of the files.

#include "engine/FilePresence.h"
#include "workers/QueueWorker.h"

#include <QStringList>

#include <vector>

struct PresenceRequest
{
    QStringList paths;
    int ticket = 0;     // the caller's, handed back with the answers
    int generation = 0; // project generation, handed back with the answers
};

class MediaPresenceWorker : public QueueWorker<PresenceRequest, std::vector<FilePresence>>
{
    Q_OBJECT

public:
    explicit MediaPresenceWorker(QObject *parent = nullptr,
                                 std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);
    ~MediaPresenceWorker() override;

    void check(const QStringList &paths, int ticket, int generation);

signals:
    // `answers[i]` tells of `paths[i]`.
    void checked(QStringList paths, std::vector<FilePresence> answers, int ticket, int generation);

protected:
    std::vector<FilePresence> work(const PresenceRequest &request) override;
    void deliver(const PresenceRequest &request, std::vector<FilePresence> answers) override;

private:
    const std::chrono::milliseconds answerLimit;
};
