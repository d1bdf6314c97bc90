/*
 * Finds the X server and screen the program works on and answers questions about them. One part
 * borrows the toolkit's connection; the other opens connections from DISPLAY and closes them
 * itself, either within the startup check or with the object that owns them. The queries at the
 * end send a request and wait for its reply, so each costs a round trip.
 */
#include "platform/x11/connection.h"
#include "platform/x11/rootformat.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>
#include <xcb/randr.h>

namespace morvane::x11 {

std::optional<std::string> displayProblem() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, and that one must be disconnected too, so
    // the owner takes it before the error check.
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> owner(connection,
                                                                               xcb_disconnect);
    if (xcb_connection_has_error(connection)) {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return "no X display to work on: DISPLAY is not set";
        return std::string("cannot open the X display \"") + display + "\"";
    }
    const xcb_screen_t* screen = screenOf(connection, screenNumber);
    if (!screen)
        return "the X display has no screen " + std::to_string(screenNumber);
    if (!rootPixelFormat(connection, screen))
        return "the X display's screen has " + std::to_string(screen->root_depth) +
               "-bit colour without true colour pixels; morvane needs a TrueColor screen of 16 "
               "bits or more";
    return std::nullopt;
}

// qGuiApp is null before the application object exists, and the native interface is null on other
// platforms; both give null here.
xcb_connection_t* applicationConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

int applicationScreenNumber() {
    int screenNumber = 0;
    int displayNumber = 0;
    char* host = nullptr;
    // A null name makes xcb read DISPLAY. Zero means it could not be parsed, and screen 0 is
    // taken.
    if (xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber) == 0)
        screenNumber = 0;
    std::free(host);
    return screenNumber;
}

// Walks the setup's list of screens. With two screens, number 1 gives the second and number 2 runs
// off the end and gives null.
xcb_screen_t* screenOf(xcb_connection_t* connection, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < number; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

OwnConnection::OwnConnection() {
    if (!applicationConnection())
        return;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // The error check comes first because a failed connection has no setup for screenOf to read.
    const xcb_screen_t* screen = xcb_connection_has_error(c) ? nullptr : screenOf(c, screenNumber);
    if (!screen) {
        xcb_disconnect(c);
        return;
    }
    // Both fields are set together or not at all, so a true operator bool also means that screen()
    // is not null.
    connection_ = c;
    screen_ = screen;
}

OwnConnection::~OwnConnection() {
    if (connection_)
        xcb_disconnect(connection_);
}

// Creates the atom if the server lacks it; a failed request gives none.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, false, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// An invalid QSize stands for a failed request.
QSize rootSize(xcb_connection_t* connection, const xcb_screen_t* screen) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, screen->root), nullptr));
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

bool serverIsXWayland(xcb_connection_t* connection, const xcb_screen_t* screen) {
    constexpr std::string_view name = "XWAYLAND";
    Reply<xcb_query_extension_reply_t> extension(xcb_query_extension_reply(
        connection, xcb_query_extension(connection, name.size(), name.data()), nullptr));
    if (extension && extension->present)
        return true;
    // The "current" request returns what the server already knows, without making it probe the
    // outputs again.
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(
            connection, xcb_randr_get_screen_resources_current(connection, screen->root), nullptr));
    if (!resources)
        return false;
    const xcb_randr_output_t* outputs =
        xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            connection,
            xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp),
            nullptr));
        // An output whose query fails is passed over, so the others still get their turn.
        if (!info)
            continue;
        // The name in the reply has no terminating zero, so its length must come from the reply.
        const std::string_view output(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
            std::size_t(xcb_randr_get_output_info_name_length(info.get())));
        // A prefix test, as the names carry a number: XWAYLAND0 matches, DP-1 does not.
        if (output.starts_with(name))
            return true;
    }
    return false;
}

} // namespace morvane::x11
