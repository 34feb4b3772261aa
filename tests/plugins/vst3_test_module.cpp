// A test plug-in module for VSTHost, built in several variants from this one
// source. Every call the host makes is appended to the file named by
// KELVANE_TEST_VST_LOG, one line "<object> <call>", so tests can check the
// order of the host's calls.
//
// Variants (compile definitions):
//   VARIANT_GAIN         component + separate controller, connection points,
//                        a gain parameter, output parameter changes, a view
//   VARIANT_MERGED       one object is component and controller; pass-through
//   VARIANT_NOCONTROLLER component only; pass-through
//   VARIANT_UNCREATABLE  the first audio class cannot be created
//   VARIANT_INITFALSE    InitDll returns false
//   VARIANT_BADCONTROLLER the separate controller refuses to initialise

#include "engine/plugins/Vst3Interfaces.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vst;

namespace {

// Opens, appends and closes for each line, so a line is in the file as soon as the call returns
// and survives the module being unloaded. Without the environment variable, or when the file
// cannot be opened, the call is dropped silently and the plug-in behaves the same.
void logCall(const char *who, const std::string &what)
{
    if (const char *file = std::getenv("KELVANE_TEST_VST_LOG")) {
        if (FILE *f = std::fopen(file, "a")) {
            std::fprintf(f, "%s %s\n", who, what.c_str());
            std::fclose(f);
        }
    }
}

// Class ids are exactly 16 characters with no terminating zero. They must be copied with memcpy
// and compared with sameId; string functions would run past the end.
constexpr char componentCid[16] = {'t', 'e', 's', 't', '-', 'c', 'o', 'm', 'p', 'o', 'n', 'e', 'n', 't', '-', '1'};
constexpr char controllerCid[16] = {'t', 'e', 's', 't', '-', 'c', 'o', 'n', 't', 'r', 'o', 'l', 'l', 'e', 'r', '1'};
constexpr char brokenCid[16] = {'t', 'e', 's', 't', '-', 'b', 'r', 'o', 'k', 'e', 'n', '-', '-', '-', '-', '1'};

// The ids run from 1 without gaps because Controller finds a value at values[id - 1]. A new id
// needs a longer array and wider range checks there.
constexpr ParamID gainId = 1;
constexpr ParamID hiddenId = 2;
constexpr ParamID titleId = 3;
constexpr ParamID meterId = 4;

// Folds the comparison over the list with ||, so it stops at the first id that matches.
template<typename... Ids>
bool offers(const TUID iid, Ids... ids)
{
    return (sameId(iid, ids) || ...);
}

// The end of every queryInterface: an interface was set, so count it, or
// none was and the query is refused.
tresult handedOut(void **object, uint32 &refs)
{
    // The caller has already stored null for an unknown id, so the refused query leaves no stale
    // pointer behind and the count stays as it was.
    if (!*object)
        return kNoInterface;
    // The reference handed out belongs to whoever asked, who must pair it with a release().
    ++refs;
    return kResultOk;
}

// release() of the counted objects: the last one deletes and logs it.
template<typename T>
uint32 releaseCounted(T *object, uint32 &refs, const char *who)
{
    // refs is a reference to the object's own member. It is gone after the delete, which is why
    // the last release returns a literal 0 instead of reading the count again.
    if (--refs > 0)
        return refs;
    logCall(who, "destroyed");
    delete object;
    return 0;
}

// Copies at most 127 units so that the terminator still fits into the 128 of a String128. For
// "Gain" the loop ends with i = 4 and out[4] becomes 0.
void setTitle(String128 out, const char16_t *text)
{
    int i = 0;
    for (; text[i] && i < 127; ++i)
        out[i] = text[i];
    out[i] = 0;
}

// The processing side: component and processor (and, merged, controller).
class Component final : public IComponent, public IAudioProcessor, public IEditController, public IConnectionPoint
{
public:
    // A new object starts with the reference of its creator: createInstance passes it on without
    // another addRef, and one release() destroys the object.
    uint32 refs = 1;
    double gain = 0.5; // normalised; the factor is 2 x gain
    double editorGain = 0.5;
    IConnectionPoint *peer = nullptr;

