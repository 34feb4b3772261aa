#pragma once

// Loads the still pictures that effects take as an image parameter off the
// caller's thread, so that a medium that does not answer never holds the
// caller: the caller asks (on every render tick, if it likes), goes on, and
// gets `loaded` once the picture is there. Keeps no pictures itself (the
// caller caches what it gets).
//
// A path is read by at most one load at a time, whoever asks for it. A load
// that failed is remembered, so that asking again reads nothing:
// - a medium that did not answer is read again once the process's record of
//   media answers (MediaAnswers) says it may be tried;
// - a file that is missing or is not a picture is looked at again (its
//   presence, size and modification time, off the caller's thread) at most
//   every `lookAgainAfter`, and read again only when that changed; a new
//   path is another file, and `clear` forgets every failure.
// Every call on the file (the look and the read) runs on the file-call pool
// within the answer limit, so that ending a load never waits for a file on a
// share that stopped answering.

#include "engine/files/FilePresence.h"

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <list>
#include <map>
#include <memory>

class PictureLoader : public QObject
{
    Q_OBJECT

public:
    // How often a file that failed to load is looked at again, at most.
    static constexpr std::chrono::milliseconds lookAgainAfter{2000};

    explicit PictureLoader(QObject *parent = nullptr);
    // Ends every load under way and waits for their threads, which leave
    // their file's calls within a poll step of the file-call pool.
    ~PictureLoader() override;

    // Starts loading the picture of `path` for `mediaId` unless it is loading
    // already or failed before (see above). Returns at once.
    void request(int mediaId, const QString &path);
    // Forgets every load and failure: loads under way are ended and never
    // reported. Their threads are joined once they have ended.
    void clear();

    // Loads under way.
    int loading() const { return int(m_loads.size()); }

signals:
    // A requested picture, converted to RGBA 8888 (null when it did not load).
    void loaded(int mediaId, std::shared_ptr<QImage> picture);

private:
    struct Failure
    {
        bool silent = false; // did not answer: the record of media answers decides
        ff::FileLook stamp;  // what the failed load saw of its file: looking again tells whether it changed
        std::chrono::steady_clock::time_point lookAgainAt;
    };
    struct Load;
    struct Outcome;

    void start(const QString &path, const Failure *failed);
    void finished(Load *load, const Outcome &outcome);

    std::list<std::unique_ptr<Load>> m_loads;
    std::map<QString, Failure> m_failures; // by path
};
