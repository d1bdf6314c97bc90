#pragma once

#include <QtGui/qrgb.h>
#include <cstdint>

namespace morvane {

// A colour as the program compares and writes it: 0x00BBGGRR.
using Colour = std::uint32_t;

inline constexpr Colour White = 0xFFFFFF;
inline constexpr Colour Black = 0x000000;
inline constexpr Colour Grey = 0x808080;
inline constexpr Colour Blue = 0xFF0000;

// Qt's QRgb is 0xAARRGGBB; pictures are Format_RGB32, whose padding byte is not part of the colour.
constexpr QRgb toQRgb(Colour c) {
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

constexpr Colour fromQRgb(QRgb p) {
    return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

} // namespace morvane
