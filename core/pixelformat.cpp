/*
 * Converts raw screen rows to 32-bit pictures. canConvert vets the layout; toRgb32 then builds a
 * lookup table per channel and assembles each pixel byte by byte, so the host's byte order and
 * alignment do not matter.
 */
#include "core/pixelformat.h"

#include <bit>
#include <vector>

namespace morvane {

namespace {

constexpr std::uint32_t MaxChannel = 0xFFFF; // 16 bits

struct Channel {
    int shift = 0;
    std::uint32_t max = 0; // the mask shifted down
    std::vector<std::uint8_t> to8;

    // The table's size uses max, so max must stay declared before to8. For 5 bits max is 31, and
    // 16 becomes (4080 + 15) / 31 = 132.
    explicit Channel(std::uint32_t mask)
        : shift(std::countr_zero(mask)), max(mask >> std::countr_zero(mask)), to8(max + 1) {
        for (std::uint32_t v = 0; v <= max; ++v)
            to8[v] = std::uint8_t((v * 255 + max / 2) / max);
    }
    std::uint32_t operator()(std::uint32_t pixel) const { return to8[(pixel >> shift) & max]; }
};

bool isChannel(std::uint32_t mask, int bitsPerPixel) {
    // The width is tested first because shifting a 32-bit value by 32 is undefined.
    if (mask == 0 || (bitsPerPixel < 32 && mask >> bitsPerPixel != 0))
        return false;
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    // Adding 1 to an unbroken run clears it: 0b111 & 0b1000 is 0, but 0b101 & 0b110 is not. The
    // limit keeps a table to 65536 entries.
    return (shifted & (shifted + 1)) == 0 && shifted <= MaxChannel; // contiguous
}

} // namespace

bool canConvert(const PixelFormat& format) {
    const int bits = format.bitsPerPixel;
    return (bits == 16 || bits == 24 || bits == 32) && isChannel(format.redMask, bits) &&
           isChannel(format.greenMask, bits) && isChannel(format.blueMask, bits) &&
           (format.redMask & format.greenMask) == 0 && (format.redMask & format.blueMask) == 0 &&
           (format.greenMask & format.blueMask) == 0;
}

QImage toRgb32(const unsigned char* bits, QSize size, std::ptrdiff_t bytesPerLine,
               const PixelFormat& format) {
    // Must precede the Channel objects: a zero mask would make them shift by 32 and divide by
    // zero.
    if (!canConvert(format) || size.isEmpty())
        return {};
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const Channel red(format.redMask), green(format.greenMask), blue(format.blueMask);
    const int bytes = format.bitsPerPixel / 8;
    for (int y = 0; y < size.height(); ++y) {
        const unsigned char* in = bits + y * bytesPerLine;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x, in += bytes) {
            std::uint32_t pixel = 0;
            // Goes from the most significant byte down: little-endian bytes 0x34, 0x12 give
            // 0x1234.
            for (int i = 0; i < bytes; ++i)
                pixel |= std::uint32_t(in[format.bigEndian ? i : bytes - 1 - i])
                         << (8 * (bytes - 1 - i));
            out[x] = qRgb(int(red(pixel)), int(green(pixel)), int(blue(pixel)));
        }
    }
    return image;
}

} // namespace morvane
