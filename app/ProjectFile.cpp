#include "app/ProjectFile.h"

#include "engine/files/BoundedFile.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/files/FileCallPool.h"
#include "model/TimelineModel.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QSaveFile>

#include <functional>
#include <memory>
#include <thread>

namespace ProjectFile {

namespace {

// Where a write given to the file-call pool stands. The writer moves it from
// Writing to Committing just before its file takes the target's place, and
// to Committed once it has; the caller that gives the write up moves it from
// Writing to GivenUp: only one of them wins, so a write given up never takes
// the place. A write that had taken it when it was given up is done; one
// given up while its file was still taking the place is told by the wait's
// outcome (the file did not answer), though the place may yet be taken.
enum Stage : int { Writing, Committing, Committed, GivenUp };

// `write`, with `mayCommit` asked (once the bytes are written) whether the
// file may take the target's place.
bool writeWhole(const TimelineModel &model, const QString &path, const std::function<bool()> &cancelled,
                const std::function<bool()> &mayCommit)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(model.toJson()).toJson(QJsonDocument::Indented);
    // A short write (a full disk, a size limit) is no error to QSaveFile,
    // so the count is checked; an unfinished copy goes with `file`. The
    // bytes leave the file's buffer before the last look: what `commit`
    // then does is quick unless the share stopped answering.
    if (cancelled() || file.write(bytes) != bytes.size() || !file.flush() || !mayCommit())
        return false;
    return file.commit();
}

} // namespace

bool write(const TimelineModel &model, const QString &path, const std::atomic<bool> *cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    return writeWhole(model, path, cancelled, [&cancelled] { return !cancelled(); });
}

namespace {

// A call on the project file, run on the file-call pool: it owns what it
// reads and writes, so a call given up touches nothing of its caller's.
class ProjectCall : public ff::FileCall
{
public:
    ProjectCall(const QString &path, std::function<bool()> job)
        : FileCall(ff::deviceOf(path))
        , m_job(std::move(job))
    {
    }
    bool succeeded() const { return m_succeeded; }

protected:
    void run() override { m_succeeded = m_job(); }

private:
    const std::function<bool()> m_job;
    bool m_succeeded = false;
};

// Runs `wait` (which waits on the file-call pool, looking at `interrupt`) on
// a thread of its own, while this thread's events go on. When this thread's
// event loops are ended (the program quits), `interrupt` is cancelled and
// the wait, which then ends within a poll step, is joined.
void waitWithEvents(ff::Interrupt &interrupt, const std::function<void()> &wait)
{
    QEventLoop loop;
    std::atomic<bool> over{false};
    std::thread waiter([&] {
        wait();
        over = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!over)
        loop.exec();
    if (!over)
        interrupt.cancel();
    waiter.join();
}

Outcome outcomeOf(ff::FileCallPool::Outcome pool, bool succeeded)
{
    switch (pool) {
    case ff::FileCallPool::Outcome::Answered:
        return succeeded ? Outcome::Done : Outcome::Failed;
    case ff::FileCallPool::Outcome::NotAnswering:
        return Outcome::NotAnswering;
    case ff::FileCallPool::Outcome::NoThread:
        return Outcome::Failed;
    case ff::FileCallPool::Outcome::Stopped:
        break;
    }
    return Outcome::Stopped;
}

Outcome runAnswering(const std::shared_ptr<ProjectCall> &call, std::chrono::milliseconds answerLimit)
{
    ff::Interrupt interrupt(answerLimit);
    ff::FileCallPool::Outcome pool = ff::FileCallPool::Outcome::Stopped;
    waitWithEvents(interrupt, [&] { pool = ff::FileCallPool::run(call, interrupt); });
    return outcomeOf(pool, pool == ff::FileCallPool::Outcome::Answered && call->succeeded());
}

} // namespace

Read readAnswering(const QString &path, qint64 maximumSize, std::chrono::milliseconds answerLimit)
{
    const auto bytes = std::make_shared<QByteArray>();
    const auto call = std::make_shared<ProjectCall>(path, [bytes, path, maximumSize] {
        BoundedFile file = BoundedFile::read(path, maximumSize);
        *bytes = std::move(file.bytes);
        return file.ok;
    });
    Read read;
    read.outcome = runAnswering(call, answerLimit);
    if (read.outcome == Outcome::Done)
        read.bytes = std::move(*bytes);
    return read;
}

Outcome writeAnswering(const TimelineModel &model, const QString &path, std::chrono::milliseconds answerLimit)
{
    const auto stage = std::make_shared<std::atomic<int>>(Writing);
    const auto call = std::make_shared<ProjectCall>(path, [copy = model, path, stage] {
        const auto givenUp = [&stage] { return stage->load() == GivenUp; };
        const auto mayCommit = [&stage] {
            int writing = Writing;
            return stage->compare_exchange_strong(writing, Committing);
        };
        const bool written = writeWhole(copy, path, givenUp, mayCommit);
        if (written)
            *stage = Committed;
        return written;
    });
    const Outcome outcome = runAnswering(call, answerLimit);
    if (outcome == Outcome::Done)
        return outcome;
    // Given up: late, the write must not replace the file; but one that has
    // replaced it is done, however late its answer.
    int writing = Writing;
    if (!stage->compare_exchange_strong(writing, GivenUp) && writing == Committed)
        return Outcome::Done;
    return outcome;
}

FilePresence presenceAnswering(const QString &path, std::chrono::milliseconds answerLimit)
{
    ff::Interrupt interrupt(answerLimit);
    FilePresence presence = FilePresence::NotAnswering;
    waitWithEvents(interrupt, [&] { presence = ff::presenceOf(path, interrupt); });
    return presence;
}

} // namespace ProjectFile
