#include "preview/jpegencoder.h"

#include "core/errors.h"

#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstdio> // jpeglib.h uses FILE and size_t without declaring them

#include <jpeglib.h>

#include <jerror.h>

namespace morvane {
namespace {

constexpr int Quality = 90;
constexpr std::size_t OutputBufferSize = 4096;

// Where each sample sits inside a 0xAARRGGBB word in memory.
constexpr std::size_t RedByte = std::endian::native == std::endian::little ? 2 : 1;
constexpr std::size_t GreenByte = std::endian::native == std::endian::little ? 1 : 2;
constexpr std::size_t BlueByte = std::endian::native == std::endian::little ? 0 : 3;

// The library reports errors by calling error_exit, which must not return. We leave by longjmp
// to the encoding function: a C++ exception must never unwind through the library's C frames.
struct ErrorManager {
    jpeg_error_mgr pub; // first, so the library's pointer is ours too
    std::jmp_buf exit;
};

[[noreturn]] void leaveLibrary(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->exit, 1);
}

// Warnings and traces are dropped: an encoder in a GUI has nobody to print them to.
void emitMessage(j_common_ptr, int) {}
void outputMessage(j_common_ptr) {}
void formatMessage(j_common_ptr, char* buffer) {
    buffer[0] = '\0';
}

void resetErrorManager(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

struct MemoryDestination {
    jpeg_destination_mgr pub; // first, so the library's pointer is ours too
    std::vector<unsigned char>* bytes;
    bool memoryFull; // tells a failed append apart from the library's own write error
    JOCTET buffer[OutputBufferSize];
};

MemoryDestination& destinationOf(j_compress_ptr cinfo) {
    return *reinterpret_cast<MemoryDestination*>(cinfo->dest);
}

// Catches here so that no exception reaches the library; the caller then raises the library's
// own write error, after this frame (and its exception object) is gone.
bool append(MemoryDestination& destination, std::size_t count) noexcept {
    try {
        destination.bytes->insert(destination.bytes->end(), destination.buffer,
                                  destination.buffer + count);
        return true;
    } catch (...) {
        destination.memoryFull = true;
        return false;
    }
}

void initDestination(j_compress_ptr cinfo) {
    MemoryDestination& destination = destinationOf(cinfo);
    destination.pub.next_output_byte = destination.buffer;
    destination.pub.free_in_buffer = OutputBufferSize;
}

// Called with the buffer full, whatever free_in_buffer says.
boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    MemoryDestination& destination = destinationOf(cinfo);
    if (!append(destination, OutputBufferSize))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    destination.pub.next_output_byte = destination.buffer;
    destination.pub.free_in_buffer = OutputBufferSize;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    MemoryDestination& destination = destinationOf(cinfo);
    if (!append(destination, OutputBufferSize - destination.pub.free_in_buffer))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// Everything the library may touch lives here, outside the function that calls setjmp, and is
// released by the destructor on every way out. A zeroed compression object may be destroyed
// safely, so the destructor need not know how far the encoding got.
struct Compression {
    jpeg_compress_struct cinfo{};
    ErrorManager errors{};
    MemoryDestination destination{};
    std::vector<unsigned char> bytes;

    Compression() {
        cinfo.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = leaveLibrary;
        errors.pub.emit_message = emitMessage;
        errors.pub.output_message = outputMessage;
        errors.pub.format_message = formatMessage;
        errors.pub.reset_error_mgr = resetErrorManager;
        destination.pub.init_destination = initDestination;
        destination.pub.empty_output_buffer = emptyOutputBuffer;
        destination.pub.term_destination = termDestination;
        destination.bytes = &bytes;
    }
    ~Compression() { jpeg_destroy_compress(&cinfo); }
    Compression(const Compression&) = delete;
    Compression& operator=(const Compression&) = delete;
};

// SSE2 has no byte shuffle, so for the baseline x86-64 target the compiler leaves this loop
// scalar; the clones let it use the SSSE3 or AVX2 shuffles of the processor at hand.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define ROW_CLONES __attribute__((target_clones("avx2", "ssse3", "default")))
#endif
#endif
#ifndef ROW_CLONES
#define ROW_CLONES
#endif

// Plain byte moves, which the compiler turns into shuffles of whole vectors.
ROW_CLONES void toRgb(const unsigned char* __restrict words, JSAMPLE* __restrict rgb,
                      std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        rgb[3 * x] = words[4 * x + RedByte];
        rgb[3 * x + 1] = words[4 * x + GreenByte];
        rgb[3 * x + 2] = words[4 * x + BlueByte];
    }
}

// Returns false when the library gave up; its message code is then in cinfo.err. Holds no
// object with a destructor, so that the longjmp back to setjmp skips none.
bool compress(Compression& c, const unsigned char* bits, JDIMENSION width, JDIMENSION height,
              std::ptrdiff_t bytesPerLine) {
    if (setjmp(c.errors.exit))
        return false;

    jpeg_create_compress(&c.cinfo);
    c.cinfo.dest = &c.destination.pub;
    c.cinfo.image_width = width;
    c.cinfo.image_height = height;
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, Quality, TRUE);
    // After the defaults, which choose the integer DCT.
    c.cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&c.cinfo, TRUE);

    // One row at a time: a full-size 24-bit copy in fresh memory costs more than the encoding.
    // The row lives in the library's pool, so it is freed with the compression object.
    JSAMPROW row = static_cast<JSAMPROW>((*c.cinfo.mem->alloc_large)(
        reinterpret_cast<j_common_ptr>(&c.cinfo), JPOOL_IMAGE, std::size_t(width) * 3));
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        toRgb(bits + std::ptrdiff_t(c.cinfo.next_scanline) * bytesPerLine, row, width);
        jpeg_write_scanlines(&c.cinfo, &row, 1);
    }
    jpeg_finish_compress(&c.cinfo);
    return true;
}

} // namespace

std::vector<unsigned char> encodeJpeg(const unsigned char* bits, int width, int height,
                                      std::ptrdiff_t bytesPerLine) {
    if (width <= 0 || height <= 0)
        return {};

    Compression c;
    if (!compress(c, bits, JDIMENSION(width), JDIMENSION(height), bytesPerLine)) {
        if (c.destination.memoryFull)
            throw StreamError();
        if (c.errors.pub.msg_code == JERR_OUT_OF_MEMORY)
            throw OutOfMemoryError();
        throw JpegError(c.errors.pub.msg_code);
    }
    return std::move(c.bytes);
}

} // namespace morvane
