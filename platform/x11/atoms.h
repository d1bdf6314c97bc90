#pragma once

#include <xcb/xcb.h>

namespace morvane::x11 {

// The atoms the program names, as the window manager hints and messages spell them.
#define MORVANE_X11_ATOMS(X)                                                                       \
    X(WM_STATE)                                                                                    \
    X(_NET_SUPPORTED)                                                                              \
    X(_NET_SUPPORTING_WM_CHECK)                                                                    \
    X(_NET_ACTIVE_WINDOW)                                                                          \
    X(_NET_WM_STATE)                                                                               \
    X(_NET_WM_STATE_ABOVE)                                                                         \
    X(_NET_WM_STATE_FULLSCREEN)                                                                    \
    X(_NET_WM_STATE_HIDDEN)                                                                        \
    X(_NET_WM_STATE_SKIP_PAGER)                                                                    \
    X(_NET_WM_STATE_SKIP_TASKBAR)                                                                  \
    X(_NET_WM_FULLSCREEN_MONITORS)                                                                 \
    X(_NET_MOVERESIZE_WINDOW)                                                                      \
    X(_NET_FRAME_EXTENTS)                                                                          \
    X(_NET_WORKAREA)                                                                               \
    X(I3_SOCKET_PATH)                                                                              \
    X(_WINDOWMAKER_NOTICEBOARD)                                                                    \
    X(_GNUSTEP_WM_ATTR)                                                                            \
    X(_MORVANE_CLOCK)

// The program's atoms, each interned on the X server once. An atom is the server's, not the
// connection's: every connection of the program to that server uses the same values.
struct Atoms {
#define MORVANE_DECLARE_ATOM(name) xcb_atom_t name = XCB_ATOM_NONE;
    MORVANE_X11_ATOMS(MORVANE_DECLARE_ATOM)
#undef MORVANE_DECLARE_ATOM
    xcb_atom_t compositorSelection = XCB_ATOM_NONE; // _NET_WM_CM_S<screen> of the program's screen
};

// Interns every atom in one batch of requests before the first reply is read.
Atoms internAtoms(xcb_connection_t* connection, int screenNumber);

// The atoms of the application's X server, interned on first use; all none off X11.
const Atoms& atoms();

} // namespace morvane::x11
