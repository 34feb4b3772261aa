// The VST host built with AddressSanitizer and LeakSanitizer: malformed
// states must never read out of bounds, and load, process, save, restore and
// unload cycles must leave nothing behind (checked when the process exits).

#include "engine/plugins/VSTHost.h"

#include <QTest>

#include <cstring>

namespace {

template<typename T>
void put(std::vector<char> &out, T value)
{
    const size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

// Combines 7 lengths with 5 counts, each in three shapes, and adds two tiny states: 107 in all.
// The one record written makes count 1 and length 24 the true pair. Lengths 0 and 11 are below the
// 12 bytes of an empty block; 36 and more exceed the 32 bytes of the longest state.
std::vector<std::vector<char>> malformedStates()
{
    std::vector<std::vector<char>> states;
    for (std::uint32_t length : {0u, 11u, 12u, 24u, 36u, 5000u, 0xffffffffu}) {
        // 1 << 30 records of 12 bytes come to exactly 0 in 32-bit arithmetic, so a size check of
        // that width would let this count pass.
        for (std::int32_t count : {-1, 0, 1, 2, 1 << 30}) {
            std::vector<char> s;
            put(s, 0.4);
            put(s, VSTHost::stateMagic);
            put(s, count);
            put(s, std::uint32_t(1));
            put(s, 0.5);
            put(s, length);
            states.push_back(s);
            states.push_back(std::vector<char>(s.begin() + 8, s.end())); // block only
            states.push_back(std::vector<char>(s.end() - 4, s.end()));   // length only
        }
    }
    states.push_back({});
    states.push_back({'\x00'});
    return states;
}

} // namespace

class TestVSTHostSanitized : public QObject
{
    Q_OBJECT

private slots:
    void cycles();
};

void TestVSTHostSanitized::cycles()
{
    const char *modules[] = {VST_GAIN, VST_MERGED, VST_NOCONTROLLER, VST_UNCREATABLE, VST_BADCONTROLLER, VST_INITFALSE};
    const std::vector<std::vector<char>> states = malformedStates();
    std::vector<float> audio(4096 * 2, 0.25f);
    for (int cycle = 0; cycle < 100; ++cycle) {
        VSTHost host;
        const char *module = modules[cycle % 6];
        const bool loaded = host.loadPlugin(module, 48000);
        // The last module fails to load, so in every sixth cycle the calls below run on a host
        // with nothing loaded.
        QCOMPARE(loaded, module != modules[5]);
        host.setParameter(1, 0.3);
        host.processAudio(audio.data(), 4096, 2);
        host.setState(states[size_t(cycle) % states.size()]);
        host.setState(host.getState());
        host.getParameterList();
        host.pushControllerStateToComponent();
        // The modulus 5 keeps out the last module, whose load fails.
        if (cycle % 10 == 0)
            host.loadPlugin(modules[(cycle + 1) % 5], 48000); // reload in place
    }
}

QTEST_GUILESS_MAIN(TestVSTHostSanitized)
#include "tst_VSTHostSanitized.moc"
