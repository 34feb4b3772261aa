/*
 * Answers the calls a plug-in makes to its host: naming the application, passing on parameter
 * edits, serving state bytes from memory, resizing an editor window and carrying parameter values.
 * An edit travels from performEdit to the host and then to the forward callback. Stream calls
 * share one position, so reading back what was just written needs a seek first.
 */
#include "engine/plugins/VstHostObjects.h"

#include "engine/plugins/VSTHost.h"

#include <QWindow>

#include <algorithm>
#include <cstring>

VSTHostApplication *VSTHostApplication::instance()
{
    static VSTHostApplication application;
    return &application;
}

vst::tresult VSTHostApplication::queryInterface(const vst::TUID iid, void **object)
{
    if (vst::sameId(iid, vst::IHostApplication_iid) || vst::sameId(iid, vst::FUnknown_iid)) {
        *object = static_cast<vst::IHostApplication *>(this);
        // No reference is added here, since this object's addRef and release count nothing.
        return vst::kResultOk;
    }
    *object = nullptr;
    return vst::kNoInterface;
}

vst::tresult VSTHostApplication::getName(vst::String128 name)
{
    const char16_t product[] = u"Kelvane";
    // Copies 8 UTF-16 units, 7 letters and the terminating zero, which is 16 bytes of the 256 that
    // String128 holds.
    std::memcpy(name, product, sizeof product);
    return vst::kResultOk;
}

vst::tresult VSTHostApplication::createInstance(vst::TUID, vst::TUID, void **object)
{
    *object = nullptr;
    return vst::kNotImplemented;
}

VSTComponentHandler::VSTComponentHandler(VSTHost *host, std::function<void(vst::ParamID, double)> forward)
    : host(host)
    , forward(std::move(forward))
{
}

VSTComponentHandler::~VSTComponentHandler()
{
    forward = nullptr;
}

vst::tresult VSTComponentHandler::performEdit(vst::ParamID id, vst::ParamValue value)
{
    // After detachHost() this step is skipped, but the callback below still runs, so whatever it
    // captured must stay valid as long as the plug-in can hold this handler.
    if (host)
        host->setParameter(id, value);
    if (forward)
        forward(id, value);
    return vst::kResultOk;
}

vst::tresult VSTMemoryStream::read(void *buffer, vst::int32 numBytes, vst::int32 *numBytesRead)
{
    const vst::int64 available = vst::int64(bytes.size()) - position;
    // A short read is not an error: with 10 bytes and position 8, a request for 4 yields 2, and
    // the next yields 0. A negative request also yields 0.
    const vst::int32 n = vst::int32(std::max<vst::int64>(0, std::min<vst::int64>(available, numBytes)));
    if (n > 0) {
        std::memcpy(buffer, bytes.data() + position, size_t(n));
        position += n;
    }
    if (numBytesRead)
        *numBytesRead = n;
    return vst::kResultOk;
}

vst::tresult VSTMemoryStream::write(void *buffer, vst::int32 numBytes, vst::int32 *numBytesWritten)
{
    if (numBytes < 0)
        return vst::kInvalidArgument;
    // Overwrites in place and grows only by what is lacking: 4 bytes written at position 8 of 10
    // make the size 12.
    if (position + numBytes > vst::int64(bytes.size()))
        bytes.resize(size_t(position + numBytes), 0);
    if (numBytes > 0)
        std::memcpy(bytes.data() + position, buffer, size_t(numBytes));
    position += numBytes;
    if (numBytesWritten)
        *numBytesWritten = numBytes;
    return vst::kResultOk;
}

vst::tresult VSTMemoryStream::seek(vst::int64 pos, vst::int32 mode, vst::int64 *result)
{
    vst::int64 target = position;
    if (mode == kSeekSet)
        target = pos;
    else if (mode == kSeekCur)
        target = position + pos;
    else if (mode == kSeekEnd)
        target = vst::int64(bytes.size()) + pos;
    // Out-of-range targets are clamped, not refused: with 10 bytes, 5 past the end lands on 10.
    // Callers learn the real position from result.
    position = std::clamp<vst::int64>(target, 0, vst::int64(bytes.size()));
    if (result)
        *result = position;
    return vst::kResultOk;
}

vst::tresult VSTMemoryStream::tell(vst::int64 *pos)
{
    if (pos)
        *pos = position;
    return vst::kResultOk;
}

vst::tresult VSTPlugFrame::resizeView(vst::IPlugView *view, vst::ViewRect *newSize)
{
    if (!newSize)
        return vst::kInvalidArgument;
    if (window)
        window->resize(newSize->right - newSize->left, newSize->bottom - newSize->top);
    if (view)
        view->onSize(newSize);
    return vst::kResultOk;
}

vst::tresult SimpleValueQueue::getPoint(vst::int32 index, vst::int32 &sampleOffset, vst::ParamValue &point)
{
    // Only point 0 exists; for other indexes the outputs stay untouched.
    if (index != 0)
        return vst::kResultFalse;
    sampleOffset = 0;
    point = value;
    return vst::kResultOk;
}

vst::tresult SimpleValueQueue::addPoint(vst::int32, vst::ParamValue point, vst::int32 &index)
{
    value = point;
    index = 0;
    return vst::kResultOk;
}

SimpleParameterChanges::~SimpleParameterChanges()
{
    for (SimpleValueQueue *queue : queues)
        queue->release();
}

vst::IParamValueQueue *SimpleParameterChanges::getParameterData(vst::int32 index)
{
    return (index >= 0 && size_t(index) < queues.size()) ? queues[size_t(index)] : nullptr;
}

vst::IParamValueQueue *SimpleParameterChanges::addParameterData(const vst::ParamID &id, vst::int32 &index)
{
    // The new queue's first reference belongs to this container, so the returned pointer is
    // borrowed. Its value is 0.0 until addPoint replaces it.
    queues.push_back(new SimpleValueQueue(id, 0.0));
    index = vst::int32(queues.size()) - 1;
    return queues.back();
}
