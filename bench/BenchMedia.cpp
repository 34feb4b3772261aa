#include "bench/BenchMedia.h"

#include <QProcess>

namespace BenchMedia {

bool runFfmpeg(const QStringList &arguments, QString &error)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                             QStringLiteral("error")}
                     + arguments);
    if (!ffmpeg.waitForStarted()) {
        error = QStringLiteral("cannot start ffmpeg");
        return false;
    }
    ffmpeg.waitForFinished(-1);
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        error = QString::fromLocal8Bit(ffmpeg.readAll()).trimmed();
        return false;
    }
    return true;
}

double cpuNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

} // namespace BenchMedia
