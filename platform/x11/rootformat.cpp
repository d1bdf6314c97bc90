/*
 * Reads the root window's pixel layout from the connection's setup, with no request to the server.
 * Bits per pixel come from the format list by depth, the masks from the root's visual, and the
 * RGB32 test compares the result with one fixed layout.
 */
#include "platform/x11/rootformat.h"

#include <bit>

namespace morvane::x11 {

std::optional<PixelFormat> rootPixelFormat(xcb_connection_t* connection,
                                           const xcb_screen_t* screen) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    PixelFormat format;
    // Cleared so that a depth missing from the list doesn't keep the default.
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
