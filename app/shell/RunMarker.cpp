#include "app/shell/RunMarker.h"

#include "app/RenameNoReplace.h"
#include "engine/system/RunIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString markerPrefix = QStringLiteral("run-");
const QString markerSuffix = QStringLiteral(".marker");
// A marker being placed: made and locked, not yet under its name.
const QString placingSuffix = QStringLiteral(".new");

// The copy a marker's text names: a file name in the folder, else none. A
// marker holding the process id alone is one of a version that wrote only
// the shared copy.
QString copyNamedBy(const QByteArray &text, const QString &sharedCopy)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3)
        return sharedCopy;
    const QString name = QFile::decodeName(lines.at(1));
    const bool plain = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
                       && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
    return plain ? name : QString();
}

// The temporary files elsewhere a marker's text lists, one a line after the
// copy's, each as its path's bytes percent-encoded.
QStringList temporariesListedBy(const QByteArray &text)
{
    QStringList paths;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype line = 2; line < lines.size(); ++line) {
        if (!lines.at(line).isEmpty())
            paths << QFile::decodeName(QByteArray::fromPercentEncoding(lines.at(line)));
    }
    return paths;
}

} // namespace

RunMarker::RunMarker(const QString &folder, const QString &sharedCopy)
    : m_folder(folder)
    , m_sharedCopy(sharedCopy)
{
    const QString id = RunIdentity::ofThisRun();
    const QString copySuffix = QLatin1Char('.') + QFileInfo(sharedCopy).suffix();
    m_copy = markerPrefix + id + copySuffix; // never the shared copy without a marker
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    const QDir dir(folder);
    // A name found taken all the same (the same id in another process-id
    // namespace, or an earlier run in this very process) gets a number.
    for (int number = 1; number <= 100; ++number) {
        const QString stem = markerPrefix + id + (number > 1 ? QStringLiteral("-%1").arg(number) : QString());
        // Made and locked under another name first: a run looking at the
        // folder meanwhile must never see this marker unlocked.
        const QString placing = dir.filePath(stem + placingSuffix);
        bool taken = false;
        const int handle = createLocked(placing, &taken);
        if (handle < 0) {
            if (taken)
                continue;
            return;
        }
        // Decided once this run is seen as going: of two runs starting at
        // once, at least one sees the other, so at most one takes the shared copy.
        const QString copy = anotherRunGoing(placing) ? stem + copySuffix : sharedCopy;
        const QByteArray text =
            QByteArray::number(QCoreApplication::applicationPid()) + '\n' + QFile::encodeName(copy) + '\n';
        QFile record;
        const bool recorded = record.open(handle, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
                              && record.write(text) == text.size() && record.flush();
        record.close();
        const QString path = dir.filePath(stem + markerSuffix);
        if (recorded && renameNoReplace(placing, path)) {
            m_handle = handle;
            m_path = path;
            m_copy = copy;
            m_text = text;
            return;
        }
        release(handle);
        QFile::remove(placing); // this run's own
        const QFileInfo there(path);
        if (!recorded || !(there.exists() || there.isSymLink()))
            return;
    }
}

RunMarker::~RunMarker()
{
    if (m_handle >= 0)
        release(m_handle);
    if (m_endedNormally && !m_folder.isEmpty() && m_copy != m_sharedCopy)
        QFile::remove(QDir(m_folder).filePath(m_copy));
}

QList<RunMarker::Run> RunMarker::otherRuns(bool going) const
{
    QList<Run> runs;
    if (m_folder.isEmpty())
        return runs;
    const QFileInfoList markers =
        QDir(m_folder).entryInfoList({markerPrefix + QLatin1Char('*') + markerSuffix}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &marker : markers) {
        // A link is no run's marker: runs make files.
        if (marker.isSymLink() || marker.absoluteFilePath() == QFileInfo(m_path).absoluteFilePath()
            || heldByLiveRun(marker.filePath()) != going)
            continue;
        QFile file(marker.filePath());
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
        const QString name = marker.fileName();
        const QString identity = name.mid(markerPrefix.size(), name.size() - markerPrefix.size() - markerSuffix.size());
        runs.append({marker.filePath(), identity, copyNamedBy(text, m_sharedCopy), temporariesListedBy(text),
                     marker.lastModified()});
    }
    return runs;
}

bool RunMarker::anotherRunGoing(const QString &self) const
{
    const QFileInfoList files = QDir(m_folder).entryInfoList(
        {markerPrefix + QLatin1Char('*') + markerSuffix, markerPrefix + QLatin1Char('*') + placingSuffix},
        QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        if (file.absoluteFilePath() != QFileInfo(self).absoluteFilePath() && heldByLiveRun(file.filePath()))
            return true;
    }
    return false;
}

bool RunMarker::forget(const Run &ended)
{
    return QFile::remove(ended.marker);
}

void RunMarker::record(const QStringList &paths)
{
    if (m_handle < 0)
        return;
    QByteArray text = m_text;
    for (const QString &path : paths)
        text += QFile::encodeName(path).toPercentEncoding() + '\n';
    rewrite(m_handle, text);
}

void RunMarker::endNormally()
{
    m_endedNormally = true;
    if (m_handle < 0)
        return;
    QFile::remove(m_path);
    release(m_handle);
    m_handle = -1;
}
