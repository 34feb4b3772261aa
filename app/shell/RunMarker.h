#pragma once

// Marks this run of the program as under way and names the safety copy it
// owns, so that a later run can tell whether it ended normally and which
// copy was its. The marker is "run-<process id>-<boot id>-<start time>.marker"
// in the given folder: a process id alone comes back (after a power cut, in
// every container), the boot and the process's start time in it make the name
// this run's alone, and a name found taken all the same is never taken over
// (a number is added). It holds the process id, the copy's file name and the
// run's temporary files elsewhere (an export's, while it is written), is
// locked while the process lives and is removed by a normal end, or by a
// later run once that has dealt with what this one left. A run
// that crashed, was killed or lost its power leaves its marker behind, no
// longer locked; a run still going keeps its lock, so two runs at once never
// take each other for ended. On a file system without locks the process,
// boot and start time in a marker's name tell whether its run is going. A run that finds no other going as it starts
// writes the shared copy; one started beside another writes a copy named
// after its own marker, so that no run writes over another's. It decides
// nothing about what an ended run left; the caller does.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class RunMarker
{
public:
    // Another run, as its marker in the folder tells it.
    struct Run {
        QString marker;    // the marker's path
        QString identity;  // "<process id>-<boot id>-<start time>[-<number>]", as its name gives it
        QString copy;      // the file name of its safety copy in the folder; empty when it names none
        QStringList temporaries; // the paths of its temporary files elsewhere it had not removed
        QDateTime started; // when its marker was made
    };

    // Places this run's marker in `folder`, made when missing. `sharedCopy`
    // is the file name of the copy a run going alone writes.
    RunMarker(const QString &folder, const QString &sharedCopy);
    // Lets go of the marker, which stays: only endNormally removes it. After
    // a normal end, a copy of this run's own, which no later run writes
    // again, goes: whatever writes it must have ended by then.
    ~RunMarker();
    RunMarker(const RunMarker &) = delete;
    RunMarker &operator=(const RunMarker &) = delete;

    bool placed() const { return m_handle >= 0; }
    // This run's safety copy's file name in the folder: the shared one when
    // no other run was going as this one started, else one of its own.
    QString copy() const { return m_copy; }

    // The other runs whose markers are in the folder: those still going, and
    // those that ended otherwise than normally.
    QList<Run> goingRuns() const { return otherRuns(true); }
    QList<Run> endedRuns() const { return otherRuns(false); }
    // Removes the marker of a run that ended, once its copy is dealt with;
    // false when another run starting meanwhile removed it first.
    static bool forget(const Run &ended);

    // This run's temporary files elsewhere are `paths` from now on: the
    // marker holds them. From one thread at a time.
    void record(const QStringList &paths);

    // The run ends normally: its marker goes.
    void endNormally();

private:
    QList<Run> otherRuns(bool going) const;
    // Whether a run other than the one of `self` (a marker being placed
    // included) holds its marker locked.
    bool anotherRunGoing(const QString &self) const;

    // Platform parts (RunMarkerPosix.cpp).
    // The handle of a file made at `path` (never one already there, nor
    // through a link), locked for this process alone; -1, with `taken` set
    // when the name was taken.
    static int createLocked(const QString &path, bool *taken);
    // Whether a live process holds the marker at `path` locked; without
    // locks, whether the run its name gives is going.
    static bool heldByLiveRun(const QString &path);
    static void release(int handle);
    // The whole text of the marker of `handle` is `text` from now on.
    static bool rewrite(int handle, const QByteArray &text);

    QString m_folder;
    QString m_sharedCopy;
    QString m_copy;
    QString m_path;
    QByteArray m_text; // the marker's process id and copy, the lines before its temporaries
    int m_handle = -1;
    bool m_endedNormally = false;
};
