#pragma once

#include "core/pixelformat.h"

#include <QSize>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

// Small pieces shared by the X11 parts of the platform layer.
namespace morvane::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// A reply (or error) from xcb, which the caller frees.
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The X connection of the running Qt application; null when it does not run on X11.
xcb_connection_t* applicationConnection();
// The screen the application's display names (DISPLAY=:0.1 gives 1).
int applicationScreenNumber();

xcb_screen_t* screenOf(xcb_connection_t* connection, int number);
xcb_atom_t atom(xcb_connection_t* connection, const char* name);

// The root window's size now (the setup's figures are those of the moment the connection opened).
QSize rootSize(xcb_connection_t* connection, const xcb_screen_t* screen);

// True when the X server is XWayland, by its own word: its XWAYLAND extension, or (before the
// extension existed) the names it gives its RandR outputs.
bool serverIsXWayland(xcb_connection_t* connection, const xcb_screen_t* screen);

// How the root window's pixels come in a ZPixmap image; nothing unless its visual is TrueColor
// with a layout the program can convert (see canConvert).
std::optional<PixelFormat> rootPixelFormat(xcb_connection_t* connection,
                                           const xcb_screen_t* screen);

// True when the root window's pixels are 32-bit words 0x??RRGGBB in the host's byte order, the
// memory layout of QImage::Format_RGB32, so that they can be used without conversion.
bool rootIsRgb32(xcb_connection_t* connection, const xcb_screen_t* screen);

} // namespace morvane::x11
