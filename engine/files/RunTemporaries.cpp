#include "engine/files/RunTemporaries.h"

#include "engine/files/FfmpegInterrupt.h"
#include "engine/files/FileCallPool.h"
#include "engine/system/RunIdentity.h"

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <mutex>
#include <utility>

namespace RunTemporaries {

namespace {

const QString tagPrefix = QStringLiteral("part-");

// The list and where it goes; guarded by its mutex, which a change holds
// while the record is written, so records are written in order.
struct Record
{
    std::mutex mutex;
    QStringList paths;
    std::function<void(const QStringList &)> write;
};

Record &record()
{
    static Record *const instance = new Record; // outlives every thread that writes it
    return *instance;
}

void changed(Record &list)
{
    if (list.write)
        list.write(list.paths);
}

// Whether `fileName` carries the tag of the run `run` ("<identity>[-<number>]"):
// ".<name>.part-<identity>-<n>[.<suffix>]".
bool taggedBy(const QString &fileName, const QString &run)
{
    const qsizetype at = fileName.lastIndexOf(QLatin1Char('.') + tagPrefix);
    if (at < 0)
        return false;
    const QString rest = fileName.mid(at + 1 + tagPrefix.size()).section(QLatin1Char('.'), 0, 0);
    const qsizetype counter = rest.lastIndexOf(QLatin1Char('-'));
    if (counter <= 0)
        return false;
    const QString identity = rest.left(counter);
    return run == identity || run.startsWith(identity + QLatin1Char('-'));
}

// The removal of one leftover; owns its copy of the path, so that one given
// up on touches nothing of its caller's.
class RemoveCall : public ff::FileCall
{
public:
    explicit RemoveCall(const QString &path)
        : FileCall(ff::deviceOf(path))
        , m_path(path)
    {
    }

protected:
    void run() override
    {
        // A link or a folder of that name is no temporary a run made.
        const QFileInfo file(m_path);
        if (file.isFile() && !file.isSymLink())
            QFile::remove(m_path);
    }

private:
    const QString m_path;
};

} // namespace

QString tag()
{
    return tagPrefix + RunIdentity::ofThisRun() + QLatin1Char('-');
}

void recordIn(std::function<void(const QStringList &paths)> write)
{
    Record &list = record();
    std::lock_guard lock(list.mutex);
    list.write = std::move(write);
    if (!list.paths.isEmpty())
        changed(list);
}

void add(const QString &path)
{
    Record &list = record();
    std::lock_guard lock(list.mutex);
    list.paths << path;
    changed(list);
}

void remove(const QString &path)
{
    Record &list = record();
    std::lock_guard lock(list.mutex);
    if (list.paths.removeOne(path))
        changed(list);
}

void removeLeftovers(const QStringList &paths, const QString &run, std::chrono::milliseconds answerLimit)
{
    for (const QString &path : paths) {
        if (!QFileInfo(path).isAbsolute() || !taggedBy(QFileInfo(path).fileName(), run))
            continue;
        ff::Interrupt interrupt(answerLimit);
        ff::FileCallPool::run(std::make_shared<RemoveCall>(path), interrupt);
    }
}

} // namespace RunTemporaries
