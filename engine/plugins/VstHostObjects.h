/*
 * Supplies the counting and interface lookup once, in VstObject, so that the concrete classes add
 * little beyond their own interface's methods. An object starts with one reference that belongs to
 * its creator; VstRef can take that over, while a plug-in adds and releases its own. The stream,
 * frame and component handler point to a byte vector, window and host that they do not keep alive.
 */
#pragma once

// The host-side objects a VST3-style plug-in calls back into: the host
// application, the component handler, a memory stream, the editor frame and
// the parameter-change containers. Reference counted; each deletes itself
// when its count reaches 0 (the application object is one static instance).

#include "engine/plugins/Vst3Interfaces.h"

#include <atomic>
#include <functional>
#include <vector>

class QWindow;
class VSTHost;

// Reference counting and queryInterface for one interface besides FUnknown.
template<typename Interface, const char *Id>
class VstObject : public Interface
{
public:
    vst::tresult queryInterface(const vst::TUID iid, void **object) override
    {
        if (vst::sameId(iid, Id) || vst::sameId(iid, vst::FUnknown_iid)) {
            *object = static_cast<Interface *>(this);
            // The caller receives its own reference and must release it, or the object is never
            // deleted.
            this->addRef();
            return vst::kResultOk;
        }
        *object = nullptr;
        return vst::kNoInterface;
    }
    vst::uint32 addRef() override { return ++references; }
    vst::uint32 release() override
    {
        // The count is kept in a local because the member no longer exists after "delete this".
        const vst::uint32 left = --references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // Virtual, so that "delete this" in the base also runs the derived destructor and frees
    // members such as the forward callback.
    virtual ~VstObject() = default;

private:
    // Starts at 1 for the creator: a plug-in's addRef makes it 2, and the object goes only after
    // both have released. Atomic, as the releases may come from different threads.
    std::atomic<vst::uint32> references{1};
};

class VSTHostApplication : public vst::IHostApplication
{
public:
    static VSTHostApplication *instance();
    vst::tresult queryInterface(const vst::TUID iid, void **object) override;
    // The static instance must never be deleted, so the count is a constant that cannot reach 0.
    vst::uint32 addRef() override { return 1; }
    vst::uint32 release() override { return 1; }
    vst::tresult getName(vst::String128 name) override;
    vst::tresult createInstance(vst::TUID cid, vst::TUID iid, void **object) override;
};

class VSTComponentHandler : public VstObject<vst::IComponentHandler, vst::IComponentHandler_iid>
{
public:
    VSTComponentHandler(VSTHost *host, std::function<void(vst::ParamID, double)> forward);
    vst::tresult beginEdit(vst::ParamID) override { return vst::kResultOk; }
    vst::tresult performEdit(vst::ParamID id, vst::ParamValue value) override;
    vst::tresult endEdit(vst::ParamID) override { return vst::kResultOk; }
    vst::tresult restartComponent(vst::int32) override { return vst::kResultOk; }
    // A plug-in may keep its reference to the handler longer than the host lives, so the host has
    // to be detached before it is destroyed. The pointer is plain, so no performEdit may be
    // running meanwhile.
    void detachHost() { host = nullptr; }

private:
    // Private, which rules out stack objects and direct deletion; release() is the way to end one.
    ~VSTComponentHandler() override;
    VSTHost *host;
    std::function<void(vst::ParamID, double)> forward;
};

// A stream over a byte vector it does not own.
class VSTMemoryStream : public VstObject<vst::IBStream, vst::IBStream_iid>
{
public:
    explicit VSTMemoryStream(std::vector<char> &bytes) : bytes(bytes) {}
    vst::tresult read(void *buffer, vst::int32 numBytes, vst::int32 *numBytesRead) override;
    vst::tresult write(void *buffer, vst::int32 numBytes, vst::int32 *numBytesWritten) override;
    vst::tresult seek(vst::int64 pos, vst::int32 mode, vst::int64 *result) override;
    vst::tresult tell(vst::int64 *pos) override;

private:
    // The vector must outlive every reference to the stream, including any that a plug-in keeps.
    std::vector<char> &bytes;
    vst::int64 position = 0;
};

// The frame of an editor view: resizes the window the view lives in.
class VSTPlugFrame : public VstObject<vst::IPlugFrame, vst::IPlugFrame_iid>
{
public:
    explicit VSTPlugFrame(QWindow *window) : window(window) {}
    vst::tresult resizeView(vst::IPlugView *view, vst::ViewRect *newSize) override;

private:
    QWindow *window;
};

// Holds exactly one value for the whole block: addPoint ignores the sample offset and overwrites
// the value, and getPoint reports offset 0.
class SimpleValueQueue : public VstObject<vst::IParamValueQueue, vst::IParamValueQueue_iid>
{
public:
    SimpleValueQueue(vst::ParamID id, double value) : id(id), value(value) {}
    vst::ParamID getParameterId() override { return id; }
    vst::int32 getPointCount() override { return 1; }
    vst::tresult getPoint(vst::int32 index, vst::int32 &sampleOffset, vst::ParamValue &point) override;
    vst::tresult addPoint(vst::int32 sampleOffset, vst::ParamValue point, vst::int32 &index) override;

private:
    vst::ParamID id;
    double value;
};

class SimpleParameterChanges : public VstObject<vst::IParameterChanges, vst::IParameterChanges_iid>
{
public:
    vst::int32 getParameterCount() override { return vst::int32(queues.size()); }
    vst::IParamValueQueue *getParameterData(vst::int32 index) override;
    vst::IParamValueQueue *addParameterData(const vst::ParamID &id, vst::int32 &index) override;

private:
    ~SimpleParameterChanges() override;
    // One reference is held on each queue. Storing pointers keeps queues already handed out at the
    // same address when the vector grows.
    std::vector<SimpleValueQueue *> queues;
};

// Holds one reference to a host object and releases it at scope end.
template<typename T>
class VstRef
{
public:
    // Takes over the caller's reference without calling addRef, so a freshly created object with
    // count 1 is deleted when this goes out of scope, unless someone else added a reference.
    explicit VstRef(T *object = nullptr) : object(object) {}
    ~VstRef() { reset(); }
    VstRef(const VstRef &) = delete;
    VstRef &operator=(const VstRef &) = delete;
    T *get() const { return object; }
    T *operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }
    // The replacement must bring its own reference. Passing the pointer already held would release
    // it and then keep it without a reference.
    void reset(T *replacement = nullptr)
    {
        if (object)
            object->release();
        object = replacement;
    }

private:
    T *object;
};
