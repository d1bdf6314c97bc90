#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <xcb/xcb.h>

// The X server: the toolkit's connection and connections of the program's own, its screens and
// root window, atoms, and what kind of server it is.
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

} // namespace morvane::x11
