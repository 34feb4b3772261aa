#include "workers/MediaPresenceWorker.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// How many paths are looked at side by side: enough that a few media on a
// share that does not answer cost one answer limit, not one each.
constexpr int lookersAtOnce = 8;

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
    std::vector<FilePresence> answers(std::size_t(count), FilePresence::NotAnswering);
    std::atomic<int> next{0};
    const auto look = [&] {
        for (int i = next++; i < count; i = next++) {
            // Each path has an answer limit of its own; a stop or a newer
            // project ends every look at once.
            ff::Interrupt interrupt(answerLimit, &jobInterrupt());
            answers[std::size_t(i)] = ff::presenceOf(request.paths.at(i), interrupt);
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

void MediaPresenceWorker::deliver(const PresenceRequest &request, std::vector<FilePresence> answers)
{
    emit checked(request.paths, std::move(answers), request.ticket, request.generation);
}
