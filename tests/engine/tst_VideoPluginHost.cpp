/*
 * Exercises VideoPluginHost against small native plug-ins and checks pixels, parameters, console
 * output and the order in which libraries are opened and released. The plug-ins leave lines such
 * as "invert load" in a log file whose path is passed through an environment variable, and the
 * tests read that log back to see what happened inside the library. A fresh directory and log are
 * set up before a test loads anything, so expected call lists start from nothing. Console text is
 * checked by redirecting the process's output descriptors around the load calls. The last test
 * bypasses the host to show that the log can reveal overlapping calls.
 */
#include "engine/plugins/VideoPluginHost.h"
#include "engine/plugins/SharedLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The three macros must expand to string literals when this file is compiled, because
// QStringLiteral accepts nothing else.
const QString invertPath = QStringLiteral(NATIVE_INVERT);
const QString unnamedPath = QStringLiteral(NATIVE_UNNAMED);
const QString noProcessPath = QStringLiteral(NATIVE_NOPROCESS);

// The same file as `path`, spelt differently ("<dir>/./<name>").
QString otherSpelling(const QString &path)
{
    // absolutePath() does not resolve links or collapse the added part, so "/a/b.so" becomes
    // "/a/./b.so": different text, same file.
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/./") + info.fileName();
}

// Empties both the C++ and the C buffers. Redirection works on descriptors, so text still buffered
// when a descriptor is switched would end up on the wrong side.
void flushStreams()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

// Sends everything written to the standard output and error descriptors to
// files in `dir` until stop().
class OutputCapture
{
public:
    // Index 0 stands for descriptor 1 and index 1 for descriptor 2, hence i + 1 throughout. The
    // original descriptor is duplicated first so that stop() can put it back. Once dup2 has
    // pointed i + 1 at the file, fd is surplus and is closed. O_TRUNC makes a second capture in
    // the same directory start empty.
    explicit OutputCapture(const QString &dir)
        : paths{dir + QStringLiteral("/stdout.txt"), dir + QStringLiteral("/stderr.txt")}
    {
        flushStreams();
        for (int i = 0; i < 2; ++i) {
            saved[i] = dup(i + 1);
            const int fd = open(QFile::encodeName(paths[i]).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, i + 1);
            close(fd);
        }
    }

    ~OutputCapture() { stop(); }

    // Puts the original descriptors back. Tests call it before their checks so that QtTest's own
    // messages reach the real output; the destructor calls it again for early exits.
    void stop()
    {
        // A saved value of -1 marks a capture that has already been stopped, which makes a
        // repeated call harmless.
        if (saved[0] < 0)
            return;
        // Must come before the descriptors are restored, or the tail of the captured text would go
        // to the real output instead of the file.
        flushStreams();
        for (int i = 0; i < 2; ++i) {
            dup2(saved[i], i + 1);
            close(saved[i]);
            saved[i] = -1;
        }
    }

    // Read this after stop(), since text still held in a stream buffer has not reached the file
    // before then.
    QByteArray out() const { return contents(paths[0]); }
    QByteArray err() const { return contents(paths[1]); }

private:
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString paths[2];
    int saved[2] = {-1, -1};
};

// `count` RGBA pixels with distinct values, followed by four guard bytes.
std::vector<uint8_t> testPixels(int count)
{
    // The extra four bytes keep the value 0xAB, so a write past the last pixel shows up. For six
    // pixels the vector holds 28 bytes, and indices 24 to 27 are the guard.
    std::vector<uint8_t> pixels(size_t(count) * 4 + 4, 0xAB);
    for (int i = 0; i < count; ++i) {
        uint8_t *pixel = pixels.data() + size_t(i) * 4;
        // The casts wrap modulo 256, so larger counts are fine: pixel 1 is 40, 220, 8, 101, while
        // pixel 7 has red 280, stored as 24.
        pixel[0] = uint8_t(i * 40);
        pixel[1] = uint8_t(250 - i * 30);
        pixel[2] = uint8_t(7 + i);
        pixel[3] = uint8_t(100 + i);
    }
    return pixels;
}

} // namespace

