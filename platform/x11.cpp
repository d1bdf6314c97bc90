/*
 * Asks the X server about its screens and pixels, and sends pictures to it. The functions that
 * take a connection work on Qt's own as well as on a separate one, and those that wait for a reply
 * cost a round trip and fall back to an empty or negative answer when none comes. The pixel layout
 * of the root window is worked out in one place, and both the check of the display before work
 * begins and the test for plain 32-bit pixels rest on it.
 */
#include "platform/x11.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>
#include <xcb/randr.h>

namespace morvane::x11 {

// Empty when the display can be used, otherwise a message for the user. It opens a connection of
// its own, so it needs no QGuiApplication. The checks go from connection to screen to pixels,
// since each needs what the one before it found.
std::optional<std::string> displayProblem() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, and that too must be disconnected, so it
    // is owned before the error check.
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

// Null without an application or when Qt runs on another platform than X11, which callers use as
// their test for X11. The connection stays Qt's: never disconnect it.
xcb_connection_t* applicationConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

int applicationScreenNumber() {
    int screenNumber = 0;
    int displayNumber = 0;
    char* host = nullptr;
    // Zero means the name could not be parsed. With DISPLAY ":0.1" the screen is 1, with ":0" it
    // is 0.
    if (xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber) == 0)
        screenNumber = 0;
    std::free(host);
    return screenNumber;
}

// Null when the number is past the last screen: with one screen, number 1 steps once and leaves
// nothing. The result points into the connection's setup data and must not outlive the connection.
xcb_screen_t* screenOf(xcb_connection_t* connection, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < number; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

// Sets connection and screen together or neither. Off X11 it opens nothing, even if DISPLAY names
// a server.
OwnConnection::OwnConnection() {
    if (!applicationConnection())
        return;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // A failed connection has no setup to read, so the screen is looked up only on a working one.
    const xcb_screen_t* screen = xcb_connection_has_error(c) ? nullptr : screenOf(c, screenNumber);
    if (!screen) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    screen_ = screen;
}

OwnConnection::~OwnConnection() {
    if (connection_)
        xcb_disconnect(connection_);
}

// The server creates the atom if the name is new, so XCB_ATOM_NONE comes back only when the
// request fails.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, false, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Asked of the server afresh, because the size in the screen's setup data dates from connecting
// and misses later changes of resolution.
QSize rootSize(xcb_connection_t* connection, const xcb_screen_t* screen) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, screen->root), nullptr));
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

// Looks for either of two signs: an extension of that name, or a RandR output whose name begins
// with it, such as "XWAYLAND0".
bool serverIsXWayland(xcb_connection_t* connection, const xcb_screen_t* screen) {
    constexpr std::string_view name = "XWAYLAND";
    Reply<xcb_query_extension_reply_t> extension(xcb_query_extension_reply(
        connection, xcb_query_extension(connection, name.size(), name.data()), nullptr));
    if (extension && extension->present)
        return true;
    // The "current" request returns what the server already knows, without the slow probing of
    // outputs that the plain one may cause.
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
        if (!info)
            continue;
        // The name in the reply has no terminating zero, so its length must go with it.
        const std::string_view output(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
            std::size_t(xcb_randr_get_output_info_name_length(info.get())));
        if (output.starts_with(name))
            return true;
    }
    return false;
}

// Joins two tables of the setup data: the pixmap formats give the bits a pixel takes in memory,
// the root's visual gives the colour masks. Empty when the visual is missing, is not TrueColor or
// has a layout canConvert() refuses.
std::optional<PixelFormat> rootPixelFormat(xcb_connection_t* connection,
                                           const xcb_screen_t* screen) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    PixelFormat format;
    format.bitsPerPixel = 0;
    // Depth and storage differ: a pixel of depth 24 commonly takes 32 bits.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == screen->root_depth)
            format.bitsPerPixel = it.data->bits_per_pixel;
    format.bigEndian = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t& visual = *visuals.data;
            if (visual.visual_id != screen->root_visual)
                continue;
            if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR)
                return std::nullopt;
            format.redMask = visual.red_mask;
            format.greenMask = visual.green_mask;
            format.blueMask = visual.blue_mask;
            if (!canConvert(format))
                return std::nullopt;
            return format;
        }
    }
    return std::nullopt;
}

// A root without a usable format gives an empty optional, which equals no format, so the answer is
// then false.
bool rootIsRgb32(xcb_connection_t* connection, const xcb_screen_t* screen) {
    PixelFormat rgb32;
    rgb32.bigEndian = std::endian::native == std::endian::big;
    return rootPixelFormat(connection, screen) == rgb32;
}

void putImage(xcb_connection_t* connection, xcb_drawable_t drawable, xcb_gcontext_t gc,
              std::uint8_t depth, const QImage& picture, const QRect& area, QPoint at) {
    const QRect source = area & picture.rect();
    if (source.isEmpty())
        return;
    // What was clipped off the left or top shifts the target as well: an area starting at x -10
    // drawn at x 50 begins at 60.
    const QPoint to = at + (source.topLeft() - area.topLeft());
    const std::size_t pixelBytes = std::size_t(picture.depth()) / 8;
    // The server reads each row padded to its scanline unit for the depth.
    std::size_t padBytes = 4;
    for (auto it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection)); it.rem;
         xcb_format_next(&it))
        if (it.data->depth == depth)
            padBytes = std::max<std::size_t>(1, it.data->scanline_pad / 8);
    const std::size_t pixelsBytes = std::size_t(source.width()) * pixelBytes;
    // Rounds up to a whole number of pads: 3 pixels of 2 bytes make 6, which with a pad of 4
    // become 8.
    const std::size_t rowBytes = (pixelsBytes + padBytes - 1) / padBytes * padBytes;
    // xcb counts the request length in units of 4 bytes.
    const std::size_t limit = std::size_t(xcb_get_maximum_request_length(connection)) * 4;
    // Leaves 64 bytes for the request's header, and the inner min keeps the unsigned subtraction
    // from wrapping. With a limit of 262140 bytes and rows of 7680, 34 rows fit.
    const int rowsPerRequest = int(std::clamp<std::size_t>(
        (limit - std::min<std::size_t>(limit, 64)) / rowBytes, 1, std::size_t(source.height())));
    // Rows laid out as the server reads them go as they are; others are copied a band at a time.
    const bool asTheyAre = source.x() == 0 && std::size_t(picture.bytesPerLine()) == rowBytes;
    std::vector<uchar> band(asTheyAre ? 0 : rowBytes * std::size_t(rowsPerRequest));
    for (int y = 0; y < source.height(); y += rowsPerRequest) {
        // The last band may be shorter: 1080 rows in bands of 34 end with one of 26.
        const int count = std::min(rowsPerRequest, source.height() - y);
        const uchar* data = picture.constScanLine(source.y() + y);
        if (!asTheyAre) {
            for (int r = 0; r < count; ++r)
                std::memcpy(band.data() + std::size_t(r) * rowBytes,
                            picture.constScanLine(source.y() + y + r) + source.x() * pixelBytes,
                            pixelsBytes);
            data = band.data();
        }
        // xcb has copied or written the data by the time it returns, so the band can be filled
        // again. Nothing is flushed here: the caller must do so for the last rows to reach the
        // server.
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc,
                      std::uint16_t(source.width()), std::uint16_t(count), std::int16_t(to.x()),
                      std::int16_t(to.y() + y), 0, depth, std::uint32_t(rowBytes * count), data);
    }
}

} // namespace morvane::x11
