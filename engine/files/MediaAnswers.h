#pragma once

// The one record, for the whole process, of the media that did not answer (an
// open or read that waited past its answer limit, see ff::Interrupt::stalled)
// and of when each may be tried again. Every reader asks it before it opens
// a medium it would wait for, and tells it how the medium answered.
//
// The rule: a medium that did not answer may be tried again after
// `firstWait` (5 s); each try after that which does not answer either
// doubles the wait, up to `longestWait` (60 s). A note of silence from a
// read that began before the last one was taken (several readers of one
// medium give up together) does not lengthen the wait. One open or read that
// answers (a share that came back, a drive plugged in again) clears the
// record at once: the medium may be read and is no longer silent.
//
// Thread-safe: any thread may ask and note; `changed` is emitted on the
// thread that noted, so receivers connect it queued. Remembers media by
// path only, reads no file itself and knows nothing of projects. Beside
// silence it keeps one other failure: a still whose picture a read found it
// cannot read, with why in words for the user, until a read of it succeeds
// (a missing file is its readers' business).

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

class MediaAnswers : public QObject
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds firstWait{5000};
    static constexpr std::chrono::milliseconds longestWait{60000};

    // The process's record, kept until the process ends.
    static MediaAnswers &instance();
    // A record of its own, for a test.
    explicit MediaAnswers(QObject *parent = nullptr);
    ~MediaAnswers() override;

    // Whether a reader may open or read `path` now: true unless it did not
    // answer lately and its time to be tried again has not come.
    bool mayTry(const QString &path) const;
    void noteSilent(const QString &path);   // an open or read did not answer within its limit
    void noteAnswered(const QString &path); // an open or read of it answered
    bool isSilent(const QString &path) const;
    // A read of the still `path` answered and found its picture cannot be
    // read (`why`), or read it; why, or empty when no read found that since
    // it last read.
    void noteUnreadable(const QString &path, const QString &why);
    void noteReadable(const QString &path);
    QString unreadable(const QString &path) const;

    // How long until `path` may be tried again: zero when it may be now
    // (silent or not).
    std::chrono::milliseconds retryIn(const QString &path) const;
    // The media noted silent and not answered since.
    QStringList silentMedia() const;
    // The wait after the `failures`-th try in a row that did not answer.
    std::chrono::milliseconds waitAfter(int failures) const;

    // For tests: other waits (for the tries from now on), and another clock.
    void setWaits(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    void setClock(std::function<Clock::time_point()> now);

signals:
    void changed(const QString &path); // from any thread; connect queued

private:
    struct Record
    {
        int failures = 0;
        Clock::time_point retryAt;
    };

    // Under the mutex.
    Clock::time_point now() const;
    std::chrono::milliseconds waitLocked(int failures) const;

    mutable std::mutex m_mutex;
    std::map<QString, Record> m_records;
    std::map<QString, QString> m_unreadable; // why, by path
    std::chrono::milliseconds m_first = firstWait;
    std::chrono::milliseconds m_longest = longestWait;
    std::function<Clock::time_point()> m_clock;
};
