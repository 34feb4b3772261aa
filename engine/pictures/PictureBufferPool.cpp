#include "engine/pictures/PictureBufferPool.h"

#include "engine/system/LargeAllocations.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace PictureBufferPool {

namespace {

struct Pool
{
    std::mutex mutex;
    std::deque<std::pair<std::size_t, void *>> idle; // least recently returned first
    std::size_t idleBytes = 0;
    std::size_t made = 0;
    std::size_t failures = 0;

    void giveBack(std::size_t bytes, void *block)
    {
        std::deque<std::pair<std::size_t, void *>> surplus;
        {
            std::lock_guard lock(mutex);
            idle.emplace_back(bytes, block);
            idleBytes += bytes;
            while (idleBytes > idleLimit && !idle.empty()) {
                idleBytes -= idle.front().first;
                surplus.push_back(idle.front());
                idle.pop_front();
            }
        }
        for (auto &[size, p] : surplus)
            LargeAllocations::freeBlock(p, size);
    }
};

// Never destroyed: frames let go while the process exits still return here.
Pool &pool()
{
    static Pool *const instance = new Pool;
    return *instance;
}

} // namespace

std::shared_ptr<const void> take(std::size_t bytes, unsigned char *&data)
{
    Pool &p = pool();
    void *block = nullptr;
    {
        std::lock_guard lock(p.mutex);
        for (auto it = p.idle.rbegin(); it != p.idle.rend(); ++it) {
            if (it->first == bytes) {
                block = it->second;
                p.idleBytes -= bytes;
                p.idle.erase(std::next(it).base());
                break;
            }
        }
        if (!block)
            ++p.made;
    }
    // Not cleared: a decoder writes every pixel of its picture (FFmpeg's own
    // pools hand out used buffers as they are too).
    if (!block)
        block = LargeAllocations::allocateBlock(bytes);
    if (!block) {
        std::lock_guard lock(p.mutex);
        ++p.failures;
        return nullptr;
    }
    data = static_cast<unsigned char *>(block);
    return std::shared_ptr<const void>(block, [bytes](const void *b) { pool().giveBack(bytes, const_cast<void *>(b)); });
}

namespace {

constexpr int planeAlign = 64;   // SIMD loads and stores of every plane
constexpr int planePadding = 64; // readers may run a few bytes past a plane

void releaseBlock(void *owner, std::uint8_t *)
{
    delete static_cast<std::shared_ptr<const void> *>(owner);
}

// Gives `frame` (its format set) one pool block for its planes, of `w` x `h`
// pixels, each line a multiple of its plane's `strideAlign` (0: any) and of
// planeAlign bytes. AVERROR(EINVAL) for a layout FFmpeg does not know,
// AVERROR(ENOMEM) without memory.
int attachBlock(AVFrame *frame, int w, int h, const int *strideAlign)
{
    const AVPixelFormat format = AVPixelFormat(frame->format);
    int linesize[4] = {};
    for (bool unaligned = true; unaligned;) {
        if (av_image_fill_linesizes(linesize, format, w) < 0)
            return AVERROR(EINVAL);
        w += w & ~(w - 1);
        unaligned = false;
        for (int i = 0; i < 4; ++i)
            unaligned = unaligned || (strideAlign[i] > 0 && linesize[i] % strideAlign[i] != 0)
                        || linesize[i] % planeAlign != 0;
    }
    std::size_t planeSize[4] = {};
    const std::ptrdiff_t lines[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
    if (av_image_fill_plane_sizes(planeSize, format, h, lines) < 0)
        return AVERROR(EINVAL);

    std::size_t offset[4] = {};
    std::size_t total = 0;
    for (int i = 0; i < 4; ++i) {
        offset[i] = total;
        if (planeSize[i])
            total += (planeSize[i] + planePadding + planeAlign - 1) / planeAlign * planeAlign;
    }
    unsigned char *data = nullptr;
    std::shared_ptr<const void> block = take(total, data);
    if (!block)
        return AVERROR(ENOMEM);
    auto *owner = new std::shared_ptr<const void>(std::move(block));
    frame->buf[0] = av_buffer_create(data, total, releaseBlock, owner, 0);
    if (!frame->buf[0]) {
        delete owner;
        return AVERROR(ENOMEM);
    }
    for (int i = 0; i < 4; ++i) {
        frame->data[i] = planeSize[i] ? data + offset[i] : nullptr;
        frame->linesize[i] = planeSize[i] ? linesize[i] : 0;
    }
    frame->extended_data = frame->data;
    return 0;
}

} // namespace

int decoderBuffer(AVCodecContext *context, AVFrame *frame, int flags)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL))
        || !(context->codec->capabilities & AV_CODEC_CAP_DR1) || frame->width <= 0 || frame->height <= 0)
        return avcodec_default_get_buffer2(context, frame, flags);

    // The codec's padded size, and line sizes that meet each plane's
    // alignment (widening the lines as FFmpeg's allocator does).
    int w = frame->width, h = frame->height;
    int strideAlign[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(context, &w, &h, strideAlign);
    const int attached = attachBlock(frame, w, h, strideAlign);
    if (attached == AVERROR(EINVAL))
        return avcodec_default_get_buffer2(context, frame, flags);
    // Codecs may decode on past a picture without memory as if the packet
    // were damaged: the decoder learns of it here.
    if (attached == AVERROR(ENOMEM) && context->opaque)
        static_cast<std::atomic<bool> *>(context->opaque)->store(true);
    return attached;
}

void allocateFor(AVCodecContext *context)
{
    context->get_buffer2 = decoderBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // The pool locks its own lists: frame threads may call it at once.
    // Libraries before this flag was dropped warn on every open without it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    context->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

bool frameBuffer(AVFrame *frame)
{
    const int anyStride[4] = {0, 0, 0, 0};
    return frame->width > 0 && frame->height > 0 && attachBlock(frame, frame->width, frame->height, anyStride) == 0;
}

void releaseIdle()
{
    Pool &p = pool();
    std::deque<std::pair<std::size_t, void *>> idle;
    {
        std::lock_guard lock(p.mutex);
        idle.swap(p.idle);
        p.idleBytes = 0;
    }
    for (auto &[size, block] : idle)
        LargeAllocations::freeBlock(block, size);
}

std::size_t idleBytes()
{
    std::lock_guard lock(pool().mutex);
    return pool().idleBytes;
}

std::size_t blocksMade()
{
    std::lock_guard lock(pool().mutex);
    return pool().made;
}

std::size_t failures()
{
    std::lock_guard lock(pool().mutex);
    return pool().failures;
}

} // namespace PictureBufferPool