    // Every interface base is a separate subobject with its own address, so the cast must name the
    // base that was asked for. A plain FUnknown query is answered through IComponent each time,
    // which gives the object one stable identity. The variant decides whether the controller and
    // connection interfaces are admitted at all.
    tresult queryInterface(const TUID iid, void **object) override
    {
        if (offers(iid, FUnknown_iid, IPluginBase_iid, IComponent_iid))
            *object = static_cast<IComponent *>(this);
        else if (offers(iid, IAudioProcessor_iid))
            *object = static_cast<IAudioProcessor *>(this);
#if defined(VARIANT_MERGED)
        else if (offers(iid, IEditController_iid))
            *object = static_cast<IEditController *>(this);
#endif
#if defined(VARIANT_MERGED) || defined(VARIANT_GAIN)
        else if (offers(iid, IConnectionPoint_iid))
            *object = static_cast<IConnectionPoint *>(this);
#endif
        else
            *object = nullptr;
        return handedOut(object, refs);
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return releaseCounted(this, refs, "component"); }

    tresult initialize(FUnknown *context) override
    {
        void *app = nullptr;
        // The null check comes first, so a missing context is never called. A context that exists
        // but offers no IHostApplication is logged as "initialize null" too.
        const bool host = context && context->queryInterface(IHostApplication_iid, &app) == kResultOk;
        if (host) {
            String128 name{};
            static_cast<IHostApplication *>(app)->getName(name);
            // Gives back the reference that the successful query above added; otherwise the host's
            // object would keep one count too many.
            static_cast<IHostApplication *>(app)->release();
        }
        logCall("component", host ? "initialize host" : "initialize null");
        return kResultOk;
    }
    tresult terminate() override
    {
        logCall("component", "terminate");
        return kResultOk;
    }
    tresult getControllerClassId(TUID classId) override
    {
#if defined(VARIANT_GAIN) || defined(VARIANT_BADCONTROLLER)
        // The variants with a separate controller name its class here. In the others the refusal
        // tells the host to look elsewhere: in the merged variant, queryInterface on the component
        // itself yields the controller.
        std::memcpy(classId, controllerCid, 16);
        return kResultOk;
#else
        (void)classId;
        return kResultFalse;
#endif
    }
    tresult activateBus(int32 type, int32 direction, int32 index, TBool state) override
    {
        // The numbers are logged in argument order: type, direction, index, state.
        logCall("component", "activateBus " + std::to_string(type) + " " + std::to_string(direction) + " "
                                 + std::to_string(index) + " " + std::to_string(state));
        return kResultOk;
    }
    tresult setActive(TBool state) override
    {
        logCall("component", std::string("setActive ") + (state ? "1" : "0"));
        return kResultOk;
    }
    tresult setState(IBStream *stream) override
    {
        double value = 0;
        int32 read = 0;
        stream->read(&value, sizeof value, &read);
        // A state counts only when all 8 bytes of a double arrive. The 3-byte state that the
        // variants without gain write leaves the value alone, and the log then ends in "setState
        // 3".
        if (read == sizeof value)
            gain = value;
        logCall("component", "setState " + std::to_string(read));
        return kResultOk;
    }
    tresult getState(IBStream *stream) override
    {
#if defined(VARIANT_GAIN)
        stream->write(&gain, sizeof gain, nullptr);
#else
        const char bytes[3] = {'a', 'b', 'c'};
        // Three arbitrary bytes are enough to check that a state comes back unchanged. The cast is
        // there because write() takes a non-const pointer; the bytes are meant to be read.
        stream->write(const_cast<char *>(bytes), 3, nullptr);
#endif
        logCall("component", "getState");
        return kResultOk;
    }

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement *inputs, int32 numIns, SpeakerArrangement *outputs,
                               int32 numOuts) override
    {
        // Logs bus count x first arrangement for each side, so one bus of arrangement 3 each way
        // reads "setBusArrangements 1x3 1x3". Both arrays need at least one entry, since element 0
        // is read whatever the counts say.
        logCall("component", "setBusArrangements " + std::to_string(numIns) + "x" + std::to_string(inputs[0]) + " "
                                 + std::to_string(numOuts) + "x" + std::to_string(outputs[0]));
        return kResultOk;
    }
    tresult setupProcessing(ProcessSetup &setup) override
    {
        // The rate is cut to a whole number to keep the line free of decimals: 44100.0 is logged
        // as 44100.
        logCall("component", "setupProcessing " + std::to_string(setup.maxSamplesPerBlock) + " "
                                 + std::to_string(int(setup.sampleRate)));
        return kResultOk;
    }
    tresult setProcessing(TBool state) override
    {
        logCall("component", std::string("setProcessing ") + (state ? "1" : "0"));
        return kResultOk;
    }
    tresult process(ProcessData &data) override
    {
        // Collects one line per block: sample count, parameter changes, then the song position. A
        // block of 512 with one change reads like "process 512 1=0.250000@0/1 t0", that is
        // id=value@offset/number of points.
        std::string line = "process " + std::to_string(data.numSamples);
        if (!data.inputParameterChanges) {
            line += " nochanges";
        } else {
            for (int32 q = 0; q < data.inputParameterChanges->getParameterCount(); ++q) {
                IParamValueQueue *queue = data.inputParameterChanges->getParameterData(q);
                int32 offset = 0;
                ParamValue value = 0;
                // Takes the last point of a queue, so the newest value holds for the whole block;
                // there is no ramp between points. A queue must contain at least one point.
                queue->getPoint(queue->getPointCount() - 1, offset, value);
                line += " " + std::to_string(queue->getParameterId()) + "=" + std::to_string(value) + "@"
                        + std::to_string(offset) + "/" + std::to_string(queue->getPointCount());
                // Stored before the audio loop below, so a change already applies to the block it
                // arrives with, and getState returns it afterwards.
                if (queue->getParameterId() == gainId)
                    gain = value;
            }
        }
        if (data.processContext)
            line += " t" + std::to_string(data.processContext->projectTimeSamples);
        logCall("component", line);
#if defined(VARIANT_GAIN)
        // Works on two channels of the first bus, in 32-bit samples, so the host must supply both.
        // The factor is twice the normalised value: 0.5 leaves the signal as it is, 0.25 halves
        // it. Outside VARIANT_GAIN the buffers are not touched here.
        for (int c = 0; c < 2; ++c)
            for (int32 i = 0; i < data.numSamples; ++i)
                data.outputs[0].channelBuffers32[c][i] = data.inputs[0].channelBuffers32[c][i] * float(2.0 * gain);
        // The host may pass no output list, and an empty block has no sample a point could belong
        // to.
        if (data.outputParameterChanges && data.numSamples > 0) {
            int32 index = 0, point = 0;
            IParamValueQueue *meter = data.outputParameterChanges->addParameterData(meterId, index);
            // Two points in one queue, 0.25 at sample 0 and then 0.75 at sample 10, so a reader
            // that takes the first point and one that takes the last get different values.
            meter->addPoint(0, 0.25, point);
            meter->addPoint(10, 0.75, point);
        }
#endif
        return kResultOk;
    }

