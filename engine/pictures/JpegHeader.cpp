#include "engine/pictures/JpegHeader.h"

#include <QIODevice>

#include <algorithm>
#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace {

// libjpeg's source of bytes: the device, a piece at a time.
struct DeviceSource
{
    jpeg_source_mgr manager{};
    QIODevice *device = nullptr;
    JOCTET buffer[4096];
};

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<DeviceSource *>(info->src);
    const qint64 got = source->device->read(reinterpret_cast<char *>(source->buffer), sizeof(source->buffer));
    if (got <= 0) {
        // The file ends (or its read failed) inside the headers: an end
        // marker, as libjpeg's own sources give, makes it refuse them.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        source->manager.bytes_in_buffer = 2;
    } else {
        source->manager.bytes_in_buffer = std::size_t(got);
    }
    source->manager.next_input_byte = source->buffer;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count)
{
    auto *source = reinterpret_cast<DeviceSource *>(info->src);
    while (count > 0) {
        if (source->manager.bytes_in_buffer == 0)
            fillInput(info);
        const long here = std::min<long>(count, long(source->manager.bytes_in_buffer));
        source->manager.next_input_byte += here;
        source->manager.bytes_in_buffer -= std::size_t(here);
        count -= here;
    }
}

void termSource(j_decompress_ptr) {}

// libjpeg's errors end its call by a jump back to the caller, never the
// process; its warnings and messages are not printed.
struct Errors
{
    jpeg_error_mgr manager{};
    std::jmp_buf back;
};

[[noreturn]] void errorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Errors *>(info->err)->back, 1);
}

void outputMessage(j_common_ptr) {}

} // namespace

JpegHeader JpegHeader::of(QIODevice &device)
{
    JpegHeader header;
    jpeg_decompress_struct info{};
    Errors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = errorExit;
    errors.manager.output_message = outputMessage;
    DeviceSource source;
    source.device = &device;
    source.manager.init_source = initSource;
    source.manager.fill_input_buffer = fillInput;
    source.manager.skip_input_data = skipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = termSource;
    // Nothing with a destructor lives between here and the jump.
    if (setjmp(errors.back) == 0) {
        jpeg_create_decompress(&info);
        info.src = &source.manager;
        if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
            header.read = true;
            header.size = QSize(int(info.image_width), int(info.image_height));
            header.keptWhole = info.progressive_mode || info.comps_in_scan < info.num_components;
            int blocks = 0;
            for (int c = 0; c < info.num_components; ++c)
                blocks += info.comp_info[c].h_samp_factor * info.comp_info[c].v_samp_factor;
            header.coefficientBytes = 2.0 * blocks / (info.max_h_samp_factor * info.max_v_samp_factor);
        }
    } else {
        header = JpegHeader();
    }
    jpeg_destroy_decompress(&info);
    return header;
}
