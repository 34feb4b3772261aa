/*
 * Runs one plug-in module through its whole life: loadPlugin builds a chain of reference-counted
 * objects from the module's factory, and unload takes it apart before the library is freed.
 * Parameter values from setParameter and setState gather in a map that processAudio empties into
 * the next block, while values the processor puts out go back to the controller. Edits reported
 * through the component handler travel the other way, to the owner's callback. Two mutexes guard
 * only the map and the callback; the object pointers have no lock, so loading, processing and
 * state calls must not overlap.
 */
#include "engine/plugins/VSTHost.h"

#include "engine/plugins/Vst3Interfaces.h"
#include "engine/plugins/VstHostObjects.h"

#include <QWindow>

#include <cstring>

namespace {

// Drops one reference and clears the caller's own pointer, so a second call on the same member
// does nothing.
template<typename T>
void releaseRef(T *&object)
{
    if (object)
        object->release();
    object = nullptr;
}

// Returns null when the object is null or lacks the interface. A result carries its own reference,
// which the caller must give back with releaseRef, even when it is the same object underneath.
template<typename T>
T *queryAs(vst::FUnknown *object, const char *iid)
{
    void *result = nullptr;
    if (object && object->queryInterface(iid, &result) == vst::kResultOk)
        return static_cast<T *>(result);
    return nullptr;
}

void appendBytes(std::vector<char> &out, const void *data, size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Copies the bytes out because a record can start at any offset, where a direct cast could be
// misaligned. The caller must have checked that offset plus the size of T lies within the vector.
template<typename T>
T readValue(const std::vector<char> &in, size_t offset)
{
    T value;
    std::memcpy(&value, in.data() + offset, sizeof value);
    return value;
}

// The low byte of each UTF-16 unit, up to the first zero or 127 units.
std::string narrowTitle(const vst::char16 *title)
{
    std::string out;
    for (int i = 0; i < 127 && title[i] != 0; ++i)
        out.push_back(char(title[i] & 0xff));
    return out;
}

} // namespace

VSTHost::VSTHost()
{
    // The lambda holds this host's address, which is why the destructor detaches the handler.
    componentHandler = new VSTComponentHandler(
        this, [this](std::uint32_t id, double value) { forwardParameterChange(id, value); });
}

VSTHost::~VSTHost()
{
    unload();
    // The handler is reference counted and could outlive this release, so it is cut off from the
    // host first. It comes after unload, which still runs plug-in code.
    componentHandler->detachHost();
    releaseRef(componentHandler);
    releaseRef(plugFrame);
}

void VSTHost::forwardParameterChange(std::uint32_t id, double value)
{
    // The callback is copied under the lock and called outside it, so it may itself call
    // setParameterCallback without deadlocking.
    std::function<void(std::uint32_t, double)> callback;
    {
        std::lock_guard lock(callbackMutex);
        callback = parameterCallback;
    }
    if (callback)
        callback(id, value);
}

void VSTHost::setParameterCallback(std::function<void(std::uint32_t, double)> callback)
{
    std::lock_guard lock(callbackMutex);
    parameterCallback = std::move(callback);
}

void VSTHost::setParameter(std::uint32_t id, double value)
{
    std::lock_guard lock(parameterMutex);
    pendingChanges[id] = value;
}

bool VSTHost::loadPlugin(const std::string &modulePath, double sampleRate)
{
    unload();
    path = modulePath;
    if (!module.load(path))
        return false;
    // The export is optional; only one that exists and returns false stops the load. The library
    // is then freed directly, since going through unload would call ExitDll after a failed start.
    if (auto init = module.function<vst::InitModuleProc>("InitDll"); init && !init()) {
        module.unload();
        return false;
    }
    auto getFactory = module.function<vst::GetFactoryProc>("GetPluginFactory");
    factory = getFactory ? getFactory() : nullptr;
    // From here on a failed load returns with its partial objects still held. The next unload,
    // from another load or the destructor, releases them, and isLoaded stays false because
    // processor is still null.
    if (!factory)
        return false;

    // Takes the first audio class that can really be created; one whose creation fails is passed
    // over and the search goes on.
    for (vst::int32 i = 0; i < factory->countClasses() && !component; ++i) {
        vst::PClassInfo info{};
        if (factory->getClassInfo(i, &info) != vst::kResultOk
            || std::strncmp(info.category, vst::kAudioModuleClass, sizeof info.category) != 0)
            continue;
        void *created = nullptr;
        if (factory->createInstance(info.cid, vst::IComponent_iid, &created) == vst::kResultOk && created)
            component = static_cast<vst::IComponent *>(created);
    }
    if (!component || component->initialize(VSTHostApplication::instance()) != vst::kResultOk)
        return false;
    processor = queryAs<vst::IAudioProcessor>(component, vst::IAudioProcessor_iid);
    if (!processor)
        return false;

    vst::SpeakerArrangement stereoIn = vst::kSpeakerStereo, stereoOut = vst::kSpeakerStereo;
    processor->setBusArrangements(&stereoIn, 1, &stereoOut, 1);

    controller = queryAs<vst::IEditController>(component, vst::IEditController_iid);
    // A component that answers for the controller interface is one object with two references. The
    // flag keeps unload from terminating it twice.
    controllerIsComponent = controller != nullptr;
    if (!controller) {
        vst::TUID controllerId{};
        void *created = nullptr;
        if (component->getControllerClassId(controllerId) == vst::kResultOk
            && factory->createInstance(controllerId, vst::IEditController_iid, &created) == vst::kResultOk
            && created) {
            controller = static_cast<vst::IEditController *>(created);
            // A separate controller gets the host too; one that will not start is not used.
            if (controller->initialize(VSTHostApplication::instance()) != vst::kResultOk)
                releaseRef(controller);
        }
    }

    if (controller) {
        componentConnection = queryAs<vst::IConnectionPoint>(component, vst::IConnectionPoint_iid);
        controllerConnection = queryAs<vst::IConnectionPoint>(controller, vst::IConnectionPoint_iid);
        // The two halves are linked in both directions or not at all. With one side missing, both
        // pointers are cleared, so unload sees either a full link or none.
        if (componentConnection && controllerConnection) {
            componentConnection->connect(controllerConnection);
            controllerConnection->connect(componentConnection);
        } else {
            releaseRef(componentConnection);
            releaseRef(controllerConnection);
        }
        controller->setComponentHandler(componentHandler);
        if (vst::IPlugView *created = controller->createView("editor")) {
            releaseRef(view);
            view = created;
        }
    }

    // Buses, set-up, then activation and processing, the order plug-ins expect.
    component->activateBus(vst::kAudio, vst::kInput, 0, 1);
    component->activateBus(vst::kAudio, vst::kOutput, 0, 1);
    vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, 8192, sampleRate};
    processor->setupProcessing(setup);
    component->setActive(1);
    active = true;

