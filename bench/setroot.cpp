// Puts the screen-like picture on the root window of $DISPLAY and keeps it there after exiting,
// so that grabs and encodings see a busy desktop rather than Xvfb's black. With --png FILE WxH it
// writes that picture as a PNG instead, for the output of a Wayland session.
#include "pictures.h"
#include "rawgrab.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

int writePng(int argc, char** argv) {
    int width = 0;
    int height = 0;
    if (argc != 4 || std::sscanf(argv[3], "%dx%d", &width, &height) != 2 || width <= 0 ||
        height <= 0) {
        std::fprintf(stderr, "usage: %s --png FILE WxH\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!bench::screenLike(QSize(width, height)).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--png") == 0)
        return writePng(argc, argv);
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const xcb_screen_t* screen = bench::screenOf(connection, screenNumber);
    if (!screen) {
        std::fprintf(stderr, "the display has no screen %d\n", screenNumber);
        return 1;
    }
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;

    // The text of the picture needs fonts, which need a GUI application; none is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QImage picture = bench::screenLike(QSize(width, height));

    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, screen->root_depth, pixmap, screen->root, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);
    // In bands that fit one request of the core protocol.
    const int rows = std::max(1, int((xcb_get_maximum_request_length(connection) * 4 - 64) /
                                     std::uint32_t(picture.bytesPerLine())));
    for (int y = 0; y < height; y += rows) {
        const int band = std::min(rows, height - y);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, band, 0, y, 0,
                      screen->root_depth, std::uint32_t(picture.bytesPerLine() * band),
                      picture.constScanLine(y));
    }
    xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
    // The pixmap must outlive this client.
    xcb_set_close_down_mode(connection, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return 0;
}
