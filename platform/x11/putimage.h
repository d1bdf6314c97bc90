#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <xcb/xcb.h>

namespace morvane::x11 {

// Puts `area` of `picture` on `drawable` with its top-left at `at`, in PutImage requests of whole
// rows that each fit the server's request limit. The picture's pixels must already be in the
// drawable's ZPixmap layout: Format_RGB32 for 32-bit pixels, Format_RGB16 for 16-bit 5-6-5 ones.
// Does not flush.
void putImage(xcb_connection_t* connection, xcb_drawable_t drawable, xcb_gcontext_t gc,
              std::uint8_t depth, const QImage& picture, const QRect& area, QPoint at);

} // namespace morvane::x11