    if (controller) {
        std::vector<char> state;
        VstRef<VSTMemoryStream> stream(new VSTMemoryStream(state));
        // Gives the controller the component's starting state, so that both begin with the same
        // values. The stream has to be rewound, as writing left its position at the end.
        if (component->getState(stream.get()) == vst::kResultOk) {
            stream->seek(0, vst::IBStream::kSeekSet, nullptr);
            controller->setComponentState(stream.get());
        }
    }
    processor->setProcessing(1);
    processing = true;
    processedSamples = 0;
    return true;
}

// Undoes loadPlugin from the outside in: view, connections, processing, activation, controller,
// component, factory, then the library. Every step checks its pointer or flag, so it works on an
// empty or half-loaded host and may be repeated.
void VSTHost::unload()
{
    if (view) {
        view->removed();
        releaseRef(view);
    }
    if (componentConnection && controllerConnection) {
        componentConnection->disconnect(controllerConnection);
        controllerConnection->disconnect(componentConnection);
    }
    releaseRef(componentConnection);
    releaseRef(controllerConnection);
    if (processor && processing)
        processor->setProcessing(0);
    processing = false;
    releaseRef(processor);
    if (component && active)
        component->setActive(0);
    active = false;
    if (controller) {
        // A controller that is the component itself is terminated with it.
        if (!controllerIsComponent)
            controller->terminate();
        releaseRef(controller);
    }
    if (component) {
        component->terminate();
        releaseRef(component);
    }
    releaseRef(factory);
    controllerIsComponent = false;
    // The objects' code lives in the library, so ExitDll and the freeing come only after the last
    // reference has been released.
    if (module.isLoaded()) {
        if (auto exit = module.function<vst::ExitModuleProc>("ExitDll"))
            exit();
        module.unload();
    }
}

