#pragma once

// Asks, off the GUI thread, whether media files are there, a batch at a
// time: each path is looked at on a thread of its own (a few at once) and
// waits at most the answer limit, so one medium on a share that does not
// answer holds neither the others nor the window. The paths are looked at
// file system by file system (`ff::deviceOf`): one path of each first, and
// the others of a file system only once that one answered, so that a share
// that stopped answering costs one look's wait and one held call, after
// which its other paths are told at once that they do not answer. Each file
// system's answers go out as soon as all of its paths are answered; a batch
// of an older project generation is not answered. Reads nothing of the files.

#include "engine/files/FilePresence.h"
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
    // `answers[i]` tells of `paths[i]`. A batch is answered in parts, each
    // path in one of them; `last` marks the batch's last part (which may
    // hold no paths).
    void checked(QStringList paths, std::vector<FilePresence> answers, int ticket, int generation, bool last);

protected:
    std::vector<FilePresence> work(const PresenceRequest &request) override;
    void deliver(const PresenceRequest &request, std::vector<FilePresence> answers) override;

private:
    const std::chrono::milliseconds answerLimit;
};