class tst_VideoPluginHost : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and again for each data row, so rows do not see
    // one another's log lines.
    void init();

    void invertProcessesBufferInPlace_data();
    void invertProcessesBufferInPlace();
    void processFrameReachesEveryPixel();
    void parametersAreListed_data();
    void parametersAreListed();
    void parameterCountWithoutInfoGivesNoParameters();
    void successLineNamesThePlugin_data();
    void successLineNamesThePlugin();
    void failedLoad_data();
    void failedLoad();
    void loadingSecondLibraryReleasesFirst_data();
    void loadingSecondLibraryReleasesFirst();
    void hostsOfOnePathShareOneLibrary_data();
    void hostsOfOnePathShareOneLibrary();
    void processFrameWithoutTargetDoesNothing_data();
    void processFrameWithoutTargetDoesNothing();
    void concurrentCallsNeverOverlap_data();
    void concurrentCallsNeverOverlap();
    void overlapDetectorSeesUnserialisedCalls();

private:
    QStringList calls() const;
    // Counts whole lines equal to the argument, not lines that contain it.
    int callCount(const QString &line) const { return int(calls().count(line)); }

    // Owns the directory on disk; replacing the pointer in init() removes the previous one with
    // its log and capture files.
    std::unique_ptr<QTemporaryDir> dir;
    QString logPath;
};

void tst_VideoPluginHost::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    logPath = dir->filePath(QStringLiteral("calls.log"));
    // Set before the test body runs, so the path is in place by the time a library is loaded.
    qputenv("KELVANE_TEST_PLUGIN_LOG", QFile::encodeName(logPath));
}

QStringList tst_VideoPluginHost::calls() const
{
    QFile file(logPath);
    // A log that does not exist yet means that no call was recorded, which some rows expect.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_VideoPluginHost::invertProcessesBufferInPlace_data()
{
    QTest::addColumn<float>("amount");
    QTest::addColumn<bool>("inverted");

    QTest::newRow("full") << 1.0f << true;
    QTest::newRow("none") << 0.0f << false;
}

void tst_VideoPluginHost::invertProcessesBufferInPlace()
{
    QFETCH(float, amount);
    QFETCH(bool, inverted);

    VideoPluginHost host;
    QVERIFY(host.load(invertPath.toStdString()));
    const int width = 3;
    const int height = 2;
    const std::vector<uint8_t> before = testPixels(width * height);
    std::vector<uint8_t> pixels = before;
    uint8_t *const address = pixels.data();

    host.processFrame(pixels.data(), width, height, 0.5f, {amount, 0.0f});

    QCOMPARE(pixels.data(), address);
    for (int i = 0; i < width * height * 4; ++i) {
        // Every fourth byte is alpha and must survive inversion. With amount 1, pixel 1 goes from
        // 40, 220, 8, 101 to 215, 35, 247, 101.
        const bool alpha = i % 4 == 3;
        const int expected = inverted && !alpha ? 255 - before[i] : before[i];
        QCOMPARE(int(pixels[i]), expected);
    }
    for (size_t i = size_t(width * height * 4); i < pixels.size(); ++i)
        QCOMPARE(int(pixels[i]), 0xAB);
    QCOMPARE(callCount(QStringLiteral("invert process")), 1);
}

void tst_VideoPluginHost::processFrameReachesEveryPixel()
{
    VideoPluginHost host;
    QVERIFY(host.load(unnamedPath.toStdString()));
    const int width = 4;
    const int height = 3;
    const std::vector<uint8_t> before = testPixels(width * height);
    std::vector<uint8_t> pixels = before;

    host.processFrame(pixels.data(), width, height, 0.0f, {});

    // This plug-in makes alpha opaque and leaves colour alone. The input alphas run from 100 to
    // 111, so a pixel that was skipped cannot pass by already being 255.
    for (int i = 0; i < width * height * 4; ++i)
        QCOMPARE(int(pixels[i]), i % 4 == 3 ? 255 : int(before[i]));
    for (size_t i = size_t(width * height * 4); i < pixels.size(); ++i)
        QCOMPARE(int(pixels[i]), 0xAB);
}

void tst_VideoPluginHost::parametersAreListed_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("defaultValue");

    QTest::newRow("named") << 0 << QStringLiteral("Amount") << 0.0f << 1.0f << 1.0f;
    // The host is expected to supply "Param" as the name while passing the range and default
    // through unchanged.
    QTest::newRow("null name") << 1 << QStringLiteral("Param") << -5.0f << 5.0f << 0.0f;
}

