/*
 * Interns the program's own atoms in a single round of requests and keeps the result for the whole
 * run. The list macro yields both the fields of the struct and the table that is filled here, so a
 * name added there needs no change in this code.
 */
#include "platform/x11/atoms.h"

#include "platform/x11/connection.h"

#include <string>
#include <vector>

namespace morvane::x11 {

Atoms internAtoms(xcb_connection_t* c) {
    Atoms atoms;
    if (!c)
        return atoms;
    struct Entry {
        std::string name;
        xcb_atom_t* target;
        xcb_intern_atom_cookie_t cookie;
    };
    std::vector<Entry> entries{
#define MORVANE_ATOM_ENTRY(name) {#name, &atoms.name, {}},
        MORVANE_X11_ATOMS(MORVANE_ATOM_ENTRY)
#undef MORVANE_ATOM_ENTRY
    };
    // With only_if_exists false, the server creates a name it doesn't know yet.
    for (Entry& entry : entries)
        entry.cookie =
            xcb_intern_atom(c, false, std::uint16_t(entry.name.size()), entry.name.c_str());
    for (Entry& entry : entries) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, entry.cookie, nullptr));
        if (reply)
            *entry.target = reply->atom;
    }
    return atoms;
}

const Atoms& atoms() {
    // One X server for the program's whole run: the application's connection is never replaced.
    static Atoms interned;
    static bool done = false;
    // A call before the application has its connection returns all none and leaves `done` unset,
    // so a later call tries again.
    if (!done) {
        if (xcb_connection_t* c = applicationConnection()) {
            interned = internAtoms(c);
            done = true;
        }
    }
    return interned;
}

} // namespace morvane::x11
