#pragma once

// Hosts one VST3-style audio plug-in module: loads it, sets it up for 32-bit
// float stereo, processes interleaved stereo blocks in place with the
// parameter changes queued since the last block, lists the automatable
// parameters, saves and restores its state and hosts its editor view. One
// owner uses it from one thread at a time; only setParameter may come from
// another thread.
//
// Saved state: the component's own state, then (with a controller) a block of
// parameter values, little-endian: magic 0xFA570000, count n, n records of
// 32-bit id and 64-bit value, and the block length 12 n + 12.

#include "engine/plugins/SharedLibrary.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class QWindow;
class VSTComponentHandler;
class VSTPlugFrame;
namespace vst {
class IAudioProcessor;
class IComponent;
class IConnectionPoint;
class IEditController;
class IPlugView;
class IPluginFactory;
}

struct VstParameterInfo
{
    std::uint32_t id = 0;
    std::string title;
    float defaultValue = 0.0f;
};

class VSTHost
{
public:
    static constexpr std::uint32_t stateMagic = 0xFA570000u;

    VSTHost();
    ~VSTHost();
    VSTHost(const VSTHost &) = delete;
    VSTHost &operator=(const VSTHost &) = delete;

    bool loadPlugin(const std::string &path, double sampleRate);
    void unload();
    const std::string &modulePath() const { return path; }
    bool isLoaded() const { return processor != nullptr; }
    bool hasController() const { return controller != nullptr; }

    void processAudio(float *interleaved, int frames, int channels);
    // Queued for the next block; a later value for an id replaces an earlier one.
    void setParameter(std::uint32_t id, double value);
    std::vector<VstParameterInfo> getParameterList();
    void setParameterCallback(std::function<void(std::uint32_t, double)> callback);

    std::vector<char> getState();
    void setState(const std::vector<char> &state);
    // Hands the editor's edits to the processor before the editor closes.
    void pushControllerStateToComponent();

    void attachEditor(QWindow *parent);
    void getEditorSize(int &width, int &height);
    void detachEditor();

private:
    void forwardParameterChange(std::uint32_t id, double value);

    std::string path;
    std::mutex parameterMutex;
    std::map<std::uint32_t, double> pendingChanges;
    SharedLibrary module;
    VSTComponentHandler *componentHandler = nullptr;
    std::function<void(std::uint32_t, double)> parameterCallback;
    std::mutex callbackMutex;
    vst::IPluginFactory *factory = nullptr;
    vst::IComponent *component = nullptr;
    vst::IAudioProcessor *processor = nullptr;
    vst::IEditController *controller = nullptr;
    bool controllerIsComponent = false;
    vst::IPlugView *view = nullptr;
    vst::IConnectionPoint *componentConnection = nullptr;
    vst::IConnectionPoint *controllerConnection = nullptr;
    VSTPlugFrame *plugFrame = nullptr;
    bool active = false;
    bool processing = false;
    std::vector<float> inLeft, inRight, outLeft, outRight;
    std::int64_t processedSamples = 0;
};
