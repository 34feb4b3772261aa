#include "workers/ExportPartFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int ExportPartFile::nameMaxIn(const QString &folder)
{
    const long most = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return most > 0 ? int(std::min(most, 4096L)) : 255;
}

int ExportPartFile::create(const QString &path, const QString &like, int &mode)
{
    struct stat old {};
    const bool replacing = ::stat(QFile::encodeName(like).constData(), &old) == 0 && S_ISREG(old.st_mode);
    mode = replacing ? int(old.st_mode & 07777) : -1;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          replacing ? 0600 : 0666);
    if (fd < 0)
        return errno;
    // A process that may not give the file away keeps what it may: the old
    // file's group, else its own.
    if (replacing && ::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0)
        errno = 0;
    ::close(fd);
    return 0;
}

void ExportPartFile::setMode(const QString &path, int mode)
{
    // After any change of owner, which clears the set-id bits.
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}
