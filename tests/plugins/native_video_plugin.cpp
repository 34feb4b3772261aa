// Native video plug-ins for the VideoPluginHost tests. One source, built once
// per variant; a compile definition picks it:
//   KELVANE_PLUGIN_INVERT     "Invert Test": two parameters, inverts R, G, B
//                             by params[0], exports ReleasePlugin
//   KELVANE_PLUGIN_UNNAMED    null name, a parameter count but no parameter
//                             info, sets every alpha to 255, no ReleasePlugin
//   KELVANE_PLUGIN_NOPROCESS  no ProcessVideoFrame; a name and ReleasePlugin
// Every call appends "<variant> <call>" to the file named by the environment
// variable KELVANE_TEST_PLUGIN_LOG when it is set: "load" when the library is
// opened, "process", "release". The invert variant also appends
// "invert overlap" when two ProcessVideoFrame calls run at the same time.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

struct VideoPluginParameterInfo
{
    const char *name;
    float min;
    float max;
    float defaultValue;
};

namespace {

#if defined(KELVANE_PLUGIN_INVERT)
const char *const variant = "invert";
#elif defined(KELVANE_PLUGIN_UNNAMED)
const char *const variant = "unnamed";
#elif defined(KELVANE_PLUGIN_NOPROCESS)
const char *const variant = "noprocess";
#else
#error "no plug-in variant selected"
#endif

// One append per line, so lines of concurrent calls stay whole.
void logCall(const char *call)
{
    const char *file = std::getenv("KELVANE_TEST_PLUGIN_LOG");
    if (!file || !*file)
        return;
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s %s\n", variant, call);
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0)
        return;
    const ssize_t written = write(fd, line, size_t(length));
    (void)written;
    close(fd);
}

struct LoadLogger
{
    LoadLogger() { logCall("load"); }
} loadLogger;

} // namespace

#if defined(KELVANE_PLUGIN_INVERT)

namespace {

const VideoPluginParameterInfo parameters[] = {
    {"Amount", 0.0f, 1.0f, 1.0f},
    {nullptr, -5.0f, 5.0f, 0.0f},
};

std::atomic<int> activeCalls{0};

} // namespace

PLUGIN_EXPORT const char *GetPluginName()
{
    return "Invert Test";
}

PLUGIN_EXPORT int GetParameterCount()
{
    return 2;
}

PLUGIN_EXPORT void GetParameterInfo(int index, VideoPluginParameterInfo *info)
{
    if (info && index >= 0 && index < 2)
        *info = parameters[index];
}

// Each channel becomes x * (1 - amount) + (255 - x) * amount, rounded.
PLUGIN_EXPORT void ProcessVideoFrame(uint8_t *rgba, int width, int height, float time, const float *params)
{
    if (activeCalls.fetch_add(1) > 0)
        logCall("overlap");
    logCall("process");
    // Stays inside long enough for a concurrent call to be seen.
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);

    float amount = params ? params[0] : 1.0f;
    amount = amount < 0.0f ? 0.0f : (amount > 1.0f ? 1.0f : amount);
    const long count = long(width) * long(height);
    for (long i = 0; i < count; ++i) {
        uint8_t *pixel = rgba + i * 4;
        for (int c = 0; c < 3; ++c) {
            const float x = pixel[c];
            const float value = x * (1.0f - amount) + (255.0f - x) * amount;
            pixel[c] = uint8_t(value + 0.5f);
        }
    }
    activeCalls.fetch_sub(1);
}

PLUGIN_EXPORT void ReleasePlugin()
{
    logCall("release");
}

#elif defined(KELVANE_PLUGIN_UNNAMED)

PLUGIN_EXPORT const char *GetPluginName()
{
    return nullptr;
}

PLUGIN_EXPORT int GetParameterCount()
{
    return 3;
}

PLUGIN_EXPORT void ProcessVideoFrame(uint8_t *rgba, int width, int height, float time, const float *params)
{
    logCall("process");
    const long count = long(width) * long(height);
    for (long i = 0; i < count; ++i)
        rgba[i * 4 + 3] = 255;
}

#elif defined(KELVANE_PLUGIN_NOPROCESS)

PLUGIN_EXPORT const char *GetPluginName()
{
    return "No Process";
}

PLUGIN_EXPORT void ReleasePlugin()
{
    logCall("release");
}

#endif
