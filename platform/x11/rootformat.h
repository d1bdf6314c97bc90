#pragma once

#include "core/pixelformat.h"

#include <optional>
#include <xcb/xcb.h>

namespace morvane::x11 {

// How the root window's pixels come in a ZPixmap image; nothing unless its visual is TrueColor
// with a layout the program can convert (see canConvert).
std::optional<PixelFormat> rootPixelFormat(xcb_connection_t* connection,
                                           const xcb_screen_t* screen);

// True when the root window's pixels are 32-bit words 0x??RRGGBB in the host's byte order, the
// memory layout of QImage::Format_RGB32, so that they can be used without conversion.
bool rootIsRgb32(xcb_connection_t* connection, const xcb_screen_t* screen);

} // namespace morvane::x11