void tst_VideoPluginHost::parametersAreListed()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, defaultValue);

    VideoPluginHost host;
    QVERIFY(host.load(invertPath.toStdString()));
    const std::vector<VideoPluginParameter> parameters = host.getParameters();

    // QCOMPARE leaves the function on a mismatch, so the indexing below stays within range.
    QCOMPARE(parameters.size(), size_t(2));
    const VideoPluginParameter &parameter = parameters[size_t(index)];
    QCOMPARE(QString::fromStdString(parameter.name), name);
    QCOMPARE(parameter.min, min);
    QCOMPARE(parameter.max, max);
    QCOMPARE(parameter.defaultValue, defaultValue);
}

void tst_VideoPluginHost::parameterCountWithoutInfoGivesNoParameters()
{
    VideoPluginHost host;
    QVERIFY(host.load(unnamedPath.toStdString()));

    // An empty list is the right answer both for this loaded plug-in and for a host that has
    // loaded nothing.
    QVERIFY(host.getParameters().empty());
    QVERIFY(VideoPluginHost().getParameters().empty());
}

void tst_VideoPluginHost::successLineNamesThePlugin_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("named") << invertPath << QStringLiteral("Invert Test");
    QTest::newRow("null name") << unnamedPath << QStringLiteral("Native Video Plugin");
}

void tst_VideoPluginHost::successLineNamesThePlugin()
{
    QFETCH(QString, path);
    QFETCH(QString, name);

    VideoPluginHost host;
    VideoPluginHost second;
    OutputCapture capture(dir->path());
    // Results are kept in variables and checked after stop(), because a failing QVERIFY here would
    // print into the capture.
    const bool loaded = host.load(path.toStdString());
    const bool loadedAgain = second.load(path.toStdString());
    capture.stop();

    QVERIFY(loaded);
    QVERIFY(loadedAgain);
    const QByteArray line = "[VideoPluginHost] Successfully loaded native plugin: " + name.toUtf8() + "\n";
    // The second host shares the path with the first, yet its load must print the success line
    // too, so the line is expected twice.
    QCOMPARE(capture.out(), line + line);
    QCOMPARE(capture.err(), QByteArray());
    QVERIFY(host.isLoaded());
    QCOMPARE(QString::fromStdString(host.name()), name);
}

void tst_VideoPluginHost::failedLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("holdingInvert");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<QStringList>("expectedCalls");

    const QByteArray noProcessError = "[VideoPluginHost] Valid ProcessVideoFrame export not found in DLL.\n";
    const QString missing = QStringLiteral("missing/native_missing.so");

    // The library has to be opened before its exports can be looked up, so a rejected plug-in
    // still logs a load, followed by its release.
    QTest::newRow("no ProcessVideoFrame") << noProcessPath << false << noProcessError
                                          << QStringList{"noprocess load", "noprocess release"};
    QTest::newRow("missing file") << missing << false << QByteArray() << QStringList();
    // The plug-in already held is released before the new one is opened, so a failed load leaves
    // the host empty rather than on its old plug-in.
    QTest::newRow("no ProcessVideoFrame, holding invert")
        << noProcessPath << true << noProcessError
        << QStringList{"invert load", "invert release", "noprocess load", "noprocess release"};
    QTest::newRow("missing file, holding invert")
        << missing << true << QByteArray() << QStringList{"invert load", "invert release"};
}

