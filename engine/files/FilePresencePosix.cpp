#include "engine/files/FilePresence.h"

#include "engine/files/FileCallPool.h"
#include "engine/files/FfmpegInterrupt.h"

#include <QByteArray>
#include <QFile>

#include <memory>

#include <sys/stat.h>

namespace ff {

namespace {

// A `stat` of one path; owns its copy of the path, so that an abandoned one
// touches nothing of its caller's.
class StatCall : public FileCall
{
public:
    explicit StatCall(const QString &path)
        : FileCall(deviceOf(path))
        , m_path(QFile::encodeName(path))
    {
    }
    FileLook answer() const { return m_answer; }

protected:
    void run() override
    {
        struct stat info {};
        m_answer = FileLook();
        if (::stat(m_path.constData(), &info) != 0 || S_ISDIR(info.st_mode))
            return;
        m_answer.presence = FilePresence::Present;
        m_answer.size = info.st_size;
        m_answer.modified = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        m_answer.device = std::uint64_t(info.st_dev);
        m_answer.inode = std::uint64_t(info.st_ino);
        m_answer.changed = std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    }

private:
    const QByteArray m_path;
    FileLook m_answer;
};

} // namespace

FileLook lookAt(const QString &path, ff::Interrupt &interrupt)
{
    if (path.isEmpty())
        return FileLook();
    const auto call = std::make_shared<StatCall>(path);
    switch (FileCallPool::run(call, interrupt)) {
    case FileCallPool::Outcome::Answered:
        return call->answer();
    case FileCallPool::Outcome::NoThread:
        // Nothing is known of the file: it counts as there, as before any answer.
        return FileLook{FilePresence::Present};
    case FileCallPool::Outcome::NotAnswering:
    case FileCallPool::Outcome::Stopped:
        break;
    }
    return FileLook{FilePresence::NotAnswering};
}

} // namespace ff
