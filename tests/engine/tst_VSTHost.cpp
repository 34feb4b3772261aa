/*
 * Loads small test plugins through VSTHost and checks the host mainly by the lines that calls on
 * those plugins leave in a VstCallLog. A test usually loads a module, empties the log with take(),
 * acts on the host and compares the next take() with the expected lines, so a take() left out
 * would shift the indexes. Sound is checked against a ramp signal, and saved states byte by byte,
 * with put() laying out the bytes. The last test drives the host's helper objects directly.
 */
#include "engine/plugins/VSTHost.h"
#include "engine/plugins/VstHostObjects.h"
#include "tests/support/VstCallLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstring>

namespace {

// Interleaved stereo, two samples a frame, stepping from -0.5 to 96/97 - 0.5 (about 0.49) and
// starting over after 97 samples. The two samples of a frame differ, so swapped channels would
// show in a comparison.
std::vector<float> ramp(int frames)
{
    std::vector<float> v(size_t(frames) * 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = float(i % 97) / 97.0f - 0.5f;
    return v;
}

// Appends the raw bytes of a value in the machine's byte order. The argument's type decides the
// size, 8 bytes for a plain 0.5 and 4 for an std::int32_t, so integers are cast to the width the
// state format has.
template<typename T>
void put(std::vector<char> &out, T value)
{
    const size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

} // namespace

class TestVSTHost : public QObject
{
    Q_OBJECT

private slots:
    void callSequences_data();
    void callSequences();
    void failedLoads();
    void processing();
    void parameterChangesPerBlock();
    void parameterList();
    void stateBytesAndRoundTrip();
    void malformedStateTails_data();
    void malformedStateTails();
    void editorView();
    void hostObjects();
};

void TestVSTHost::callSequences_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QStringList>("load");
    QTest::addColumn<QStringList>("unload");

    // Buses are arranged before they are activated, and setupProcessing comes before setActive
    // because a component takes its setup while inactive. The component's 8 state bytes then go to
    // the controller, so both start from the same values. On unload ExitDll comes last, since the
    // objects' code lives in the module.
    QTest::newRow("separate controller") << QString(VST_GAIN)
        << QStringList{"module InitDll", "factory create component", "component initialize host",
                       "component setBusArrangements 1x3 1x3", "factory create controller",
                       "controller initialize host", "component connect", "controller connect",
                       "controller setComponentHandler", "controller createView editor",
                       "component activateBus 0 0 0 1", "component activateBus 0 1 0 1",
                       "component setupProcessing 8192 48000", "component setActive 1", "component getState",
                       "controller setComponentState 8", "component setProcessing 1"}
        << QStringList{"view removed", "view destroyed", "component disconnect", "controller disconnect",
                       "component setProcessing 0", "component setActive 0", "controller terminate",
                       "controller destroyed", "component terminate", "component destroyed", "module ExitDll"};
    // One object plays both parts, so it is initialized and terminated once, but connected to
    // itself twice and disconnected twice.
    QTest::newRow("merged controller") << QString(VST_MERGED)
        << QStringList{"module InitDll", "factory create component", "component initialize host",
                       "component setBusArrangements 1x3 1x3", "component connect self", "component connect self",
                       "component setComponentHandler", "component activateBus 0 0 0 1",
                       "component activateBus 0 1 0 1", "component setupProcessing 8192 48000",
                       "component setActive 1", "component getState", "component setComponentState",
                       "component setProcessing 1"}
        << QStringList{"component disconnect", "component disconnect", "component setProcessing 0",
                       "component setActive 0", "component terminate", "component destroyed", "module ExitDll"};
    // Without a controller there is nothing to connect or to bring into step, so connect, getState
    // and setComponentState are missing.
    const QStringList plain{"component initialize host", "component setBusArrangements 1x3 1x3",
                            "component activateBus 0 0 0 1", "component activateBus 0 1 0 1",
                            "component setupProcessing 8192 48000", "component setActive 1",
                            "component setProcessing 1"};
    const QStringList plainUnload{"component setProcessing 0", "component setActive 0", "component terminate",
                                  "component destroyed", "module ExitDll"};
    QTest::newRow("no controller") << QString(VST_NOCONTROLLER)
                                   << QStringList{"module InitDll", "factory create component"} + plain << plainUnload;
    // When the factory refuses its first class, the host tries again instead of giving up.
    QTest::newRow("first class uncreatable")
        << QString(VST_UNCREATABLE) << QStringList{"module InitDll", "factory refuse", "factory create component"} + plain
        << plainUnload;
    // A controller whose initialize fails is destroyed without a terminate, and the load still
    // succeeds with the component alone.
    QTest::newRow("controller refuses to start") << QString(VST_BADCONTROLLER)
        << QStringList{"module InitDll", "factory create component", "component initialize host",
                       "component setBusArrangements 1x3 1x3", "factory create controller",
                       "controller initialize host", "controller destroyed", "component activateBus 0 0 0 1",
                       "component activateBus 0 1 0 1", "component setupProcessing 8192 48000",
                       "component setActive 1", "component setProcessing 1"}
        << plainUnload;
}

void TestVSTHost::callSequences()
{
    QFETCH(QString, module);
    QFETCH(QStringList, load);
    QFETCH(QStringList, unload);
    // Declared outside the inner block, so it outlives the host and still records the calls made
    // by the host's destructor.
    VstCallLog log;
    {
        VSTHost host;
        QVERIFY(host.loadPlugin(module.toStdString(), 48000));
        QCOMPARE(log.take(), load);
        QCOMPARE(host.modulePath(), module.toStdString());
    }
    QCOMPARE(log.take(), unload);
}

void TestVSTHost::failedLoads()
{
    VstCallLog log;
    VSTHost host;
    QVERIFY(!host.loadPlugin(VST_INITFALSE, 48000));
    // No ExitDll follows an InitDll that failed.
    QCOMPARE(log.take(), QStringList{"module InitDll"});
    QVERIFY(!host.isLoaded());
    QVERIFY(!host.loadPlugin("/nonexistent/plugin.vst3", 48000));
    std::vector<float> audio = ramp(16);
    const std::vector<float> before = audio;
    host.processAudio(audio.data(), 16, 2); // nothing loaded: untouched
    QCOMPARE(audio, before);
    QVERIFY(host.getState().empty());

    // Loading again unloads the first module first.
    QVERIFY(host.loadPlugin(VST_NOCONTROLLER, 48000));
    QVERIFY(host.loadPlugin(VST_MERGED, 48000));
    const QStringList calls = log.take();
    QVERIFY(calls.indexOf("module ExitDll") < calls.lastIndexOf("module InitDll"));
}

void TestVSTHost::processing()
{
    VstCallLog log;
    VSTHost pass;
    QVERIFY(pass.loadPlugin(VST_MERGED, 48000));
    std::vector<float> audio = ramp(4096);
    const std::vector<float> input = audio;
    pass.processAudio(audio.data(), 4096, 2);
    QCOMPARE(audio, input); // bit-identical
    pass.processAudio(audio.data(), 4096, 1); // mono is left alone
    QCOMPARE(audio, input);

    VSTHost gain;
    QVERIFY(gain.loadPlugin(VST_GAIN, 48000));
    // The plugin multiplies by twice the normalized value, so 0.25 gives 0.5. The buffer still
    // equals input here, because the first host passed it through unchanged.
    gain.setParameter(1, 0.25); // factor 0.5
    gain.processAudio(audio.data(), 4096, 2);
    for (size_t i = 0; i < audio.size(); ++i)
        QCOMPARE(audio[i], input[i] * 0.5f);
    std::vector<float> big = ramp(10000); // larger than any block so far
    gain.processAudio(big.data(), 10000, 2);
    // Index 19999 is the right channel of the last frame, so the check reaches the end of a block
    // longer than the 8192 frames announced at load.
    QCOMPARE(big[19999], ramp(10000)[19999] * 0.5f);
    gain.processAudio(big.data(), 0, 2);
    // A block of no frames still reaches the component. Its time is the count of frames run before
    // it, 4096 + 10000 = 14096.
    QVERIFY(log.take().contains("component process 0 nochanges t14096"));
}

void TestVSTHost::parameterChangesPerBlock()
{
    VstCallLog log;
    VSTHost host;
    QVERIFY(host.loadPlugin(VST_GAIN, 48000));
    log.take();
    std::vector<float> audio = ramp(64);
    host.processAudio(audio.data(), 64, 2);
    // Changes wait in the host for the next block, which carries one point at offset 0 for each
    // id. Parameter 1 is set to 0.3 and then 0.75, so 0.75 remains, still ahead of parameter 3.
    host.setParameter(1, 0.3);
    host.setParameter(3, 0.9);
    host.setParameter(1, 0.75);
    host.processAudio(audio.data(), 64, 2);
    const QStringList calls = log.take();
    // The load's lines were dropped above, so index 0 is the first block. Parameter 4 is an output
    // of that block, and reaches the controller before the second block starts at frame 64.
    QCOMPARE(calls.value(0), QStringLiteral("component process 64 nochanges t0"));
    QCOMPARE(calls.value(1), QStringLiteral("controller setParamNormalized 4 0.750000")); // last output point
    QCOMPARE(calls.value(2), QStringLiteral("component process 64 1=0.750000@0/1 3=0.900000@0/1 t64"));
}

void TestVSTHost::parameterList()
{
    VSTHost host;
    QVERIFY(host.getParameterList().empty());
    QVERIFY(host.loadPlugin(VST_GAIN, 48000));
    const std::vector<VstParameterInfo> list = host.getParameterList();
    // The saved state in stateBytesAndRoundTrip has four records for this plugin, so a parameter
    // left out of this list is still saved.
    QCOMPARE(list.size(), size_t(3)); // the hidden one cannot be automated
    QCOMPARE(list[0].id, 1u);
    QCOMPARE(list[0].title, std::string("Gain"));
    QCOMPARE(list[0].defaultValue, 0.5f);
    QCOMPARE(list[1].title, std::string("MixA")); // low byte of U+0141
    QCOMPARE(list[2].id, 4u);
}

// A state is the component's own bytes followed by a block: magic, record count, 12-byte records
// of id and value, and a length that counts the whole block including itself. Four records give 4
// + 4 + 48 + 4 = 60, one gives 24. With the length last, the block can be found from the end,
// whatever the size of the component's part.
void TestVSTHost::stateBytesAndRoundTrip()
{
    VstCallLog log;
    VSTHost host;
    QVERIFY(host.loadPlugin(VST_GAIN, 48000));
    std::vector<char> expected;
    put(expected, 0.5);                 // component state: the gain
    put(expected, VSTHost::stateMagic); // block
    put(expected, std::int32_t(4));
    const std::pair<std::uint32_t, double> records[] = {{1, 0.5}, {2, 0.1}, {3, 0.2}, {4, 0.0}};
    for (const auto &[id, value] : records) {
        put(expected, id);
        put(expected, value);
    }
    put(expected, std::uint32_t(60));
    QCOMPARE(host.getState(), expected);

    // A state with component gain 0.8 and a block that sets it to 0.125: the
    // block wins because it is applied after the component state.
    std::vector<char> saved;
    put(saved, 0.8);
    put(saved, VSTHost::stateMagic);
    put(saved, std::int32_t(1));
    put(saved, std::uint32_t(1));
    put(saved, 0.125);
    put(saved, std::uint32_t(24));
    VSTHost fresh;
    QVERIFY(fresh.loadPlugin(VST_GAIN, 48000));
    log.take();
    fresh.setState(saved);
    const QStringList calls = log.take();
    QCOMPARE(calls, (QStringList{"component setState 8", "controller setComponentState 8",
                                 "controller setParamNormalized 1 0.125000"}));
    // The log shows the value reaching the controller; the audio shows that it reaches the
    // component too, as 0.125 doubled is a factor of 0.25.
    std::vector<float> audio = ramp(32);
    const std::vector<float> input = audio;
    fresh.processAudio(audio.data(), 32, 2);
    QCOMPARE(audio[5], input[5] * 0.25f);
    // One record went in, but getState writes all four parameters again: 8 + 60 bytes.
    QCOMPARE(fresh.getState().size(), size_t(68));

    // A state of only a block does not call the component.
    std::vector<char> blockOnly(saved.begin() + 8, saved.end());
    fresh.setState(blockOnly);
    QVERIFY(!log.take().contains("component setState 0"));

    // No controller: the bare component state, given back whole.
    VSTHost bare;
    QVERIFY(bare.loadPlugin(VST_NOCONTROLLER, 48000));
    QCOMPARE(bare.getState(), (std::vector<char>{'a', 'b', 'c'}));
}

void TestVSTHost::malformedStateTails_data()
{
    QTest::addColumn<QByteArray>("tail");
    // Count and length are written as given and need not match the records. With one record the
    // true length is 24, and the whole state is 8 + 24 = 32 bytes, far below 5000.
    auto block = [](std::uint32_t magic, std::int32_t count, std::uint32_t length, int records) {
        std::vector<char> b;
        put(b, magic);
        put(b, count);
        for (int i = 0; i < records; ++i) {
            put(b, std::uint32_t(1));
            put(b, 0.5);
        }
        put(b, length);
        return QByteArray(b.data(), qsizetype(b.size()));
    };
    QTest::newRow("length past the size") << block(VSTHost::stateMagic, 1, 5000, 1);
    QTest::newRow("wrong magic") << block(0x12345678, 1, 24, 1);
    QTest::newRow("count too large") << block(VSTHost::stateMagic, 100000000, 24, 1);
    QTest::newRow("negative count") << block(VSTHost::stateMagic, -3, 24, 1);
    // An empty block already takes 12 bytes, so 11 is one too few. The size 4 is passed because a
    // plain C string would end at the first zero.
    QTest::newRow("length of 11") << QByteArray("\x0b\0\0\0", 4);
    // The state is 11 bytes in all; its last four are the end of the double and these letters,
    // which make no length that fits.
    QTest::newRow("short state") << QByteArray("xyz", 3);
}

void TestVSTHost::malformedStateTails()
{
    QFETCH(QByteArray, tail);
    VstCallLog log;
    VSTHost host;
    QVERIFY(host.loadPlugin(VST_GAIN, 48000));
    std::vector<char> state;
    put(state, 0.3);
    state.insert(state.end(), tail.begin(), tail.end());
    log.take();
    host.setState(state);
    const QStringList calls = log.take();
    // The component reads its 8 bytes of whatever it was given; no parameter is applied.
    QCOMPARE(calls.value(0), QStringLiteral("component setState 8"));
    QVERIFY(calls.filter("setParamNormalized").isEmpty());
}

void TestVSTHost::editorView()
{
    VstCallLog log;
    VSTHost host;
    QVERIFY(host.loadPlugin(VST_GAIN, 48000));
    int width = 800, height = 600;
    host.getEditorSize(width, height);
    QCOMPARE(width, 400);
    QCOMPARE(height, 300);
    QWindow window;
    window.resize(200, 100);
    log.take();
    // The frame is set before the view is attached, so a view that asks for a new size while
    // attaching has a frame to ask.
    host.attachEditor(&window);
    QCOMPARE(window.size(), QSize(640, 480)); // the view asked for it
    host.getEditorSize(width, height);
    QCOMPARE(width, 640);
    const QStringList calls = log.take();
    QCOMPARE(calls.value(0), QStringLiteral("view setFrame"));
    QCOMPARE(calls.value(1), QStringLiteral("view attached X11EmbedWindowID"));
    QVERIFY(calls.contains("view onSize 640x480"));
    host.detachEditor();
    // Detaching removes the view without destroying it; callSequences shows it destroyed on
    // unload.
    QCOMPARE(log.take(), QStringList{"view removed"});
}

void TestVSTHost::hostObjects()
{
    // The application object.
    vst::String128 name{};
    QCOMPARE(VSTHostApplication::instance()->getName(name), vst::kResultOk);
    QCOMPARE(QString::fromUtf16(name), QStringLiteral("Kelvane"));
    // Not null at first, so the check below shows that createInstance clears it when it refuses.
    void *none = &name;
    QCOMPARE(VSTHostApplication::instance()->createInstance(nullptr, nullptr, &none), vst::kNotImplemented);
    QVERIFY(!none);

    // The memory stream clamps its seeks.
    std::vector<char> bytes{'a', 'b', 'c', 'd'};
    // The stream works on the caller's vector itself, so bytes must outlive it and shows what is
    // written.
    auto *stream = new VSTMemoryStream(bytes);
    vst::int64 at = 0;
    stream->seek(-5, vst::IBStream::kSeekSet, &at);
    QCOMPARE(at, 0);
    // 0 + 10 stops at the size, 4. A read there gives 0 bytes, and the write appends: 4 + 2 = 6.
    stream->seek(10, vst::IBStream::kSeekCur, &at);
    QCOMPARE(at, 4);
    char buffer[8];
    vst::int32 n = -1;
    stream->read(buffer, 8, &n);
    QCOMPARE(n, 0);
    stream->write(const_cast<char *>("xy"), 2, &n);
    QCOMPARE(bytes.size(), size_t(6));
    void *asStream = nullptr;
    QCOMPARE(stream->queryInterface(vst::IBStream_iid, &asStream), vst::kResultOk);
    QCOMPARE(stream->queryInterface(vst::IPlugView_iid, &asStream), vst::kNoInterface);
    QVERIFY(!asStream);
    // The successful queryInterface added a reference to the one from new and the refused one
    // added none, so the count goes from 2 to 1 to 0.
    QCOMPARE(stream->release(), 1u);
    QCOMPARE(stream->release(), 0u);

    // The frame refuses a missing rectangle.
    auto *frame = new VSTPlugFrame(nullptr);
    QCOMPARE(frame->resizeView(nullptr, nullptr), vst::kInvalidArgument);
    frame->release();

    // Output queues keep the last point; changes hand out queues by index.
    auto *changes = new SimpleParameterChanges;
    vst::int32 index = -1, point = -1;
    vst::IParamValueQueue *queue = changes->addParameterData(9, index);
    queue->addPoint(0, 0.1, point);
    queue->addPoint(5, 0.7, point);
    vst::int32 offset = -1;
    double value = 0;
    QCOMPARE(queue->getPoint(0, offset, value), vst::kResultOk);
    QCOMPARE(value, 0.7);
    QCOMPARE(queue->getPoint(1, offset, value), vst::kResultFalse);
    // Asking again for id 9 does not return the earlier queue: a second one is made at index 1, so
    // index 2 is past the end.
    QCOMPARE(changes->addParameterData(9, index) != queue, true);
    QCOMPARE(index, 1);
    QVERIFY(!changes->getParameterData(2));
    changes->release();

    // The component handler forwards an edit to the host's next block and to the callback.
    VstCallLog log;
    VSTHost host;
    QVERIFY(host.loadPlugin(VST_GAIN, 48000));
    std::vector<std::pair<std::uint32_t, double>> edits;
    host.setParameterCallback([&](std::uint32_t id, double v) { edits.push_back({id, v}); });
    // Adding 100 tells this callback from the host's own. The single entry, 101, shows that
    // performEdit calls this one and not the host's.
    auto *handler = new VSTComponentHandler(&host, [&](vst::ParamID id, double v) { edits.push_back({id + 100, v}); });
    handler->performEdit(1, 0.6);
    handler->release();
    log.take();
    host.pushControllerStateToComponent(); // an empty block carries the edit
    QCOMPARE(log.take().value(0), QStringLiteral("component process 0 1=0.600000@0/1 t0"));
    QCOMPARE(edits.size(), size_t(1));
    QCOMPARE(edits[0].first, 101u);
}

// Creates a GUI application, which the QWindow in editorView needs.
QTEST_MAIN(TestVSTHost)
#include "tst_VSTHost.moc"
