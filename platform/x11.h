#pragma once

#include "core/pixelformat.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <xcb/xcb.h>

// Small pieces shared by the X11 parts of the platform layer.
namespace morvane::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// A reply (or error) from xcb, which the caller frees.
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Why the program cannot work on the X display it is given, or nothing when it can: no X server
// to reach, or a screen whose colours are not TrueColor of 16 bits or more. Opens a connection of
// its own, before the toolkit does, whose failure would abort the process.
std::optional<std::string> displayProblem();

// The X connection of the running Qt application; null when it does not run on X11.
xcb_connection_t* applicationConnection();
// The screen the application's display names (DISPLAY=:0.1 gives 1).
int applicationScreenNumber();

xcb_screen_t* screenOf(xcb_connection_t* connection, int number);

// A connection of the program's own to the X server the application runs on, so that what it
// asks for comes back to its owner rather than to the toolkit. Empty off X11, or when the server
// takes no further connection.
class OwnConnection {
public:
    OwnConnection();
    ~OwnConnection();
    OwnConnection(const OwnConnection&) = delete;
    OwnConnection& operator=(const OwnConnection&) = delete;

    explicit operator bool() const { return connection_ != nullptr; }
    xcb_connection_t* get() const { return connection_; }
    const xcb_screen_t* screen() const { return screen_; }

private:
    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
};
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

// Puts `area` of `picture` on `drawable` with its top-left at `at`, in PutImage requests of whole
// rows that each fit the server's request limit. The picture's pixels must already be in the
// drawable's ZPixmap layout: Format_RGB32 for 32-bit pixels, Format_RGB16 for 16-bit 5-6-5 ones.
// Does not flush.
void putImage(xcb_connection_t* connection, xcb_drawable_t drawable, xcb_gcontext_t gc,
              std::uint8_t depth, const QImage& picture, const QRect& area, QPoint at);

} // namespace morvane::x11
