/*
 * Times a 4096-frame stereo block through the VST host and, as the peer, through the module's own
 * function. Without a module named at build time nothing is registered.
 */
#include "bench/PluginBench.h"

#include "bench/BenchRunner.h"
#include "engine/plugins/SharedLibrary.h"
#include "engine/plugins/VSTHost.h"

#include <memory>
#include <vector>

namespace {

constexpr int blockFrames = 4096;
using DirectProcess = void (*)(float **in, float **out, int frames);

} // namespace

void addPluginBench(BenchRunner &runner)
{
#ifdef KELVANE_BENCH_VST_MODULE
    const QString group = QStringLiteral("VST host, 4096-frame block");

    auto host = std::make_shared<VSTHost>();
    if (!host->loadPlugin(KELVANE_BENCH_VST_MODULE, 48000))
        return;
    // Both cases work in place on these 8192 floats, so the output of one block is the input of
    // the next.
    auto audio = std::make_shared<std::vector<float>>(blockFrames * 2, 0.25f);
    runner.add(group, "VSTHost::processAudio", 20000, [host, audio](long n) {
        for (long i = 0; i < n; ++i)
            host->processAudio(audio->data(), blockFrames, 2);
        // Sample 7 is frame 3 of the right channel (2 x 3 + 1); returning it makes the result
        // depend on the processing.
        return double((*audio)[7]);
    });

    // The peer does what any caller of interleaved audio must: split the
    // channels, call the module's processing, join them again.
    auto library = std::make_shared<SharedLibrary>();
    library->load(KELVANE_BENCH_VST_MODULE);
    const auto direct = library->function<DirectProcess>("TestDirectProcess");
    if (!direct)
        return;
    // The lambda holds `library` as well, because `direct` points into the module it loaded.
    runner.add(group, "peer: direct call of the module", 20000, [library, direct, audio](long n) {
        // Allocated once for all n blocks, so the cost is spread over them.
        std::vector<float> inL(blockFrames), inR(blockFrames), outL(blockFrames), outR(blockFrames);
        float *in[2] = {inL.data(), inR.data()};
        float *out[2] = {outL.data(), outR.data()};
        float *data = audio->data();
        for (long i = 0; i < n; ++i) {
            for (int f = 0; f < blockFrames; ++f) {
                inL[f] = outL[f] = data[2 * f];
                inR[f] = outR[f] = data[2 * f + 1];
            }
            direct(in, out, blockFrames);
            for (int f = 0; f < blockFrames; ++f) {
                data[2 * f] = outL[f];
                data[2 * f + 1] = outR[f];
            }
        }
        return double(data[7]);
    });
#else
    (void)runner;
#endif
}
