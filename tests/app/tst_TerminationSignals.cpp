// A running editor ends on SIGTERM (`kill`, a logout) and on SIGINT (Ctrl+C
// in its terminal), by their default action, once its window is up and its
// audio engine has opened a device. The program runs as a child process (the
// probe's start-up mode that stays in the event loop) on the test's display.

#include "tests/app/ProbeRun.h"

#include <QElapsedTimer>
#include <QTest>

#include <signal.h>

class TerminationSignalsTest : public QObject
{
    Q_OBJECT

private slots:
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

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "tst_TerminationSignals.moc"
