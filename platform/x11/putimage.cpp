/*
 * Sends a rectangle of a picture to a drawable through the X connection itself, without shared
 * memory. The rectangle is clipped, the row length the server expects is worked out from its
 * setup, and the rows go out in bands sized to the request limit. Rows already in that layout are
 * sent straight from the picture.
 */
#include "platform/x11/putimage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace morvane::x11 {

void putImage(xcb_connection_t* connection, xcb_drawable_t drawable, xcb_gcontext_t gc,
              std::uint8_t depth, const QImage& picture, const QRect& area, QPoint at) {
    const QRect source = area & picture.rect();
    if (source.isEmpty())
        return;
    // Clipping at the left or top moves the target by as much: an area starting at x = -10 put at
    // x = 200 lands at 210.
    const QPoint to = at + (source.topLeft() - area.topLeft());
    const std::size_t pixelBytes = std::size_t(picture.depth()) / 8;
    // The server reads each row padded to its scanline unit for the depth.
    std::size_t padBytes = 4;
    for (auto it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection)); it.rem;
         xcb_format_next(&it))
        if (it.data->depth == depth)
            padBytes = std::max<std::size_t>(1, it.data->scanline_pad / 8);
    const std::size_t pixelsBytes = std::size_t(source.width()) * pixelBytes;
    // Rounds up to the pad: 5 pixels of 16 bits are 10 bytes, sent as 12 when the pad is 4.
    const std::size_t rowBytes = (pixelsBytes + padBytes - 1) / padBytes * padBytes;
    // The limit is counted in units of 4 bytes.
    const std::size_t limit = std::size_t(xcb_get_maximum_request_length(connection)) * 4;
    // 64 bytes are kept back for the request's header, and the inner min keeps the unsigned
    // subtraction from wrapping. At least one row goes in each request, or the loop below would
    // not advance.
    const int rowsPerRequest = int(std::clamp<std::size_t>(
        (limit - std::min<std::size_t>(limit, 64)) / rowBytes, 1, std::size_t(source.height())));
    // Rows laid out as the server reads them go as they are; others are copied a band at a time.
    const bool asTheyAre = source.x() == 0 && std::size_t(picture.bytesPerLine()) == rowBytes;
    std::vector<uchar> band(asTheyAre ? 0 : rowBytes * std::size_t(rowsPerRequest));
    for (int y = 0; y < source.height(); y += rowsPerRequest) {
        const int count = std::min(rowsPerRequest, source.height() - y);
        const uchar* data = picture.constScanLine(source.y() + y);
        if (!asTheyAre) {
            for (int r = 0; r < count; ++r)
                std::memcpy(band.data() + std::size_t(r) * rowBytes,
                            picture.constScanLine(source.y() + y + r) + source.x() * pixelBytes,
                            pixelsBytes);
            data = band.data();
        }
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc,
                      std::uint16_t(source.width()), std::uint16_t(count), std::int16_t(to.x()),
                      std::int16_t(to.y() + y), 0, depth, std::uint32_t(rowBytes * count), data);
    }
}

} // namespace morvane::x11
