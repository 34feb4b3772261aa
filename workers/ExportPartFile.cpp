/*
 * Creates a temporary beside the resolved target, lets the caller write it, then renames it over
 * the target in commit. m_path carries the state: it is empty when creation failed or after a
 * successful commit, and otherwise names what the destructor must delete, unless the target is
 * written in place.
 */
#include "workers/ExportPartFile.h"

#include "engine/files/RunTemporaries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <filesystem>

ExportPartFile::ExportPartFile(const QString &target)
    : m_target(fileNamedBy(target))
{
    const QFileInfo info(m_target);
    if (info.isSymLink()) {
        m_failure = ELOOP; // links that lead round in a circle
        return;
    }
    if (info.exists() && !info.isFile() && !info.isDir()) {
        m_path = m_target;
        m_inPlace = true;
        return;
    }
    // Shared by all instances in the process, so exports running at once draw different numbers.
    static std::atomic<int> counter{0};
    const QDir folder = info.absoluteDir();
    const int nameMax = nameMaxIn(folder.path());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = folder.filePath(temporaryName(info.fileName(), counter++, nameMax));
        // Listed before it is made: a run that ends at any moment has it listed.
        RunTemporaries::add(candidate);
        const int error = create(candidate, m_target, m_mode);
        if (error == 0) {
            m_path = candidate;
            return;
        }
        RunTemporaries::remove(candidate);
        // Only a taken name is worth another try, with the next number; after 100 of them m_path
        // stays empty and m_failure 0.
        if (error != EEXIST) {
            m_failure = error;
            return;
        }
    }
}

ExportPartFile::~ExportPartFile()
{
    if (m_path.isEmpty() || m_inPlace)
        return;
    QFile::remove(m_path);
    RunTemporaries::remove(m_path);
}

bool ExportPartFile::commit(std::error_code *why)
{
    if (m_inPlace)
        return true;
    // Done before the rename, so the file never shows under the target's name with the temporary's
    // mode; -1 means no regular file is being replaced.
    if (m_mode >= 0)
        setMode(m_path, m_mode);
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(m_path).toStdString()),
                            std::filesystem::path(QFile::encodeName(m_target).toStdString()), error);
    if (error) {
        if (why)
            *why = error;
        // m_path is kept, so the destructor still removes the temporary.
        return false;
    }
    RunTemporaries::remove(m_path);
    m_path.clear();
    return true;
}

QString ExportPartFile::fileNamedBy(const QString &target)
{
    QString file = QFileInfo(target).absoluteFilePath();
    // As many links as the kernel follows.
    for (int link = 0; link < 40; ++link) {
        const QFileInfo info(file);
        if (!info.isSymLink())
            break;
        file = info.symLinkTarget();
    }
    return file;
}

QString ExportPartFile::temporaryName(const QString &fileName, int counter, int nameMax)
{
    const QFileInfo info(fileName);
    // For "a.tar.gz" the base is "a.tar" and the suffix "gz": the tag and counter go between them.
    QString name = info.completeBaseName();
    const QString suffix = info.suffix();
    const QString rest = QLatin1Char('.') + RunTemporaries::tag() + QString::number(counter)
                         + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    // The limit counts encoded bytes, not characters, and the 1 is the leading dot: with nameMax
    // 255 and a rest of 20 bytes, 234 remain for the name.
    const qsizetype room = nameMax - 1 - QFile::encodeName(rest).size();
    // Whole characters only.
    while (!name.isEmpty() && QFile::encodeName(name).size() > room)
        name.chop(name.size() > 1 && name.back().isLowSurrogate() ? 2 : 1);
    return QLatin1Char('.') + name + rest;
}
