#include "engine/FilePresence.h"

#include "engine/FileCallPool.h"
#include "engine/FfmpegInterrupt.h"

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
    explicit StatCall(QByteArray path)
        : m_path(std::move(path))
    {
    }
    FilePresence answer() const { return m_answer; }

protected:
    void run() override
    {
        struct stat info {};
        m_answer = (::stat(m_path.constData(), &info) == 0 && !S_ISDIR(info.st_mode)) ? FilePresence::Present
                                                                                       : FilePresence::Missing;
    }

private:
    const QByteArray m_path;
    FilePresence m_answer = FilePresence::Missing;
};

} // namespace

FilePresence presenceOf(const QString &path, ff::Interrupt &interrupt)
{
    if (path.isEmpty())
        return FilePresence::Missing;
    const auto call = std::make_shared<StatCall>(QFile::encodeName(path));
    if (FileCallPool::run(call, interrupt) != FileCallPool::Outcome::Answered)
        return FilePresence::NotAnswering;
    return call->answer();
}

} // namespace ff
