#include "platform/x11.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <bit>
#include <cstring>
#include <string_view>
#include <xcb/randr.h>

namespace morvane::x11 {

xcb_connection_t* applicationConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

int applicationScreenNumber() {
    int screenNumber = 0;
    int displayNumber = 0;
    char* host = nullptr;
    if (xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber) == 0)
        screenNumber = 0;
    std::free(host);
    return screenNumber;
}

xcb_screen_t* screenOf(xcb_connection_t* connection, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < number; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, false, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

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
        const std::string_view output(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
            std::size_t(xcb_randr_get_output_info_name_length(info.get())));
        if (output.starts_with(name))
            return true;
    }
    return false;
}

std::optional<PixelFormat> rootPixelFormat(xcb_connection_t* connection,
                                           const xcb_screen_t* screen) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    PixelFormat format;
    format.bitsPerPixel = 0;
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

bool rootIsRgb32(xcb_connection_t* connection, const xcb_screen_t* screen) {
    PixelFormat rgb32;
    rgb32.bigEndian = std::endian::native == std::endian::big;
    return rootPixelFormat(connection, screen) == rgb32;
}

} // namespace morvane::x11