// Blocks that are not stereo are left untouched. Zero frames is allowed: it carries parameter
// changes without any audio.
void VSTHost::processAudio(float *interleaved, int frames, int channels)
{
    if (!processor || channels != 2 || frames < 0)
        return;
    // The buffers grow but never shrink, so memory is allocated only when a block is longer than
    // any before it.
    if (inLeft.size() < size_t(frames)) {
        for (auto *buffer : {&inLeft, &inRight, &outLeft, &outRight})
            buffer->resize(size_t(frames));
    }
    for (int i = 0; i < frames; ++i) {
        // The output starts as a copy of the input, so a processor that writes nothing passes the
        // sound through. Samples L0 R0 L1 R1 split into L0 L1 and R0 R1.
        inLeft[i] = outLeft[i] = interleaved[2 * i];
        inRight[i] = outRight[i] = interleaved[2 * i + 1];
    }

    VstRef<SimpleParameterChanges> inputChanges;
    {
        // The lock covers only the hand-over, so setParameter never waits for the plug-in's
        // processing. Each value becomes a single point at sample 0 of the block; with nothing
        // pending, inputChanges stays null.
        std::lock_guard lock(parameterMutex);
        if (!pendingChanges.empty()) {
            inputChanges.reset(new SimpleParameterChanges);
            for (const auto &[id, value] : pendingChanges) {
                vst::int32 index = 0, pointIndex = 0;
                inputChanges->addParameterData(id, index)->addPoint(0, value, pointIndex);
            }
            pendingChanges.clear();
        }
    }
    VstRef<SimpleParameterChanges> outputChanges(new SimpleParameterChanges);

    vst::ProcessContext context{};
    context.state = vst::kPlaying | vst::kSystemTimeValid | vst::kProjectTimeMusicValid;
    context.sampleRate = 48000.0;
    context.projectTimeSamples = processedSamples;
    context.systemTime = vst::int64(double(processedSamples) / 48000.0 * 1e9);

    float *inputs[2] = {inLeft.data(), inRight.data()};
    float *outputs[2] = {outLeft.data(), outRight.data()};
    vst::AudioBusBuffers inBus{2, 0, inputs};
    vst::AudioBusBuffers outBus{2, 0, outputs};
    vst::ProcessData data{};
    data.processMode = vst::kRealtime;
    data.symbolicSampleSize = vst::kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = inputChanges.get();
    data.outputParameterChanges = outputChanges.get();
    data.processContext = &context;
    processor->process(data);

    if (controller) {
        for (vst::int32 q = 0; q < outputChanges->getParameterCount(); ++q) {
            vst::IParamValueQueue *queue = outputChanges->getParameterData(q);
            const vst::int32 points = queue ? queue->getPointCount() : 0;
            vst::int32 offset = 0;
            vst::ParamValue value = 0;
            // Only the last point of each queue is passed on, since it is the value the parameter
            // has when the block ends.
            if (points > 0 && queue->getPoint(points - 1, offset, value) == vst::kResultOk)
                controller->setParamNormalized(queue->getParameterId(), value);
        }
    }

    processedSamples += frames;
    for (int i = 0; i < frames; ++i) {
        interleaved[2 * i] = outLeft[i];
        interleaved[2 * i + 1] = outRight[i];
    }
}

std::vector<VstParameterInfo> VSTHost::getParameterList()
{
    std::vector<VstParameterInfo> list;
    if (!controller)
        return list;
    const vst::int32 count = controller->getParameterCount();
    for (vst::int32 i = 0; i < count; ++i) {
        vst::ParameterInfo info{};
        // Only automatable parameters are listed here, while getState saves the rest as well.
        if (controller->getParameterInfo(i, info) == vst::kResultOk && (info.flags & vst::kCanAutomate))
            list.push_back({info.id, narrowTitle(info.title), float(info.defaultNormalizedValue)});
    }
    return list;
}

