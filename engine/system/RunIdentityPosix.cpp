#include "engine/system/RunIdentity.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <unistd.h>

namespace RunIdentity {

QString bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.read(64).trimmed()) : QString();
}

QString startOf(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.read(4096);
    // The fields after the parenthesised name, which may hold spaces; the
    // 22nd is the start time.
    const qsizetype name = text.lastIndexOf(')');
    if (name < 0)
        return {};
    const QList<QByteArray> fields = text.mid(name + 2).split(' ');
    return QString::fromLatin1(fields.value(22 - 3));
}

QString ofThisRun()
{
    // Made once: the process, its boot and its start do not change.
    static const QString identity = []() -> QString {
        QString boot = bootId();
        QString started = startOf(QStringLiteral("self"));
        static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z-]+$"));
        if (!plain.match(boot).hasMatch() || !plain.match(started).hasMatch()) {
            // Without them (no /proc), the clock stands in.
            boot = QStringLiteral("clock");
            started = QString::number(QDateTime::currentMSecsSinceEpoch());
        }
        return QString::number(::getpid()) + QLatin1Char('-') + boot + QLatin1Char('-') + started;
    }();
    return identity;
}

} // namespace RunIdentity
