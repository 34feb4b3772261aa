/*
 * Loads a whole file into memory under a size cap, turning each failure into a result that carries
 * a sentence for the user. Checks on the path come first, then the open, then a chunked read that
 * applies the cap again to the bytes received.
 */
#include "engine/files/BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace {

BoundedFile refused(const QString &problem)
{
    BoundedFile result;
    result.problem = problem;
    return result;
}

QString tooLarge(const QString &path, qint64 maximumSize)
{
    return QStringLiteral("\"%1\" is larger than %2 and was not read.")
        .arg(QDir::toNativeSeparators(path), QLocale::c().formattedDataSize(maximumSize));
}

} // namespace

BoundedFile BoundedFile::read(const QString &path, qint64 maximumSize, QIODevice::OpenMode mode)
{
    const QFileInfo info(path);
    if (!info.exists())
        return refused(QStringLiteral("\"%1\" does not exist.").arg(QDir::toNativeSeparators(path)));
    // isFile() is true only for regular files (after following links).
    if (!info.isFile())
        return refused(QStringLiteral("\"%1\" is not a regular file.").arg(QDir::toNativeSeparators(path)));
    if (info.size() > maximumSize)
        return refused(tooLarge(path, maximumSize));

    QFile file(path);
    if (!file.open(mode | QIODevice::ReadOnly))
        return refused(QStringLiteral("\"%1\" cannot be opened: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    // The file may have grown since it was looked at: read up to one byte
    // more than allowed to tell.
    BoundedFile result;
    result.bytes.reserve(info.size());
    char buffer[64 * 1024];
    // With a limit of 10, a file grown to 15 bytes is asked for min(65536, 11) = 11; getting 11
    // ends the loop and the check below refuses it. A file of exactly 10 goes round again, asks
    // for 1 and gets 0.
    while (result.bytes.size() <= maximumSize) {
        const qint64 wanted = std::min<qint64>(sizeof buffer, maximumSize + 1 - result.bytes.size());
        const qint64 got = file.read(buffer, wanted);
        if (got < 0)
            return refused(QStringLiteral("\"%1\" cannot be read: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        if (got == 0)
            break;
        result.bytes.append(buffer, got);
    }
    if (result.bytes.size() > maximumSize)
        return refused(tooLarge(path, maximumSize));
    // Set last, so every refusal above leaves it false.
    result.ok = true;
    return result;
}
