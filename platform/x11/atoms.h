#pragma once

#include <xcb/xcb.h>

namespace morvane::x11 {

// The atoms the program names beyond those of the EWMH (which xcb-ewmh interns): the ICCCM's
// window state, single window managers' own, and the program's.
#define MORVANE_X11_ATOMS(X)                                                                       \
    X(WM_STATE)                                                                                    \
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
};

// Interns every atom in one batch of requests before the first reply is read.
Atoms internAtoms(xcb_connection_t* connection);

// The atoms of the application's X server, interned on first use; all none off X11.
const Atoms& atoms();

} // namespace morvane::x11
