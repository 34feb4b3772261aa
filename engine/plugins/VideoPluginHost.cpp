#include "engine/plugins/VideoPluginHost.h"

#include "engine/plugins/SharedLibrary.h"

#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>
#include <utility>

namespace {

using ProcessVideoFrameFn = void (*)(uint8_t *rgba, int width, int height, float time, const float *params);
using GetPluginNameFn = const char *(*)();
using GetParameterCountFn = int (*)();
using GetParameterInfoFn = void (*)(int index, VideoPluginParameterInfo *info);
using ReleasePluginFn = void (*)();

const char *const fallbackName = "Native Video Plugin";

// One write per line, flushed, so a line never mixes with another thread's.
void writeLine(std::ostream &stream, const std::string &line)
{
    stream.write(line.data(), std::streamsize(line.size()));
    stream.flush();
}

// The registry key of a library file: the canonical path, so that two
// spellings of one file share an instance. Names without a slash are left
// alone, because the loader searches the library path for those.
std::string registryKey(const std::string &path)
{
    if (path.find('/') == std::string::npos)
        return path;
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical.string();
}

} // namespace

// One loaded library file, shared by every host that loaded it. Destroying it
// calls "ReleasePlugin" (when exported) and frees the library.
class VideoPluginHost::LoadedLibrary
{
public:
    ~LoadedLibrary()
    {
        if (release)
            release();
        library.unload();
    }

    // The live instance for `path`, loading the library when there is none.
    // Null on failure, after writing the reason to standard error.
    static std::shared_ptr<LoadedLibrary> acquire(const std::string &path);

    std::string key;
    std::string name;
    SharedLibrary library;
    ProcessVideoFrameFn process = nullptr;
    GetParameterCountFn parameterCount = nullptr;
    GetParameterInfoFn parameterInfo = nullptr;
    ReleasePluginFn release = nullptr;
    // Serialises every call into the library.
    std::mutex callMutex;

private:
    // Live instances by key. An entry whose instance has expired is being
    // released; loading that key waits until the entry is gone, so a library
    // is never opened again while its "ReleasePlugin" is still running.
    struct Registry
    {
        std::mutex mutex;
        std::condition_variable entryRemoved;
        std::map<std::string, std::weak_ptr<LoadedLibrary>> entries;
    };

    // Never destroyed, so hosts that outlive static destruction stay safe.
    static Registry &registry()
    {
        static Registry *instance = new Registry;
        return *instance;
    }

    // The shared_ptr deleter: releases and frees the library, then removes
    // the registry entry.
    static void retire(LoadedLibrary *loaded)
    {
        const bool wasRegistered = loaded->registered;
        const std::string entryKey = loaded->key;
        delete loaded;
        if (!wasRegistered)
            return;
        Registry &r = registry();
        {
            std::lock_guard lock(r.mutex);
            const auto it = r.entries.find(entryKey);
            if (it != r.entries.end() && it->second.expired())
                r.entries.erase(it);
        }
        r.entryRemoved.notify_all();
    }

    bool registered = false;
};

std::shared_ptr<VideoPluginHost::LoadedLibrary> VideoPluginHost::LoadedLibrary::acquire(const std::string &path)
{
    const std::string key = registryKey(path);
    Registry &r = registry();
    std::unique_lock lock(r.mutex);
    for (;;) {
        const auto it = r.entries.find(key);
        if (it == r.entries.end())
            break;
        if (std::shared_ptr<LoadedLibrary> live = it->second.lock())
            return live;
        r.entryRemoved.wait(lock);
    }

    // Opened under the registry mutex, so one file is opened by one thread at a time.
    auto loaded = std::make_unique<LoadedLibrary>();
    loaded->key = key;
    if (!loaded->library.load(path)) {
        writeLine(std::cerr, "[VideoPluginHost] Failed to load native plugin DLL: " + path + "\n");
        return nullptr;
    }
    loaded->process = loaded->library.function<ProcessVideoFrameFn>("ProcessVideoFrame");
    const auto getName = loaded->library.function<GetPluginNameFn>("GetPluginName");
    loaded->parameterCount = loaded->library.function<GetParameterCountFn>("GetParameterCount");
    loaded->parameterInfo = loaded->library.function<GetParameterInfoFn>("GetParameterInfo");
    loaded->release = loaded->library.function<ReleasePluginFn>("ReleasePlugin");
    if (!loaded->process) {
        writeLine(std::cerr, "[VideoPluginHost] Valid ProcessVideoFrame export not found in DLL.\n");
        loaded.reset(); // ReleasePlugin, then free
        return nullptr;
    }
    const char *pluginName = getName ? getName() : nullptr;
    loaded->name = pluginName ? pluginName : fallbackName;

    // Not yet registered: if anything below throws, the deleter only frees.
    std::shared_ptr<LoadedLibrary> shared(loaded.release(), &LoadedLibrary::retire);
    r.entries[key] = shared;
    shared->registered = true;
    return shared;
}

VideoPluginHost::VideoPluginHost() = default;

VideoPluginHost::~VideoPluginHost() = default;

bool VideoPluginHost::load(const std::string &path)
{
    std::shared_ptr<LoadedLibrary> previous;
    {
        std::lock_guard lock(mutex);
        previous = std::move(library);
    }
    previous.reset(); // when this was the last user, the library is released here

    std::shared_ptr<LoadedLibrary> loaded = LoadedLibrary::acquire(path);
    if (!loaded)
        return false;
    writeLine(std::cout, "[VideoPluginHost] Successfully loaded native plugin: " + loaded->name + "\n");
    std::lock_guard lock(mutex);
    library = std::move(loaded);
    return true;
}

bool VideoPluginHost::isLoaded() const
{
    return current() != nullptr;
}

std::string VideoPluginHost::name() const
{
    const std::shared_ptr<LoadedLibrary> loaded = current();
    return loaded ? loaded->name : std::string();
}

std::vector<VideoPluginParameter> VideoPluginHost::getParameters() const
{
    std::vector<VideoPluginParameter> parameters;
    const std::shared_ptr<LoadedLibrary> loaded = current();
    if (!loaded || !loaded->parameterCount || !loaded->parameterInfo)
        return parameters;
    std::lock_guard lock(loaded->callMutex);
    const int count = loaded->parameterCount();
    for (int index = 0; index < count; ++index) {
        VideoPluginParameterInfo info{}; // the plug-in fills every field
        loaded->parameterInfo(index, &info);
        parameters.push_back({info.name ? info.name : "Param", info.min, info.max, info.defaultValue});
    }
    return parameters;
}

void VideoPluginHost::processFrame(uint8_t *rgba, int width, int height, float time, const std::vector<float> &params)
{
    if (!rgba)
        return;
    const std::shared_ptr<LoadedLibrary> loaded = current();
    if (!loaded)
        return;
    std::lock_guard lock(loaded->callMutex);
    loaded->process(rgba, width, height, time, params.data());
}

std::shared_ptr<VideoPluginHost::LoadedLibrary> VideoPluginHost::current() const
{
    std::lock_guard lock(mutex);
    return library;
}