    // IEditController (merged variant only)
    tresult setComponentState(IBStream *) override
    {
        logCall("component", "setComponentState");
        return kResultOk;
    }
    // With a count of zero the merged variant has nothing to enumerate, and the info call refuses
    // any index.
    tresult getParameterCount() override { return 0; }
    tresult getParameterInfo(int32, ParameterInfo &) override { return kResultFalse; }
    ParamValue getParamNormalized(ParamID) override { return 0; }
    tresult setParamNormalized(ParamID, ParamValue) override { return kResultOk; }
    tresult setComponentHandler(IComponentHandler *) override
    {
        logCall("component", "setComponentHandler");
        return kResultOk;
    }
    IPlugView *createView(FIDString) override { return nullptr; }

    // IConnectionPoint
    tresult connect(IConnectionPoint *other) override
    {
        // In the merged variant both ends of the connection are the same object, so a host that
        // joins component and controller without comparing them passes the object to itself. The
        // log tells the two cases apart.
        logCall("component", other == static_cast<IConnectionPoint *>(this) ? "connect self" : "connect");
        peer = other;
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint *) override
    {
        logCall("component", "disconnect");
        peer = nullptr;
        return kResultOk;
    }
};

// An editor view that draws nothing. It records the host's calls and keeps the size it was last
// given; the frame pointer is held without a reference of its own.
class View final : public IPlugView
{
public:
    uint32 refs = 1;
    IPlugFrame *frame = nullptr;
    ViewRect rect{0, 0, 400, 300};

