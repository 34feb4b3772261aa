#pragma once

// Runs tests/app's shell_probe as a child process and collects what it said.

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

struct ProbeRun {
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QStringList out; // standard output, one entry per line
    QStringList err;

    // The value of the first report "probe: <what>: <value>", or a null string.
    QString reported(const QString &what) const
    {
        const QString prefix = QStringLiteral("probe: ") + what + QStringLiteral(": ");
        for (const QString &line : out)
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        return {};
    }
    QStringList reportedAll(const QString &what) const
    {
        QStringList values;
        const QString prefix = QStringLiteral("probe: ") + what + QStringLiteral(": ");
        for (const QString &line : out)
            if (line.startsWith(prefix))
                values << line.mid(prefix.size());
        return values;
    }
    // Start-up's own console lines, in order.
    QStringList mainLines() const { return out.filter(QRegularExpression(QStringLiteral("^\\[Main\\] "))); }
};

// The test's own environment with `environment` added; XDG folders point
// into `scratch` unless the caller sets them.
inline QProcessEnvironment probeEnvironment(const QTemporaryDir &scratch, const QProcessEnvironment &environment = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("KELVANE_PROBE_RECORD"), scratch.filePath(QStringLiteral("record")));
    env.insert(environment);
    return env;
}

// Reads a running probe's standard output into `out` until `done` holds for
// it, the probe ends or `ms` pass; returns whether `done` held.
template <typename Done>
inline bool readProbeUntil(QProcess &process, QByteArray &out, Done done, int ms = 60000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done(out) && process.state() == QProcess::Running && waited.elapsed() < ms) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    return done(out);
}

inline ProbeRun runProbe(const QString &program, const QStringList &arguments, const QTemporaryDir &scratch,
                         const QProcessEnvironment &environment = {}, const QString &workingFolder = {})
{
    QProcess process;
    process.setProcessEnvironment(probeEnvironment(scratch, environment));
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    ProbeRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitStatus = process.exitStatus();
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}
