// Puts a picture on the root window of $DISPLAY as the desktop's background, where compositors
// and window managers that draw the desktop themselves find it too (_XROOTPMAP_ID), and keeps it
// there after exiting. Usage: setroot FILE
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // The false lets the server create an atom that does not exist yet, so the property can be set
    // on a desktop where no other program has used that name. The reply is a round trip to the
    // server and belongs to the caller, hence the free(). Without a reply the result is
    // XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, false, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "setroot: cannot open the display\n");
        return 1;
    }
    // The connection carries one setup for the whole display, and xcb_connect stored in
    // screenNumber which of its screens $DISPLAY asks for; the iterator has to be stepped there.
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_screen_t* screen = it.data;

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull() || screen->root_depth < 16) {
        std::fprintf(stderr, "setroot: cannot show %s at depth %d\n", argv[1], screen->root_depth);
        return 1;
    }
    // The server's own layout: 32-bit RGB words, or 16-bit 5-6-5 at depth 16.
    picture = picture.convertToFormat(screen->root_depth == 16 ? QImage::Format_RGB16
                                                               : QImage::Format_RGB32);

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, picture.width(),
                      picture.height());
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // The server's limit counts units of four bytes, and 64 bytes are kept back for the request's
    // header. With a limit of 65535 units and rows of 7680 bytes (1920 pixels of 4 bytes) that
    // gives 262076 / 7680 = 34 rows a request. At least one row is taken, or the loop would not
    // advance.
    const int rows = std::max(1, int((xcb_get_maximum_request_length(c) * 4 - 64) /
                                     std::uint32_t(picture.bytesPerLine())));
    for (int y = 0; y < picture.height(); y += rows) {
        const int band = std::min(rows, picture.height() - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, picture.width(), band, 0, y, 0,
                      screen->root_depth, std::uint32_t(picture.bytesPerLine() * band),
                      picture.constScanLine(y));
    }
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    // A new background is not painted by itself. Width and height 0 clear the window up to its
    // edges.
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom(c, name), XCB_ATOM_PIXMAP,
                            32, 1, &pixmap);
    // The pixmap must outlive this client.
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    // Waiting for a reply proves that the requests sent before it were handled.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return 0;
}
