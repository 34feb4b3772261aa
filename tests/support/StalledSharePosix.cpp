/*
 * Runs the FUSE program as a child process and steers it through one small control file. The
 * constructor writes that file, starts the program and polls the mount table until the mount shows
 * up. Later mode changes only replace the file, which the program reads again on every call it
 * serves. The destructor lets held calls go, ends the program and checks the mount table once
 * more.
 */
#include "tests/support/StalledShare.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

namespace {

// The mount table names the mount point with spaces and the like escaped;
// the temporary folders have none.
bool listedInMountTable(const QString &mountPoint)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The spaces on both sides make it match a whole field: a mount at /tmp/a/share2 does not pass
    // for /tmp/a/share.
    const QByteArray wanted = ' ' + QFile::encodeName(mountPoint) + ' ';
    for (const QByteArray &line : table.readAll().split('\n')) {
        if (line.contains(wanted) && line.contains("kelvane_stalled_share"))
            return true;
    }
    return false;
}

} // namespace

StalledShare::StalledShare(const QString &source, Access access)
{
#ifndef KELVANE_STALLED_SHARE_FS
    m_whyNot = QStringLiteral("built without FUSE (libfuse3-dev missing)");
    return;
#else
    const QString program = QStringLiteral(KELVANE_STALLED_SHARE_FS);
    const QString from = source.isEmpty() ? QStringLiteral(KELVANE_FIXTURE_DIR) : source;
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
        m_whyNot = QStringLiteral("no /dev/fuse on this machine");
        return;
    }
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("share"))) {
        m_whyNot = QStringLiteral("no temporary folder for the mount");
        return;
    }
    m_mount = m_dir.filePath(QStringLiteral("share"));
    m_control = m_dir.filePath(QStringLiteral("control"));
    if (!setMode("0")) {
        m_whyNot = QStringLiteral("cannot write the control file");
        return;
    }
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments{from, m_mount, m_control};
    // The default fixture folder stays read-only even when Writable is asked for.
    if (access == Access::Writable && !source.isEmpty())
        arguments << QStringLiteral("rw");
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(10000)) {
        m_whyNot = QStringLiteral("cannot start %1").arg(program);
        return;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (mounted()) {
            m_up = true;
            return;
        }
        // Also the pause between two looks at the mount table, up to 20 ms each.
        m_process.waitForFinished(20); // returns early if the mount failed
    }
    // The state is read before the kill below, which would make a timeout look like a refused
    // mount.
    m_whyNot = m_process.state() == QProcess::Running ? QStringLiteral("the share did not mount within 10 s")
                                                      : QStringLiteral("the share could not be mounted (FUSE refused)");
    m_process.kill();
    m_process.waitForFinished(5000);
#endif
}

StalledShare::~StalledShare()
{
    // Covers a constructor that returned early, when there may be no control file to write.
    if (m_process.state() == QProcess::NotRunning)
        return;
    release();
    // The program unmounts the share itself as it ends on SIGTERM, lazily:
    // files still open on it fail from then on, none waits.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // A killed program leaves its mount behind, and m_dir removes the folder right after this
    // body.
    if (mounted())
        QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), m_mount});
}

QString StalledShare::path(const QString &name) const
{
    return m_mount + QLatin1Char('/') + name;
}

void StalledShare::stall(Stall kind)
{
    setMode(kind == Stall::Reads ? "r" : "l");
}

void StalledShare::slow(std::chrono::milliseconds each)
{
    setMode("s" + QByteArray::number(qint64(each.count())));
}

void StalledShare::slow(std::chrono::milliseconds least, std::chrono::milliseconds most)
{
    // For 100 and 300 ms this writes "s100-300"; the program then draws a delay in that range for
    // each read or write.
    setMode("s" + QByteArray::number(qint64(least.count())) + '-' + QByteArray::number(qint64(most.count())));
}

void StalledShare::release()
{
    setMode("0");
}

int StalledShare::heldCalls() const
{
    QFile file(m_control + QStringLiteral(".held"));
    // The program creates this file at the first held call, so a missing one counts as 0.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

bool StalledShare::setMode(const QByteArray &mode)
{
    // Replaced whole, so the file system never reads half a change.
    QSaveFile file(m_control);
    // Only commit() puts the new content in place; after a failed or short write the old mode
    // stays in force.
    return file.open(QIODevice::WriteOnly) && file.write(mode) == mode.size() && file.commit();
}

bool StalledShare::mounted() const
{
    return listedInMountTable(m_mount);
}
