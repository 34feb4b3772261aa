// A running editor ends on SIGTERM (`kill`, a logout) and on SIGINT (Ctrl+C
// in its terminal), by their default action, once its window is up and its
// audio engine has opened a device; and on File > Exit while its project
// holds a medium that does not answer. The program runs as a child process
// (the probe's start-up modes that stay in the event loop) on the test's
// display.

#include "model/TimelineModel.h"
#include "tests/app/ProbeRun.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/ModelBuilders.h"
#include "tests/support/StalledMedium.h"

#include <QJsonDocument>

#include <QElapsedTimer>
#include <QTest>

#include <signal.h>

class TerminationSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void exitWithMediumThatDoesNotAnswer();
    void signalEndsTheRunningProgram_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalEndsTheRunningProgram()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir scratch;
        // SDL's disk driver stands in for a sound card, so the engine opens a real device.
        QProcessEnvironment audio;
        audio.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("disk"));
        audio.insert(QStringLiteral("SDL_DISKAUDIOFILE"), scratch.filePath(QStringLiteral("speaker.raw")));
        QProcess process;
        process.setProcessEnvironment(probeEnvironment(scratch, audio));
        process.start(QStringLiteral(SHELL_PROBE), {QStringLiteral("startup"), QStringLiteral("stay")});
        QVERIFY(process.waitForStarted());

        // The probe reports once the window is shown, the audio engine long started.
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!out.contains("probe: audio: ") && process.state() == QProcess::Running && waited.elapsed() < 60000) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
        }
        QVERIFY2(out.contains("probe: audio: device\n"), out.constData());
        QCOMPARE(process.state(), QProcess::Running);

        ::kill(pid_t(process.processId()), signalNumber);
        const bool ended = process.waitForFinished(10000);
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        QVERIFY2(ended, "still running 10 s after the signal");
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), signalNumber);
    }
};

// A saved project of two clips one after the other: a good medium, then one
// that stops answering after its first bytes (but for a byte now and then,
// so that only quitting ends its reads).
static bool writeProject(const QString &path, const QString &stalled)
{
    TimelineModel model;
    const int good = model.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    const int silent = model.addMedia(stalled, 4.0);
    Clip first = ModelBuilders::clip(1, 0.0, 1.0, 0, 0);
    first.mediaId = good;
    Clip second = ModelBuilders::clip(2, 1.0, 2.0, 0, 0);
    second.mediaId = silent;
    model.clips = {first, second};
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(model.toJson()).toJson()) > 0;
}

void TerminationSignalsTest::exitWithMediumThatDoesNotAnswer()
{
    QTemporaryDir scratch;
    StalledMedium stalled(QStringLiteral("stalled.mp4"), FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")),
                          65536, std::chrono::milliseconds(2000));
    QVERIFY(stalled.isValid());
    const QString project = scratch.filePath(QStringLiteral("stalled.kvproj"));
    QVERIFY(writeProject(project, stalled.path()));
    const QString exitFile = scratch.filePath(QStringLiteral("exit-now"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KELVANE_PROBE_EXIT"), exitFile);
    QProcess process;
    process.setProcessEnvironment(probeEnvironment(scratch, environment));
    process.start(QStringLiteral(SHELL_PROBE), {QStringLiteral("startup"), QStringLiteral("exit"), project});
    QVERIFY(process.waitForStarted());

    // Up, playing, and reading the medium that stopped answering.
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while ((!out.contains("probe: title: ") || !stalled.stalled()) && process.state() == QProcess::Running
           && waited.elapsed() < 60000) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    QVERIFY2(out.contains("probe: title: ") && stalled.stalled(), out.constData());
    QFile(exitFile).open(QIODevice::WriteOnly);

    const bool ended = process.waitForFinished(30000);
    out += process.readAllStandardOutput();
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(out.contains("probe: exit: asked"), out.constData());
    QVERIFY2(ended, "File > Exit did not end the program");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "tst_TerminationSignals.moc"
