/*
 * Defines the binary contract between host and audio plug-in as pure virtual classes and plain
 * records. Control starts at the module's factory, which lists classes and creates instances;
 * queryInterface then leads from one interface of an object to another, and release ends each
 * reference. The host drives IComponent, IAudioProcessor and IEditController, while the plug-in
 * calls back through interfaces such as IComponentHandler, IPlugFrame and IBStream. Audio buffers,
 * timing and parameter changes for one block travel together in ProcessData.
 */
#pragma once

// Kelvane's own VST3-style plug-in interface layer: the abstract classes,
// records and result codes through which VSTHost talks to an audio plug-in
// module and a module calls back into the host. Every interface has its own
// 16-byte id; a module exports "GetPluginFactory" returning an
// IPluginFactory. Methods are declared in the order modules call them by
// position, so host and module must be built against this header.

#include <cstdint>
#include <cstring>

namespace vst {

using tresult = std::int32_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = std::uint8_t;
using ParamID = std::uint32_t;
using ParamValue = double;
using char16 = char16_t;
using String128 = char16[128];
using TUID = char[16];
using FIDString = const char *;

// Success is 0, so results must be compared with kResultOk: used as a bare condition, success
// would read as false. kResultTrue has the same value, and the two cannot be told apart.
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
// The cast wraps the unsigned value to a negative one: 0x80004001 becomes -2147467263.
// kResultFalse is +1, so a test for "below zero" would miss it, while a comparison with kResultOk
// catches both kinds.
constexpr tresult kNotImplemented = tresult(0x80004001u);
constexpr tresult kNoInterface = tresult(0x80004002u);
constexpr tresult kInvalidArgument = tresult(0x80070057u);

inline bool sameId(const char *a, const char *b)
{
    // Ids fill all 16 bytes and carry no terminating zero, so a string comparison could run past
    // the end. Both pointers must address at least 16 readable bytes.
    return std::memcmp(a, b, 16) == 0;
}

// Interface ids: 16 bytes each, ours alone.
inline constexpr char FUnknown_iid[16] = {'K', 'v', 'F', 'U', 'n', 'k', 'n', 'o', 'w', 'n', '-', '-', '-', '-', '-', '1'};
// "inline" gives these arrays external linkage, so a template that takes one as an argument, as
// VstObject does, is the same type in every source file. Ids are still compared by content,
// because a module has its own copies at other addresses.
inline constexpr char IPluginBase_iid[16] = {'K', 'v', 'P', 'l', 'u', 'g', 'i', 'n', 'B', 'a', 's', 'e', '-', '-', '-', '1'};
inline constexpr char IPluginFactory_iid[16] = {'K', 'v', 'F', 'a', 'c', 't', 'o', 'r', 'y', '-', '-', '-', '-', '-', '-', '1'};
inline constexpr char IComponent_iid[16] = {'K', 'v', 'C', 'o', 'm', 'p', 'o', 'n', 'e', 'n', 't', '-', '-', '-', '-', '1'};
inline constexpr char IAudioProcessor_iid[16] = {'K', 'v', 'A', 'u', 'd', 'i', 'o', 'P', 'r', 'o', 'c', '-', '-', '-', '-', '1'};
inline constexpr char IEditController_iid[16] = {'K', 'v', 'E', 'd', 'i', 't', 'C', 't', 'r', 'l', '-', '-', '-', '-', '-', '1'};
inline constexpr char IConnectionPoint_iid[16] = {'K', 'v', 'C', 'o', 'n', 'n', 'e', 'c', 't', 'i', 'o', 'n', '-', '-', '-', '1'};
inline constexpr char IPlugView_iid[16] = {'K', 'v', 'P', 'l', 'u', 'g', 'V', 'i', 'e', 'w', '-', '-', '-', '-', '-', '1'};
inline constexpr char IBStream_iid[16] = {'K', 'v', 'B', 'S', 't', 'r', 'e', 'a', 'm', '-', '-', '-', '-', '-', '-', '1'};
inline constexpr char IComponentHandler_iid[16] = {'K', 'v', 'C', 'o', 'm', 'p', 'H', 'a', 'n', 'd', 'l', 'e', 'r', '-', '-', '1'};
inline constexpr char IHostApplication_iid[16] = {'K', 'v', 'H', 'o', 's', 't', 'A', 'p', 'p', '-', '-', '-', '-', '-', '-', '1'};
inline constexpr char IPlugFrame_iid[16] = {'K', 'v', 'P', 'l', 'u', 'g', 'F', 'r', 'a', 'm', 'e', '-', '-', '-', '-', '1'};
inline constexpr char IParameterChanges_iid[16] = {'K', 'v', 'P', 'a', 'r', 'a', 'm', 'C', 'h', 'a', 'n', 'g', 'e', 's', '-', '1'};
inline constexpr char IParamValueQueue_iid[16] = {'K', 'v', 'P', 'a', 'r', 'a', 'm', 'Q', 'u', 'e', 'u', 'e', '-', '-', '-', '1'};

// The class category of an audio processing component.
inline constexpr const char *kAudioModuleClass = "Audio Module Class";
// The window type handed to IPlugView::attached on this platform.
inline constexpr const char *kPlatformTypeNativeWindow = "X11EmbedWindowID";

enum MediaType : int32 { kAudio = 0, kEvent = 1 };
enum BusDirection : int32 { kInput = 0, kOutput = 1 };
enum ProcessMode : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SampleSize : int32 { kSample32 = 0, kSample64 = 1 };
using SpeakerArrangement = uint64;
// One bit per speaker: 1 for left plus 2 for right gives 3.
constexpr SpeakerArrangement kSpeakerStereo = 3; // left and right

// ProcessContext::state bits.
constexpr uint32 kPlaying = 1 << 1;
// State bits are combined with OR: playing with both of these times valid is 2 + 256 + 512 = 770.
// A reader should test the bit before using the matching ProcessContext field.
constexpr uint32 kSystemTimeValid = 1 << 8;
constexpr uint32 kProjectTimeMusicValid = 1 << 9;

// ParameterInfo::flags bit 0.
constexpr int32 kCanAutomate = 1;

struct PClassInfo
{
    char cid[16];
    int32 cardinality;
    char category[32];
    char name[64];
};

// All text is stored inline, 128 UTF-16 units per string, so the record owns no memory and can be
// copied or discarded freely.
struct ParameterInfo
{
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    int32 unitId;
    int32 flags;
};

struct ProcessSetup
{
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    double sampleRate;
};

// The record has only a float pointer table, so there is no field for 64-bit sample buffers even
// though SampleSize names them. On a usual 64-bit target padding puts silenceFlags at offset 8 and
// channelBuffers32 at 16; different packing on one side would make it read the wrong fields.
struct AudioBusBuffers
{
    int32 numChannels;
    uint64 silenceFlags;
    float **channelBuffers32;
};

// Sample and musical positions describe the same moment and have to agree: at 48000 Hz and tempo
// 120, sample 96000 is 2 seconds in, which is 4 quarter notes.
struct ProcessContext
{
    uint32 state;
    double sampleRate;
    int64 projectTimeSamples;
    int64 systemTime;
    int64 continuousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
};

// Declared ahead because ProcessData points to it, while the class itself needs FUnknown, which
// comes later.
class IParameterChanges;

struct ProcessData
{
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers *inputs;
    AudioBusBuffers *outputs;
    IParameterChanges *inputParameterChanges;
    IParameterChanges *outputParameterChanges;
    // Events are untyped pointers, as this header declares no event list interface.
    void *inputEvents;
    void *outputEvents;
    ProcessContext *processContext;
};

struct ViewRect
{
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

// These three methods take the first three slots of every interface's method table, and derived
// classes append theirs. In IComponent, initialize and terminate follow, then
// getControllerClassId, so a method added here would shift all later ones.
class FUnknown
{
public:
    virtual tresult queryInterface(const TUID iid, void **object) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

protected:
    // Being non-virtual, the destructor takes no slot in the method table; a virtual one would
    // change the layout that modules are built against.
    ~FUnknown() = default; // objects go through release(), never delete
};

class IBStream : public FUnknown
{
public:
    enum SeekMode : int32 { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };
    virtual tresult read(void *buffer, int32 numBytes, int32 *numBytesRead) = 0;
    virtual tresult write(void *buffer, int32 numBytes, int32 *numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64 *result) = 0;
    virtual tresult tell(int64 *pos) = 0;
};

class IPluginBase : public FUnknown
{
public:
    virtual tresult initialize(FUnknown *context) = 0;
    virtual tresult terminate() = 0;
};

class IPluginFactory : public FUnknown
{
public:
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo *info) = 0;
    virtual tresult createInstance(FIDString cid, FIDString iid, void **object) = 0;
};

class IComponent : public IPluginBase
{
public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult activateBus(int32 type, int32 direction, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream *state) = 0;
    virtual tresult getState(IBStream *state) = 0;
};

class IAudioProcessor : public FUnknown
{
public:
    virtual tresult setBusArrangements(SpeakerArrangement *inputs, int32 numIns, SpeakerArrangement *outputs,
                                       int32 numOuts) = 0;
    // In the VST3 call order this comes while the component is inactive; setActive(true),
    // setProcessing(true) and the process calls follow, and shutdown runs in reverse.
    virtual tresult setupProcessing(ProcessSetup &setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData &data) = 0;
};

class IComponentHandler : public FUnknown
{
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
};

// IPlugView and IPlugFrame refer to each other, so one has to be declared ahead.
class IPlugFrame;

class IPlugView : public FUnknown
{
public:
    virtual tresult attached(void *parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult getSize(ViewRect *size) = 0;
    virtual tresult onSize(ViewRect *newSize) = 0;
    virtual tresult setFrame(IPlugFrame *frame) = 0;
};

class IPlugFrame : public FUnknown
{
public:
    virtual tresult resizeView(IPlugView *view, ViewRect *newSize) = 0;
};

class IEditController : public IPluginBase
{
public:
    // Takes the state saved by the component, so that the controller can show matching values;
    // setState below restores the controller's own data.
    virtual tresult setComponentState(IBStream *state) = 0;
    virtual tresult setState(IBStream *state) = 0;
    virtual tresult getState(IBStream *state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo &info) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler *handler) = 0;
    virtual IPlugView *createView(FIDString name) = 0;
};

class IConnectionPoint : public FUnknown
{
public:
    virtual tresult connect(IConnectionPoint *other) = 0;
    virtual tresult disconnect(IConnectionPoint *other) = 0;
};

class IHostApplication : public FUnknown
{
public:
    virtual tresult getName(String128 name) = 0;
    virtual tresult createInstance(TUID cid, TUID iid, void **object) = 0;
};

class IParamValueQueue : public FUnknown
{
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    // Results come back through the reference parameters, so they are meaningful only when the
    // call returns kResultOk.
    virtual tresult getPoint(int32 index, int32 &sampleOffset, ParamValue &value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32 &index) = 0;
};

class IParameterChanges : public FUnknown
{
public:
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue *getParameterData(int32 index) = 0;
    virtual IParamValueQueue *addParameterData(const ParamID &id, int32 &index) = 0;
};

// Module exports.
using GetFactoryProc = IPluginFactory *(*)();
using InitModuleProc = bool (*)();
using ExitModuleProc = bool (*)();

} // namespace vst
