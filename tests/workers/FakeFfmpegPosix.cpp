/*
 * Puts a shell script named ffmpeg into a temporary folder and sets that folder at the front of
 * PATH, so a program looked up by that name there is the script. What the script notes in its pid
 * file is all that processId() and isRunning() go by.
 */
#include "tests/workers/FakeFfmpeg.h"

#include <QFile>
#include <QFileInfo>

FakeFfmpeg::FakeFfmpeg(Behaviour behaviour)
{
    previousPath = qgetenv("PATH");
    if (!folder.isValid())
        return;
    // The empty loop leaves `last` holding the final argument, the output file.
    QByteArray script = "#!/bin/sh\n"
                        "for last; do :; done\n"
                        "echo $$ > '"
                        + QFile::encodeName(folder.filePath(QStringLiteral("pid")))
                        + "'\n"
                          "printf 'partial render' > \"$last\"\n";
    switch (behaviour) {
    case Behaviour::Hangs:
        // exec keeps the shell's process id, so the number noted with $$ is also that of the
        // sleep.
        script += "exec sleep 30\n";
        break;
    case Behaviour::HangsIgnoringTerminate:
        // An ignored signal stays ignored across exec, so the sleep does not heed SIGTERM either.
        script += "trap '' TERM\nexec sleep 30\n";
        break;
    case Behaviour::Fails:
        script += "echo 'fake ffmpeg: encoder failed' >&2\nexit 1\n";
        break;
    }
    QFile file(program());
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
        return;
    file.close();
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                             | QFile::ExeOther))
        return;
    // Changed only after the script is written and executable, so an earlier return leaves the
    // search path as it was.
    qputenv("PATH", QFile::encodeName(folder.path()) + ':' + previousPath);
    valid = true;
}

FakeFfmpeg::~FakeFfmpeg()
{
    qputenv("PATH", previousPath);
}

QString FakeFfmpeg::program() const
{
    return folder.filePath(QStringLiteral("ffmpeg"));
}

qint64 FakeFfmpeg::processId() const
{
    QFile file(folder.filePath(QStringLiteral("pid")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

bool FakeFfmpeg::isRunning() const
{
    const qint64 pid = processId();
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}
