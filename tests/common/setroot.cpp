// Puts a picture on the root window of $DISPLAY as the desktop's background, where compositors
// and window managers that draw the desktop themselves find it too (_XROOTPMAP_ID), and keeps it
// there after exiting. The desktop tests show their test picture with it, the benchmarks their
// busy desktop. Usage: setroot FILE
#include "platform/x11/connection.h"
#include "platform/x11/putimage.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <memory>

using namespace morvane;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(nullptr, &screenNumber), xcb_disconnect);
    xcb_connection_t* c = connection.get();
    const xcb_screen_t* screen =
        xcb_connection_has_error(c) ? nullptr : x11::screenOf(c, screenNumber);
    if (!screen) {
        std::fprintf(stderr, "setroot: cannot open the display\n");
        return 1;
    }

    // Reading a PNG needs no window, but Qt's image plugins want an application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull() || (screen->root_depth != 24 && screen->root_depth != 16)) {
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
    x11::putImage(c, pixmap, gc, screen->root_depth, picture, picture.rect(), QPoint(0, 0));
    xcb_free_gc(c, gc);
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, x11::atom(c, name),
                            XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    // The pixmap must outlive this client.
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    // A round trip: every request has been handled before the connection closes.
    const x11::Reply<xcb_get_input_focus_reply_t> done(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return done ? 0 : 1;
}
