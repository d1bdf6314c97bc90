#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace bench {

// An xcb reply or event, freed with the C library's free, as xcb hands them out.
template <class T> struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply<T>>;

// The atom of that name, made if the server has none yet; XCB_NONE when the server does not answer.
inline xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, std::strlen(name), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

} // namespace bench
