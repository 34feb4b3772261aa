#include "workers/MediaPresenceWorker.h"

#include "engine/files/FileDevice.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// How many paths are looked at side by side: enough that media on several
// file systems, or many on one that answers, do not wait for each other.
constexpr int lookersAtOnce = 8;

// The paths of one file system: indexes into the request's paths.
struct Group
{
    std::vector<int> paths;
    std::size_t next = 0;  // the next to be looked at
    std::size_t left = 0;  // not answered yet
    bool answered = false; // its first look answered: the others may go
};

} // namespace

MediaPresenceWorker::MediaPresenceWorker(QObject *parent, std::chrono::milliseconds answerLimit)
    : QueueWorker(parent, answerLimit)
    , answerLimit(answerLimit)
{
    startWorker();
}

MediaPresenceWorker::~MediaPresenceWorker()
{
    stopWorker();
}

void MediaPresenceWorker::check(const QStringList &paths, int ticket, int generation)
{
    enqueue({paths, ticket, generation});
}

std::vector<FilePresence> MediaPresenceWorker::work(const PresenceRequest &request)
{
    const int count = int(request.paths.size());
    std::vector<Group> groups;
    std::map<ff::FileDevice, std::size_t> groupOf;
    for (int i = 0; i < count; ++i) {
        const auto [at, made] = groupOf.try_emplace(ff::deviceOf(request.paths.at(i)), groups.size());
        if (made)
            groups.emplace_back();
        Group &group = groups[at->second];
        group.paths.push_back(i);
        ++group.left;
    }
    std::vector<FilePresence> answers(std::size_t(count), FilePresence::NotAnswering);
    std::mutex mutex;
    std::condition_variable moved; // a first look answered
    const auto look = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            // The next path that may be looked at: the first of a file
            // system, or another of one whose first answered.
            Group *taken = nullptr;
            bool waiting = false;
            for (Group &group : groups) {
                if (group.next == group.paths.size())
                    continue;
                if (group.next == 0 || group.answered) {
                    taken = &group;
                    break;
                }
                waiting = true;
            }
            if (!taken) {
                if (!waiting)
                    return;
                moved.wait(lock);
                continue;
            }
            const int index = taken->paths[taken->next++];
            lock.unlock();
            // Each path has an answer limit of its own; a stop or a newer
            // project ends every look at once.
            ff::Interrupt interrupt(answerLimit, &jobInterrupt());
            const FilePresence answer = ff::presenceOf(request.paths.at(index), interrupt);
            lock.lock();
            answers[std::size_t(index)] = answer;
            taken->answered = true;
            moved.notify_all();
            if (--taken->left > 0 || jobCancelled())
                continue;
            QStringList paths;
            std::vector<FilePresence> said;
            for (int i : taken->paths) {
                paths << request.paths.at(i);
                said.push_back(answers[std::size_t(i)]);
            }
            emit checked(paths, said, request.ticket, request.generation, false);
        }
    };
    std::vector<std::thread> lookers;
    for (int i = 1; i < std::min(count, lookersAtOnce); ++i)
        lookers.emplace_back(look);
    look();
    for (std::thread &looker : lookers)
        looker.join();
    return answers;
}

void MediaPresenceWorker::deliver(const PresenceRequest &request, std::vector<FilePresence>)
{
    // Every path was answered with its file system.
    emit checked({}, {}, request.ticket, request.generation, true);
}