void tst_VideoPluginHost::failedLoad()
{
    QFETCH(QString, path);
    QFETCH(bool, holdingInvert);
    QFETCH(QByteArray, error);
    QFETCH(QStringList, expectedCalls);

    // The data function runs before init() has made this row's directory, so the row carries a
    // relative path that is completed here.
    if (path.startsWith(QLatin1String("missing/")))
        path = dir->filePath(path);
    // An empty error column selects the message that quotes the path, which is known only after
    // the step above.
    if (error.isEmpty())
        error = "[VideoPluginHost] Failed to load native plugin DLL: " + QFile::encodeName(path) + "\n";

    VideoPluginHost host;
    if (holdingInvert)
        QVERIFY(host.load(invertPath.toStdString()));
    OutputCapture capture(dir->path());
    const bool loaded = host.load(path.toStdString());
    capture.stop();

    QVERIFY(!loaded);
    QVERIFY(!host.isLoaded());
    QCOMPARE(capture.err(), error);
    QCOMPARE(capture.out(), QByteArray());
    QCOMPARE(calls(), expectedCalls);
    QVERIFY(host.getParameters().empty());
}

void tst_VideoPluginHost::loadingSecondLibraryReleasesFirst_data()
{
    QTest::addColumn<bool>("otherHostKeepsFirst");
    QTest::addColumn<QStringList>("callsAfterSecondLoad");
    QTest::addColumn<QStringList>("callsAfterOtherHostGoes");

    const QStringList releasedFirst{"invert load", "invert release", "unnamed load"};
    QTest::newRow("last user") << false << releasedFirst << releasedFirst;
    // While another host uses the first library, switching away must not release it; "invert
    // release" appears once that host is destroyed.
    QTest::newRow("another host keeps it") << true << QStringList{"invert load", "unnamed load"}
                                           << QStringList{"invert load", "unnamed load", "invert release"};
}

void tst_VideoPluginHost::loadingSecondLibraryReleasesFirst()
{
    QFETCH(bool, otherHostKeepsFirst);
    QFETCH(QStringList, callsAfterSecondLoad);
    QFETCH(QStringList, callsAfterOtherHostGoes);

    auto other = std::make_shared<VideoPluginHost>();
    if (otherHostKeepsFirst)
        QVERIFY(other->load(invertPath.toStdString()));
    auto host = std::make_shared<VideoPluginHost>();
    QVERIFY(host->load(invertPath.toStdString()));
    QVERIFY(host->load(unnamedPath.toStdString()));

    QCOMPARE(calls(), callsAfterSecondLoad);
    QCOMPARE(QString::fromStdString(host->name()), QStringLiteral("Native Video Plugin"));
    // In the "last user" row this host loaded nothing, so destroying it leaves the log unchanged.
    other.reset();
    QCOMPARE(calls(), callsAfterOtherHostGoes);
}

void tst_VideoPluginHost::hostsOfOnePathShareOneLibrary_data()
{
    QTest::addColumn<QString>("secondPath");

    QTest::newRow("same spelling") << invertPath;
    QTest::newRow("other spelling") << otherSpelling(invertPath);
}

void tst_VideoPluginHost::hostsOfOnePathShareOneLibrary()
{
    QFETCH(QString, secondPath);

    auto first = std::make_shared<VideoPluginHost>();
    auto second = std::make_shared<VideoPluginHost>();
    QVERIFY(first->load(invertPath.toStdString()));
    QVERIFY(second->load(secondPath.toStdString()));
    // One load line for two hosts shows that the library is matched by file, not by the spelling
    // of its path.
    QCOMPARE(calls(), QStringList{"invert load"});

    first.reset();
    QCOMPARE(callCount(QStringLiteral("invert release")), 0);
    std::vector<uint8_t> pixels = testPixels(1);
    second->processFrame(pixels.data(), 1, 1, 0.0f, {1.0f, 0.0f});
    // Red of pixel 0 starts at 0, so full inversion gives 255, which proves the library still
    // works after the first host has gone.
    QCOMPARE(int(pixels[0]), 255);
    QCOMPARE(callCount(QStringLiteral("invert release")), 0);

    second.reset();
    QCOMPARE(calls(), (QStringList{"invert load", "invert process", "invert release"}));

    // The library was freed: loading it again opens it afresh.
    VideoPluginHost third;
    QVERIFY(third.load(invertPath.toStdString()));
    QCOMPARE(callCount(QStringLiteral("invert load")), 2);
}

