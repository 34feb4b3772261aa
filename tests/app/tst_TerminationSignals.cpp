// A running editor ends on SIGTERM (`kill`, a logout) and on SIGINT (Ctrl+C
// in its terminal), by their default action, once its window is up and its
// audio engine has opened a device; and on File > Exit while its project
// holds a medium that does not answer, and while it exports, which ends the
// export as its Cancel does. After it was killed during an export, the next
// start removes the file the export was writing. The program runs as a child
// process (the probe's start-up modes that stay in the event loop) on the
// test's display.

#include "model/TimelineModel.h"
#include "tests/app/ProbeRun.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/ModelBuilders.h"
#include "tests/support/StalledMedium.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>

#include <QElapsedTimer>
#include <QTest>

#include <signal.h>

// What ffprobe reads of a file's streams (all, or those `streams` selects),
// decoding them to count their frames; one line per stream, none when the
// file cannot be read.
static QStringList probe(const QString &path, const QString &entries, const QString &streams = QString())
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                          QStringLiteral("-show_entries"), entries, QStringLiteral("-of"), QStringLiteral("csv=p=0")};
    if (!streams.isEmpty())
        arguments << QStringLiteral("-select_streams") << streams;
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), arguments << path);
    ffprobe.waitForFinished(60000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class TerminationSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void exitWithMediumThatDoesNotAnswer();
    void exitDuringAnExport_data();
    void exitDuringAnExport();
    void theStartAfterAKillDuringAnExportRemovesItsTemporary();
    void aStartBesideAnExportingRunLeavesItsTemporary();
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
        readProbeUntil(process, out, [](const QByteArray &said) { return said.contains("probe: audio: "); });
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
    readProbeUntil(process, out,
                   [&stalled](const QByteArray &said) { return said.contains("probe: title: ") && stalled.stalled(); });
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

// A saved project of one long clip on a 4K canvas: an export of it is still
// under way when the program is asked to quit, and its encoder holds back
// pictures that would take it a while to give out.
static bool writeLongProject(const QString &path)
{
    TimelineModel model;
    model.settings = {3840, 2160, 30.0};
    const int medium = model.addMedia(FixtureMedia::path(QStringLiteral("tr_long_2min.mp4")), 120.0);
    Clip clip = ModelBuilders::clip(1, 0.0, 60.0, 0, 0);
    clip.mediaId = medium;
    model.clips = {clip};
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(model.toJson()).toJson()) > 0;
}

void TerminationSignalsTest::exitDuringAnExport_data()
{
    QTest::addColumn<int>("percent"); // of the export when File > Exit is chosen
    QTest::addColumn<bool>("pictures"); // whether the encoder has given out pictures by then
    // 18 frames in: the encoder still holds back all of them.
    QTest::newRow("before the first picture came out") << 1 << false;
    // 90 frames in, more than it holds back.
    QTest::newRow("with pictures written") << 5 << true;
}

// File > Exit while the export writes its file: the export ends as its
// Cancel ends it, at once: the file stays under the chosen name, one that
// players read, with what the encoder had given out, and nothing else is
// left in the user's folder.
void TerminationSignalsTest::exitDuringAnExport()
{
    QFETCH(int, percent);
    QFETCH(bool, pictures);
    QTemporaryDir scratch;
    const QString project = scratch.filePath(QStringLiteral("long.kvproj"));
    QVERIFY(writeLongProject(project));
    QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("videos")));
    const QString folder = scratch.filePath(QStringLiteral("videos"));
    const QString target = QDir(folder).filePath(QStringLiteral("quit.mp4"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KELVANE_PROBE_EXPORT"), target);
    environment.insert(QStringLiteral("KELVANE_PROBE_EXIT_AT"), QString::number(percent));
    const ProbeRun run = runProbe(QStringLiteral(SHELL_PROBE),
                                  {QStringLiteral("startup"), QStringLiteral("export"), project}, scratch, environment);
    QVERIFY2(!run.reported(QStringLiteral("exit")).isEmpty(), qPrintable(run.out.join(QLatin1Char('\n'))));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);

    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QCOMPARE(left, QStringList{QStringLiteral("quit.mp4")});
    // The sound up to the quit; a picture track once the encoder gave out pictures.
    QStringList streams{QStringLiteral("aac,audio")};
    if (pictures)
        streams.prepend(QStringLiteral("h264,video"));
    QCOMPARE(probe(target, QStringLiteral("stream=codec_name,codec_type")), streams);
    if (pictures) {
        // Some of the pictures handed over, not the minute.
        const QStringList counted = probe(target, QStringLiteral("stream=nb_read_frames"), QStringLiteral("v:0"));
        QVERIFY2(counted.size() == 1 && counted.first().toInt() > 0 && counted.first().toInt() < 1800,
                 qPrintable(counted.join(QLatin1Char(' '))));
    }
}

