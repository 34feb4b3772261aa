#pragma once

// Picture memory for decoded frames, shared by every decoder of the process.
// A block goes back to the pool when the last frame that uses it is gone and
// serves the next picture of its size, so playback neither allocates a
// picture per frame nor lets the allocator fragment the heap with them, and a
// closed or parked decoder keeps none. At most `idleLimit` bytes of idle
// blocks are kept, the least recently returned freed first. No pixel work.

#include <cstddef>
#include <memory>

struct AVCodecContext;
struct AVFrame;

namespace PictureBufferPool {

constexpr std::size_t idleLimit = std::size_t(192) << 20;

// A block of `bytes`, aligned for SIMD code, whose memory starts at `data`;
// the block comes back when the last copy of the pointer is gone. Null when
// no memory is left.
std::shared_ptr<const void> take(std::size_t bytes, unsigned char *&data);

// A decoder's picture allocator (AVCodecContext::get_buffer2): software
// pictures are decoded straight into one pool block each, laid out as
// FFmpeg's own allocator lays them out, so a frame can be handed on without a
// copy; the block comes back when FFmpeg and every holder of the frame have
// let it go. Other pictures (hardware, palette) go to FFmpeg's allocator.
// Safe to call from the decoder's threads at once. When the codec context's
// `opaque` is set, it points at a std::atomic<bool> that a picture without
// memory sets.
int decoderBuffer(AVCodecContext *context, AVFrame *frame, int flags);
// Makes decoderBuffer the picture allocator of a codec context not opened
// yet, for its frame threads too.
void allocateFor(AVCodecContext *context);

// Gives `frame`, its format and size set, a pool block for its planes, as
// av_frame_get_buffer gives one of its own: for pictures made outside a
// codec. False without memory, or for a format without planes.
bool frameBuffer(AVFrame *frame);

// Frees every idle block: for when a long job (an export) has let go of
// pictures of sizes the preview may never ask for again.
void releaseIdle();

// Bytes of idle blocks, blocks allocated since the start, and allocations
// that found no memory since the start.
std::size_t idleBytes();
std::size_t blocksMade();
std::size_t failures();

} // namespace PictureBufferPool