void tst_VideoPluginHost::processFrameWithoutTargetDoesNothing_data()
{
    QTest::addColumn<bool>("loadPlugin");
    QTest::addColumn<bool>("nullBuffer");

    QTest::newRow("empty host") << false << false;
    QTest::newRow("null buffer") << true << true;
}

void tst_VideoPluginHost::processFrameWithoutTargetDoesNothing()
{
    QFETCH(bool, loadPlugin);
    QFETCH(bool, nullBuffer);

    VideoPluginHost host;
    if (loadPlugin)
        QVERIFY(host.load(invertPath.toStdString()));
    const std::vector<uint8_t> before = testPixels(2);
    std::vector<uint8_t> pixels = before;

    host.processFrame(nullBuffer ? nullptr : pixels.data(), 2, 1, 0.0f, {1.0f, 0.0f});

    QVERIFY(pixels == before);
    // In the null buffer row the pixels are not handed over at all, so this count is what shows
    // that the plug-in was not entered.
    QCOMPARE(callCount(QStringLiteral("invert process")), 0);
}

void tst_VideoPluginHost::concurrentCallsNeverOverlap_data()
{
    QTest::addColumn<bool>("oneHost");

    // Two hosts enter the same library, so serialising calls within one host would not be enough
    // for this row.
    QTest::newRow("two hosts of one path") << false;
    QTest::newRow("one host on two threads") << true;
}

void tst_VideoPluginHost::concurrentCallsNeverOverlap()
{
    QFETCH(bool, oneHost);

    auto first = std::make_shared<VideoPluginHost>();
    QVERIFY(first->load(invertPath.toStdString()));
    auto second = first;
    if (!oneHost) {
        second = std::make_shared<VideoPluginHost>();
        QVERIFY(second->load(invertPath.toStdString()));
    }

    const int callsPerThread = 25;
    std::latch start(2);
    auto run = [&](std::shared_ptr<VideoPluginHost> host) {
        std::vector<uint8_t> pixels = testPixels(16);
        // Holds both threads until the other has arrived, so their loops run at the same time.
        // Each has its own buffer, leaving the plug-in as the shared part.
        start.arrive_and_wait();
        for (int i = 0; i < callsPerThread; ++i)
            host->processFrame(pixels.data(), 4, 4, float(i), {1.0f, 0.0f});
    };
    std::thread a(run, first);
    std::thread b(run, second);
    // Both joins must come before the function ends, since the threads use the latch and the
    // lambda's captures by reference.
    a.join();
    b.join();

    // All 50 calls must have arrived, so the absence of overlaps below cannot come from dropped
    // calls.
    QCOMPARE(callCount(QStringLiteral("invert process")), 2 * callsPerThread);
    QCOMPARE(callCount(QStringLiteral("invert overlap")), 0);
}

// The check above relies on the plug-in noticing overlapping calls; calling it
// directly from two threads, without a host, shows that it does.
void tst_VideoPluginHost::overlapDetectorSeesUnserialisedCalls()
{
    SharedLibrary library;
    QVERIFY2(library.load(invertPath.toStdString()), library.lastError().c_str());
    using ProcessFn = void (*)(uint8_t *, int, int, float, const float *);
    // The pointer type must match the exported function's signature: pixels, width, height, a
    // float and the parameter array.
    const auto process = library.function<ProcessFn>("ProcessVideoFrame");
    QVERIFY(process);

    std::latch start(2);
    auto run = [&] {
        std::vector<uint8_t> pixels = testPixels(16);
        const float params[] = {1.0f, 0.0f};
        start.arrive_and_wait();
        for (int i = 0; i < 25; ++i)
            process(pixels.data(), 4, 4, 0.0f, params);
    };
    std::thread a(run);
    std::thread b(run);
    a.join();
    b.join();

    // How many calls collide depends on scheduling, so one recorded overlap is enough.
    QVERIFY(callCount(QStringLiteral("invert overlap")) > 0);
}

// Supplies a main() that needs no display. The moc include after it is required because a Q_OBJECT
// class is defined in a source file.
QTEST_GUILESS_MAIN(tst_VideoPluginHost)
#include "tst_VideoPluginHost.moc"
