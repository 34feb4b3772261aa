#pragma once

// Runs a native video plug-in: a shared library (".so") with C exports that
// processes RGBA frames in place.
//
//   "ProcessVideoFrame"  required  void (uint8_t *rgba, int width, int height,
//                                        float time, const float *params)
//   "GetPluginName"      optional  const char *()
//   "GetParameterCount"  optional  int ()
//   "GetParameterInfo"   optional  void (int index, VideoPluginParameterInfo *info)
//   "ReleasePlugin"      optional  void (), called before the library is freed
//
// A library's global state belongs to the whole process, so every host that
// loads the same file shares one loaded instance: "ReleasePlugin" runs and the
// library is freed only when the last host using it lets go, and calls into
// one library (frame processing and parameter queries) never run at the same
// time, whichever threads and hosts make them.
//
// What it does not do: it does not isolate plug-ins (a crashing plug-in takes
// the process down), check that `params` holds as many values as the plug-in
// reads, convert pixel formats, search folders for plug-ins, or notice that a
// library file changed on disk while it is loaded.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The record "GetParameterInfo" fills; `name` may be null.
struct VideoPluginParameterInfo
{
    const char *name;
    float min;
    float max;
    float defaultValue;
};

// The host's copy of one parameter; a null name becomes "Param".
struct VideoPluginParameter
{
    std::string name;
    float min = 0.0f;
    float max = 0.0f;
    float defaultValue = 0.0f;
};

class VideoPluginHost
{
public:
    VideoPluginHost();
    ~VideoPluginHost();
    VideoPluginHost(const VideoPluginHost &) = delete;
    VideoPluginHost &operator=(const VideoPluginHost &) = delete;

    // Lets go of the current library, then loads the one at `path`. Writes one
    // line to standard output on success, one to standard error on failure.
    bool load(const std::string &path);
    bool isLoaded() const;
    // The plug-in's display name ("Native Video Plugin" when it gives none);
    // empty when nothing is loaded.
    std::string name() const;

    // Empty unless the plug-in exports both parameter functions.
    std::vector<VideoPluginParameter> getParameters() const;
    // Processes width x height packed RGBA pixels in place; does nothing when
    // nothing is loaded or `rgba` is null. `params` is passed as it is.
    void processFrame(uint8_t *rgba, int width, int height, float time, const std::vector<float> &params);

private:
    class LoadedLibrary;

    std::shared_ptr<LoadedLibrary> current() const;

    // Guards `library` only; calls into the plug-in are made without it.
    mutable std::mutex mutex;
    std::shared_ptr<LoadedLibrary> library;
};