std::vector<char> VSTHost::getState()
{
    std::vector<char> state;
    if (component) {
        VstRef<VSTMemoryStream> stream(new VSTMemoryStream(state));
        component->getState(stream.get());
    }
    if (controller) {
        const vst::int32 count = controller->getParameterCount();
        const size_t blockStart = state.size();
        appendBytes(state, &stateMagic, 4);
        const size_t countAt = state.size();
        // The count is written as a placeholder and patched below, because parameters whose info
        // cannot be read are skipped.
        std::int32_t written = 0;
        appendBytes(state, &written, 4);
        for (vst::int32 i = 0; i < count; ++i) {
            vst::ParameterInfo info{};
            if (controller->getParameterInfo(i, info) != vst::kResultOk)
                continue;
            const double value = controller->getParamNormalized(info.id);
            appendBytes(state, &info.id, 4);
            appendBytes(state, &value, 8);
            ++written;
        }
        std::memcpy(state.data() + countAt, &written, 4);
        // The length counts its own four bytes too. With three parameters it is 4 + 4 + 3 * 12 + 4
        // = 48, which lets setState find the block's start from the end.
        const std::uint32_t length = std::uint32_t(state.size() - blockStart) + 4;
        appendBytes(state, &length, 4);
    }
    return state;
}

void VSTHost::setState(const std::vector<char> &state)
{
    if (state.empty())
        return;
    // Without a valid block at the end, the whole input goes to the component.
    std::vector<char> componentState = state;
    std::vector<std::pair<std::uint32_t, double>> records;

    // The block sits at the end: length last, magic at its start. Anything that
    // does not describe a whole block in bounds is component state.
    if (state.size() > 11) {
        const std::uint32_t length = readValue<std::uint32_t>(state, state.size() - 4);
        // A length greater than the input would wrap the subtraction, so it is tested first. For
        // 100 bytes of component state and two parameters, the size is 136, the length 36 and the
        // start 100.
        const size_t start = length <= state.size() && length > 11 ? state.size() - length : 0;
        if (length <= state.size() && length > 11 && readValue<std::uint32_t>(state, start) == stateMagic) {
            // A count that does not match what the block holds is not trusted:
            // the component state before the block is loaded alone.
            const std::int32_t count = readValue<std::int32_t>(state, start + 4);
            // Computed in 64 bits so that a huge count cannot overflow into a match. For two
            // records, 2 * 12 + 12 gives 36.
            if (count >= 0 && std::int64_t(count) * 12 + 12 == std::int64_t(length)) {
                for (std::int32_t k = 0; k < count; ++k) {
                    const size_t record = start + 8 + size_t(k) * 12;
                    records.push_back({readValue<std::uint32_t>(state, record), readValue<double>(state, record + 4)});
                }
            }
            // Cut off even when the count was wrong, so the component never receives the block's
            // bytes.
            componentState.resize(start);
        }
    }

    // The component state first, then the parameter values on top of it.
    if (component && !componentState.empty()) {
        VstRef<VSTMemoryStream> stream(new VSTMemoryStream(componentState));
        component->setState(stream.get());
        if (controller) {
            stream->seek(0, vst::IBStream::kSeekSet, nullptr);
            controller->setComponentState(stream.get());
        }
    }
    for (const auto &[id, value] : records) {
        // The controller shows the value at once; the processor gets it with the next processAudio
        // call.
        setParameter(id, value);
        if (controller)
            controller->setParamNormalized(id, value);
    }
}

void VSTHost::pushControllerStateToComponent()
{
    // The controller's own state is in its own format; the component learns
    // the editor's values as parameter changes, through an empty block.
    float none[2] = {0.0f, 0.0f};
    // With zero frames the array is neither read nor written. The call just flushes the pending
    // changes and returns the processor's own changes to the controller.
    processAudio(none, 0, 2);
}

void VSTHost::attachEditor(QWindow *parent)
{
    if (!view)
        return;
    // Drops the frame of an earlier attachment. The new one is set before attaching, so the view
    // already has it when it opens.
    releaseRef(plugFrame);
    plugFrame = new VSTPlugFrame(parent);
    view->setFrame(plugFrame);
    void *handle = parent ? reinterpret_cast<void *>(parent->winId()) : nullptr;
    if (view->attached(handle, vst::kPlatformTypeNativeWindow) != vst::kResultOk)
        return;
    vst::ViewRect size{};
    if (view->getSize(&size) == vst::kResultOk)
        view->onSize(&size);
}

void VSTHost::getEditorSize(int &width, int &height)
{
    // Without a view or a reported size, the caller's width and height keep their values.
    vst::ViewRect size{};
    if (view && view->getSize(&size) == vst::kResultOk) {
        width = size.right - size.left;
        height = size.bottom - size.top;
    }
}

void VSTHost::detachEditor()
{
    // The view itself is kept, so attachEditor can open it again.
    if (view)
        view->removed();
}
