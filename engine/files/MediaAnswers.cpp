/*
 * Keeps two maps by path, one of media that did not answer and one of why a still cannot be read,
 * behind a single mutex. The queries lock it, look up and return copies. The notes change a map in
 * an inner block and emit `changed` only after that block has released the lock, because a
 * directly connected receiver may query the record again and the mutex is not recursive. A note
 * that alters nothing returns early and emits nothing.
 */
#include "engine/files/MediaAnswers.h"

#include <QCoreApplication>

#include <algorithm>

MediaAnswers &MediaAnswers::instance()
{
    // Never destroyed: readers may still note while the process ends.
    static MediaAnswers *const record = [] {
        // moveToThread has to be called from the thread the object lives in, which holds here
        // because this thread has just made it.
        auto *made = new MediaAnswers;
        // Whichever reader asks first, the record belongs with the program's
        // main thread, not with a worker's that ends.
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *record;
}

MediaAnswers::MediaAnswers(QObject *parent)
    : QObject(parent)
{
}

MediaAnswers::~MediaAnswers() = default;

MediaAnswers::Clock::time_point MediaAnswers::now() const
{
    // Runs with the mutex held, so a clock set by setClock must not call back into this record.
    return m_clock ? m_clock() : Clock::now();
}

std::chrono::milliseconds MediaAnswers::waitAfter(int failures) const
{
    std::lock_guard lock(m_mutex);
    return waitLocked(failures);
}

std::chrono::milliseconds MediaAnswers::waitLocked(int failures) const
{
    std::chrono::milliseconds wait = m_first;
    // With the default waits, 1 to 5 failures give 5, 10, 20, 40 and 60 s, the last doubled to 80
    // and then cut. Stopping at the longest wait also keeps a large count from overflowing.
    for (int i = 1; i < failures && wait < m_longest; ++i)
        wait *= 2;
    return std::min(wait, m_longest);
}

bool MediaAnswers::mayTry(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_records.find(path);
    return it == m_records.end() || now() >= it->second.retryAt;
}

void MediaAnswers::noteSilent(const QString &path)
{
    if (path.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        const Clock::time_point at = now();
        const auto it = m_records.find(path);
        // A read begun before the last note gave up with it: the same silence.
        if (it != m_records.end() && at < it->second.retryAt)
            return;
        // With the default waits, silence at 0 s allows a retry at 5 s; another at 3 s is ignored,
        // and one at 6 s counts as the second and moves the retry to 16 s.
        const int failures = it == m_records.end() ? 1 : it->second.failures + 1;
        m_records[path] = Record{failures, at + waitLocked(failures)};
    }
    emit changed(path);
}

void MediaAnswers::noteAnswered(const QString &path)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_records.erase(path) == 0)
            return;
    }
    emit changed(path);
}

void MediaAnswers::noteUnreadable(const QString &path, const QString &why)
{
    if (path.isEmpty() || why.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        // This inserts an empty reason for a new path, which never equals `why` since empty ones
        // were turned away above.
        QString &known = m_unreadable[path];
        if (known == why)
            return;
        known = why;
    }
    emit changed(path);
}

void MediaAnswers::noteReadable(const QString &path)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_unreadable.erase(path) == 0)
            return;
    }
    emit changed(path);
}

QString MediaAnswers::unreadable(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_unreadable.find(path);
    return it == m_unreadable.end() ? QString() : it->second;
}

bool MediaAnswers::isSilent(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    // Stays true once the wait is over; only noteAnswered ends the silence.
    return m_records.count(path) > 0;
}

std::chrono::milliseconds MediaAnswers::retryIn(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_records.find(path);
    if (it == m_records.end())
        return std::chrono::milliseconds(0);
    // Rounded up, so that 0.4 ms left gives 1 ms and not zero while mayTry still refuses.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(it->second.retryAt - now());
    return std::max(left, std::chrono::milliseconds(0));
}

QStringList MediaAnswers::silentMedia() const
{
    std::lock_guard lock(m_mutex);
    QStringList paths;
    for (const auto &entry : m_records)
        paths << entry.first;
    return paths;
}

void MediaAnswers::setWaits(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    std::lock_guard lock(m_mutex);
    // Retry times already noted stay as they are.
    m_first = first;
    m_longest = std::max(first, longest);
}

void MediaAnswers::setClock(std::function<Clock::time_point()> clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}