    tresult queryInterface(const TUID iid, void **object) override
    {
        if (!offers(iid, FUnknown_iid, IPlugView_iid)) {
            *object = nullptr;
            return kNoInterface;
        }
        *object = this;
        ++refs;
        return kResultOk;
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return releaseCounted(this, refs, "view"); }
    tresult attached(void *, FIDString type) override
    {
        logCall("view", std::string("attached ") + type);
        ViewRect wanted{0, 0, 640, 480};
        // Calls back into the host while attached() is still running. rect stays as it is here and
        // changes when the host answers with onSize. If setFrame has not been called, the request
        // is left out.
        if (frame)
            frame->resizeView(this, &wanted); // asks for a bigger window
        return kResultOk;
    }
    tresult removed() override
    {
        logCall("view", "removed");
        return kResultOk;
    }
    tresult getSize(ViewRect *size) override
    {
        *size = rect;
        return kResultOk;
    }
    tresult onSize(ViewRect *newSize) override
    {
        // getSize reports this from now on; before the first onSize it reports 400 x 300.
        rect = *newSize;
        logCall("view", "onSize " + std::to_string(newSize->right - newSize->left) + "x"
                            + std::to_string(newSize->bottom - newSize->top));
        return kResultOk;
    }
    tresult setFrame(IPlugFrame *newFrame) override
    {
        frame = newFrame;
        logCall("view", "setFrame");
        return kResultOk;
    }
};

// The separate controller holds its own copy of the parameter values. It never reaches into the
// Component; the gain arrives through setComponentState or setParamNormalized, both called by the
// host.
class Controller final : public IEditController, public IConnectionPoint
{
public:
    uint32 refs = 1;
    // Current normalised values in the order of the ids, so gain is values[0] and the meter
    // values[3].
    double values[4] = {0.5, 0.1, 0.2, 0.0};
    IComponentHandler *handler = nullptr;

    tresult queryInterface(const TUID iid, void **object) override
    {
        if (offers(iid, FUnknown_iid, IPluginBase_iid, IEditController_iid))
            *object = static_cast<IEditController *>(this);
        else if (offers(iid, IConnectionPoint_iid))
            *object = static_cast<IConnectionPoint *>(this);
        else
            *object = nullptr;
        return handedOut(object, refs);
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return releaseCounted(this, refs, "controller"); }
    tresult initialize(FUnknown *context) override
    {
        logCall("controller", context ? "initialize host" : "initialize null");
#if defined(VARIANT_BADCONTROLLER)
        // The object has been created and is still counted at this point, so the host has a
        // controller to release although it cannot use it.
        return kResultFalse;
#else
        return kResultOk;
#endif
    }
    tresult terminate() override
    {
        logCall("controller", "terminate");
        return kResultOk;
    }
    tresult setComponentState(IBStream *stream) override
    {
        double value = 0;
        int32 read = 0;
        stream->read(&value, sizeof value, &read);
        // Receives what Component::getState wrote. Eight bytes are the gain; any shorter state
        // keeps the present value.
        if (read == sizeof value)
            values[0] = value;
        logCall("controller", "setComponentState " + std::to_string(read));
        return kResultOk;
    }
    tresult setState(IBStream *) override { return kResultOk; }
    tresult getState(IBStream *) override { return kResultOk; }
    int32 getParameterCount() override { return 4; }
    tresult getParameterInfo(int32 index, ParameterInfo &info) override
    {
        // Valid indexes are 0 to 3, one below the ids: index 3 describes id 4.
        if (index < 0 || index > 3)
            return kResultFalse;
        const ParamID ids[4] = {gainId, hiddenId, titleId, meterId};
        info.id = ids[index];
        info.defaultNormalizedValue = index == 0 ? 0.5 : 0.0;
        // Index 1 is the one parameter without the automation flag, so a host that filters by it
        // shows three of the four.
        info.flags = index == 1 ? 0 : kCanAutomate;
        // The third title ends in U+0141, which lies outside Latin-1, so a conversion that handles
        // only Latin-1 would spoil it.
        setTitle(info.title, index == 0 ? u"Gain" : index == 1 ? u"Hidden" : index == 2 ? u"Mix\u0141" : u"Meter");
        return kResultOk;
    }
    ParamValue getParamNormalized(ParamID id) override { return id >= 1 && id <= 4 ? values[id - 1] : 0.0; }
    tresult setParamNormalized(ParamID id, ParamValue value) override
    {
        // An id outside 1 to 4 changes nothing but is still logged and answered with success.
        if (id >= 1 && id <= 4)
            values[id - 1] = value;
        logCall("controller", "setParamNormalized " + std::to_string(id) + " " + std::to_string(value));
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler *newHandler) override
    {
        handler = newHandler;
        logCall("controller", "setComponentHandler");
        return kResultOk;
    }
    IPlugView *createView(FIDString name) override
    {
        logCall("controller", std::string("createView ") + name);
        // The view starts with one reference, which passes to the caller. Any name yields a view;
        // it is only logged.
        return new View;
    }
    tresult connect(IConnectionPoint *) override
    {
        logCall("controller", "connect");
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint *) override
    {
        logCall("controller", "disconnect");
        return kResultOk;
    }
};

