#pragma once

#include <QImage>

#include <cstdint>

namespace morvane {

// How a display lays out one pixel in memory: a whole number of bytes, its red, green and blue
// as bit masks of the pixel's value, in the given byte order.
struct PixelFormat {
    int bitsPerPixel = 32;
    std::uint32_t redMask = 0xFF0000;
    std::uint32_t greenMask = 0x00FF00;
    std::uint32_t blueMask = 0x0000FF;
    bool bigEndian = false;
    friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

// True for the layouts the conversion below handles: 16, 24 or 32 bits per pixel with three
// separate masks within the pixel, each one run of 1 to 16 bits (a 30-bit screen has 10 bits a
// channel).
bool canConvert(const PixelFormat& format);

// The pixels as a Format_RGB32 picture. A channel of n bits becomes 8 bits by scaling its
// largest value to 255, rounded to nearest; 8-bit channels are taken as they are. A null picture
// for a layout canConvert refuses.
QImage toRgb32(const unsigned char* bits, QSize size, std::ptrdiff_t bytesPerLine,
               const PixelFormat& format);

} // namespace morvane
