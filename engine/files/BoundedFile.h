#pragma once

// Reads a whole file that comes from outside the program (a preset, a shader,
// a package manifest, a language table) with a size limit fitting its format.
// Only regular files are read, so a name that leads to a device such as
// /dev/zero, a pipe or a folder is refused instead of filling memory or
// blocking. Does not interpret the bytes.

#include <QByteArray>
#include <QIODevice>
#include <QString>

struct BoundedFile
{
    bool ok = false;
    QByteArray bytes;
    QString problem; // why the file was refused, for the user; empty when ok

    // The whole file at `path` (symbolic links followed) when it is a
    // regular file of at most `maximumSize` bytes; `mode` may add
    // QIODevice::Text.
    static BoundedFile read(const QString &path, qint64 maximumSize,
                            QIODevice::OpenMode mode = QIODevice::ReadOnly);
};