// A run killed while it exports leaves the file it was writing beside the
// target, under its temporary name (nothing of the run was left to remove
// it): the next start removes it, and nothing else in that folder, not even
// a file named as the temporary of a run it knows nothing of.
void TerminationSignalsTest::theStartAfterAKillDuringAnExportRemovesItsTemporary()
{
    QTemporaryDir scratch;
    const QString project = scratch.filePath(QStringLiteral("long.kvproj"));
    QVERIFY(writeLongProject(project));
    QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("videos")));
    const QDir folder(scratch.filePath(QStringLiteral("videos")));
    const QStringList others{QStringLiteral(".film.part-1-0b7c9d1e-52ad-4d47-8c6c-11aa22bb33cc-9876-0.mp4"),
                             QStringLiteral("notes.txt")};
    for (const QString &name : others) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") > 0);
    }
    const auto files = [&folder] {
        return folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name).join(QLatin1Char(' '));
    };
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KELVANE_PROBE_EXPORT"), folder.filePath(QStringLiteral("film.mp4")));
    environment.insert(QStringLiteral("KELVANE_PROBE_EXIT_AT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KELVANE_PROBE_KILL"), QStringLiteral("1"));
    const ProbeRun killed = runProbe(QStringLiteral(SHELL_PROBE),
                                     {QStringLiteral("startup"), QStringLiteral("export"), project}, scratch, environment);
    QVERIFY2(!killed.reported(QStringLiteral("killed")).isEmpty(), qPrintable(killed.out.join(QLatin1Char('\n'))));
    QCOMPARE(killed.exitStatus, QProcess::CrashExit);
    const QString left = files();
    QVERIFY2(left.count(QLatin1Char(' ')) == int(others.size()), qPrintable(left));

    const ProbeRun next = runProbe(QStringLiteral(SHELL_PROBE), {QStringLiteral("startup"), QStringLiteral("none")},
                                   scratch);
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(files(), others.join(QLatin1Char(' ')));
}

// Two runs at once: a run that starts while another exports leaves that
// run's temporary where it is, however it looks at the runs that ended.
void TerminationSignalsTest::aStartBesideAnExportingRunLeavesItsTemporary()
{
    QTemporaryDir scratch;
    const QString project = scratch.filePath(QStringLiteral("long.kvproj"));
    QVERIFY(writeLongProject(project));
    QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("videos")));
    const QDir folder(scratch.filePath(QStringLiteral("videos")));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KELVANE_PROBE_EXPORT"), folder.filePath(QStringLiteral("film.mp4")));
    environment.insert(QStringLiteral("KELVANE_PROBE_EXIT_AT"), QStringLiteral("101")); // exports on
    QProcess exporting;
    exporting.setProcessEnvironment(probeEnvironment(scratch, environment));
    exporting.start(QStringLiteral(SHELL_PROBE), {QStringLiteral("startup"), QStringLiteral("export"), project});
    const auto stop = qScopeGuard([&exporting] {
        exporting.kill();
        exporting.waitForFinished();
    });
    const auto files = [&folder] {
        return folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    };
    QTRY_VERIFY_WITH_TIMEOUT(files().size() == 1, 60000);
    const QStringList writing = files();
    QVERIFY2(writing.first().startsWith(QLatin1String(".film.part-")), qPrintable(writing.first()));

    const ProbeRun next = runProbe(QStringLiteral(SHELL_PROBE), {QStringLiteral("startup"), QStringLiteral("none")},
                                   scratch);
    QCOMPARE(next.exitCode, 0);
    // A minute of 4K is still being written.
    QCOMPARE(exporting.state(), QProcess::Running);
    QCOMPARE(files(), writing);
}

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "tst_TerminationSignals.moc"
