/*
 * Moves a file's pages out of and into the page cache and checks the outcome. Each public function
 * opens the file for itself and lets pagesAre() give the verdict, so true means the state was
 * observed, not merely asked for; a file that cannot be opened gives false.
 */
#include "tests/support/PageCache.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PageCache {

namespace {

enum class Held { All, None };

// Whether the pages of [from, from + length) of the open file are all held
// in memory, or none is: looked at through a mapping, which brings no page
// in (mincore).
bool pagesAre(int fd, qint64 from, qint64 length, Held held)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    const qint64 end = std::min<qint64>(from + length, info.st_size);
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    // mmap takes only page-aligned offsets, so the look starts at the page holding `from`: with
    // 4096-byte pages in a larger file, from 5000 and length 4000 give first 4096, end 9000 and
    // two pages.
    const qint64 first = from / page * page;
    // With nothing to look at, as in an empty file, either question is answered with true.
    if (end <= first)
        return true;
    void *mapped = ::mmap(nullptr, size_t(end - first), PROT_READ, MAP_SHARED, fd, off_t(first));
    if (mapped == MAP_FAILED)
        return false;
    std::vector<unsigned char> pages(size_t((end - first + page - 1) / page));
    bool answer = ::mincore(mapped, size_t(end - first), pages.data()) == 0;
    for (unsigned char pageHeld : pages)
        answer = answer && bool(pageHeld & 1) == (held == Held::All);
    ::munmap(mapped, size_t(end - first));
    return answer;
}

} // namespace

bool drop(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Synced first, because the kernel does not drop pages still waiting to be written. The huge
    // length means up to the end, as pagesAre() cuts it to the file size.
    const bool dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0
                         && pagesAre(fd, 0, std::numeric_limits<qint64>::max() / 2, Held::None);
    ::close(fd);
    return dropped;
}

bool bringIn(const QString &path, qint64 from, qint64 length)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // No reading ahead: only the pages asked for come in.
    bool read = ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM) == 0;
    std::vector<char> buffer(size_t(std::max<qint64>(length, 0)));
    // A short read passes here, but a page it left out of memory fails the check after it.
    read = read && ::pread(fd, buffer.data(), buffer.size(), off_t(from)) >= 0
           && pagesAre(fd, from, length, Held::All);
    ::close(fd);
    return read;
}

bool noneHeld(const QString &path, qint64 from, qint64 length)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool none = pagesAre(fd, from, length, Held::None);
    ::close(fd);
    return none;
}

} // namespace PageCache
