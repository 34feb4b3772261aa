#pragma once

// Marks this run of the program as under way, so that a later run can tell
// whether it ended normally: a file of this process's own in the given
// folder ("run-<process id>.marker", holding the id), locked while the
// process lives and removed only by a normal end. A run that crashed, was
// killed or lost its power leaves its file behind, no longer locked; a run
// still going keeps its lock, so two runs at once never take each other for
// ended. It decides nothing about what an ended run left; the caller does.

#include <QDateTime>
#include <QString>

class RunMarker
{
public:
    // Places this run's marker in `folder`, made when missing.
    explicit RunMarker(const QString &folder);
    // Lets go of the marker, which stays: only endNormally removes it.
    ~RunMarker();
    RunMarker(const RunMarker &) = delete;
    RunMarker &operator=(const RunMarker &) = delete;

    bool placed() const { return m_handle >= 0; }

    // Removes the markers that runs which are no longer going left in the
    // folder, this run's aside, and returns when the earliest of those runs
    // started (its marker's time); invalid when there was none.
    QDateTime clearEndedRuns();

    // The run ends normally: its marker goes.
    void endNormally();

private:
    // Platform parts (RunMarkerPosix.cpp). The handle of a new file at
    // `path`, locked for this process alone, or -1.
    static int createLocked(const QString &path);
    // Whether a live process holds the marker at `path` locked.
    static bool heldByLiveRun(const QString &path);
    static void release(int handle);

    QString m_folder;
    QString m_path;
    int m_handle = -1;
};