// Lists and creates the classes. The single instance is static, so its reference count is a
// constant and queryInterface does not count either.
class Factory : public IPluginFactory
{
public:
    tresult queryInterface(const TUID iid, void **object) override
    {
        if (!offers(iid, FUnknown_iid, IPluginFactory_iid)) {
            *object = nullptr;
            return kNoInterface;
        }
        *object = this;
        return kResultOk;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 countClasses() override
    {
#if defined(VARIANT_UNCREATABLE)
        // Must agree with getClassInfo, which puts the extra class in front of the two ordinary
        // ones.
        return 3;
#else
        return 2;
#endif
    }
    tresult getClassInfo(int32 index, PClassInfo *info) override
    {
        // Fields that are not set below read as zero or as empty strings.
        std::memset(info, 0, sizeof *info);
#if defined(VARIANT_UNCREATABLE)
        // Announces an audio class whose id createInstance does not know. A host has to go on to
        // the next audio class after the refusal.
        if (index == 0) {
            std::memcpy(info->cid, brokenCid, 16);
            std::strcpy(info->category, kAudioModuleClass);
            return kResultOk;
        }
        // Moves the rest down by one, so index 1 becomes the component and 2 the controller, as in
        // the other variants.
        --index;
#endif
        if (index == 0) {
            std::memcpy(info->cid, componentCid, 16);
            std::strcpy(info->category, kAudioModuleClass);
        } else {
            // Listed in every variant, with or without a usable controller; getControllerClassId
            // is what leads the host here.
            std::memcpy(info->cid, controllerCid, 16);
            std::strcpy(info->category, "Component Controller Class");
        }
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString iid, void **object) override
    {
        *object = nullptr;
        // Both the class and the interface must match. Further interfaces have to be requested
        // from the created object through queryInterface.
        if (sameId(cid, componentCid) && sameId(iid, IComponent_iid)) {
            logCall("factory", "create component");
            *object = static_cast<IComponent *>(new Component);
            return kResultOk;
        }
        if (sameId(cid, controllerCid) && sameId(iid, IEditController_iid)) {
            logCall("factory", "create controller");
            *object = static_cast<IEditController *>(new Controller);
            return kResultOk;
        }
        logCall("factory", "refuse");
        return kResultFalse;
    }
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) bool InitDll()
{
    logCall("module", "InitDll");
#if defined(VARIANT_INITFALSE)
    // The call is logged before it fails, so a test can see that it was made and what the host did
    // next.
    return false;
#else
    return true;
#endif
}

__attribute__((visibility("default"))) bool ExitDll()
{
    logCall("module", "ExitDll");
    return true;
}

__attribute__((visibility("default"))) IPluginFactory *GetPluginFactory()
{
    // Built on the first call and shared by all later ones, so callers receive the same pointer
    // and must not delete it.
    static Factory factory;
    return &factory;
}

// The same processing, called directly: the benchmark's peer.
__attribute__((visibility("default"))) void TestDirectProcess(float **in, float **out, int frames)
{
    // Copies two channels without gain or logging, so it measures the bare copy.
    for (int c = 0; c < 2; ++c)
        std::memcpy(out[c], in[c], sizeof(float) * size_t(frames));
}

} // extern "C"
