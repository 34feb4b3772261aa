#include "app/shell/RunMarker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString markerSuffix = QStringLiteral(".marker");
}

RunMarker::RunMarker(const QString &folder)
    : m_folder(folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    const QString name = QStringLiteral("run-%1").arg(QCoreApplication::applicationPid());
    m_path = QDir(folder).filePath(name + markerSuffix);
    // Made and locked under another name first: a run looking at the folder
    // meanwhile must never see this marker unlocked.
    const QString unlocked = QDir(folder).filePath(name + QStringLiteral(".new"));
    m_handle = createLocked(unlocked);
    if (m_handle < 0)
        return;
    QFile::remove(m_path); // an earlier run of the same id in this process
    if (!QFile::rename(unlocked, m_path)) {
        release(m_handle);
        m_handle = -1;
        QFile::remove(unlocked);
    }
}

RunMarker::~RunMarker()
{
    if (m_handle >= 0)
        release(m_handle);
}

QDateTime RunMarker::clearEndedRuns()
{
    QDateTime earliest;
    if (m_folder.isEmpty())
        return earliest;
    const QFileInfoList markers =
        QDir(m_folder).entryInfoList({QStringLiteral("run-*") + markerSuffix}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &marker : markers) {
        if (marker.absoluteFilePath() == QFileInfo(m_path).absoluteFilePath() || heldByLiveRun(marker.filePath()))
            continue;
        const QDateTime started = marker.lastModified();
        // Another run starting at the same time may have cleared it first.
        if (!QFile::remove(marker.filePath()))
            continue;
        if (!earliest.isValid() || started < earliest)
            earliest = started;
    }
    return earliest;
}

void RunMarker::endNormally()
{
    if (m_handle < 0)
        return;
    QFile::remove(m_path);
    release(m_handle);
    m_handle = -1;
}
