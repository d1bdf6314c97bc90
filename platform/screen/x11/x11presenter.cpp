/*
 * Paints Format_RGB32 images onto windows, or installs them as window backgrounds, with XCB
 * requests. The constructor asks once what the display and server can do; the later calls test
 * those answers first and send nothing when the pixel layout does not fit. Drawing looks for the
 * picture's bytes inside a shared segment and hands the picture to x11::putImage when they are not
 * there, while a background has no such second way and reports false. No call checks for the
 * server's errors, so a refused request does not reach the caller.
 */
#include "platform/screen/x11/x11presenter.h"

#include "platform/screen/x11/shmsegment.h"
#include "platform/x11/connection.h"
#include "platform/x11/putimage.h"
#include "platform/x11/rootformat.h"

namespace morvane {

struct X11Presenter::State {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    bool rgb32 = false;
    bool sharedPixmaps = false;       // the server makes pixmaps over shared memory
    xcb_window_t gcWindow = XCB_NONE; // the window `gc` was made for
    xcb_gcontext_t gc = XCB_NONE;

    // The connection is borrowed and must still be open here if a context was made.
    ~State() {
        if (gc != XCB_NONE)
            xcb_free_gc(connection, gc);
    }

    // A graphics context for drawing onto `window`; made again when the window changes, since a
    // context only serves drawables of the depth it was made with.
    xcb_gcontext_t contextFor(xcb_window_t window) {
        // Repeated calls for one window share a context; alternating between two windows makes a
        // new one at each switch.
        if (window != gcWindow) {
            if (gc != XCB_NONE)
                xcb_free_gc(connection, gc);
            gc = xcb_generate_id(connection);
            const std::uint32_t noExposures = 0;
            xcb_create_gc(connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
            gcWindow = window;
        }
        return gc;
    }
};

X11Presenter::X11Presenter(xcb_connection_t* connection, int screenNumber)
    : state_(std::make_unique<State>()) {
    state_->connection = connection;
    state_->screen = connection ? x11::screenOf(connection, screenNumber) : nullptr;
    state_->rgb32 = state_->screen && x11::rootIsRgb32(connection, state_->screen);
    if (state_->rgb32) {
        // This waits for the server's answer. A null reply, as when the extension is absent,
        // leaves sharedPixmaps false.
        x11::Reply<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
        state_->sharedPixmaps = version && version->shared_pixmaps &&
                                version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
    }
}

X11Presenter::~X11Presenter() = default;

bool X11Presenter::usable() const {
    return state_->rgb32;
}

void X11Presenter::present(const QImage& picture, const FrameMemory* memory, const QRect& area,
                           WId window, QPoint at) {
    const QRect source = area & picture.rect();
    if (!usable() || source.isEmpty() || picture.format() != QImage::Format_RGB32)
        return;
    xcb_connection_t* connection = state_->connection;
    const auto target = xcb_window_t(window);
    const xcb_gcontext_t gc = state_->contextFor(target);
    // Clipping may cut the left or top edge, and the target shifts by as much: an area starting at
    // x = -20 gives a source starting at 0, drawn 20 pixels right of `at`.
    const QPoint to = at + (source.topLeft() - area.topLeft());
    const std::uint8_t depth = state_->screen->root_depth;
    const auto* segment = dynamic_cast<const ShmSegment*>(memory);
    const std::ptrdiff_t offset =
        segment ? segment->offsetOf(picture.constBits(),
                                    std::size_t(picture.bytesPerLine()) * picture.height())
                : -1;
    // The request takes the row length in pixels, so the stride must divide evenly: 7680 bytes
    // become 1920.
    if (offset >= 0 && picture.bytesPerLine() % 4 == 0) {
        xcb_shm_put_image(connection, target, gc, picture.bytesPerLine() / 4, picture.height(),
                          source.x(), source.y(), source.width(), source.height(), to.x(), to.y(),
                          depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment->id(), offset);
    } else {
        x11::putImage(connection, target, gc, depth, picture, source, to);
    }
    xcb_flush(connection);
}

bool X11Presenter::setBackground(WId window, const QImage& picture, const FrameMemory* memory) {
    const auto* segment = dynamic_cast<const ShmSegment*>(memory);
    // A pixmap request carries no stride, so rows must be packed: 1920 pixels need exactly 7680
    // bytes.
    if (!usable() || !state_->sharedPixmaps || !segment || picture.isNull() ||
        picture.format() != QImage::Format_RGB32 || picture.bytesPerLine() != picture.width() * 4)
        return false;
    const std::ptrdiff_t offset = segment->offsetOf(
        picture.constBits(), std::size_t(picture.bytesPerLine()) * picture.height());
    if (offset < 0)
        return false;
    xcb_connection_t* c = state_->connection;
    const auto target = xcb_window_t(window);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // The window must have the root's depth, since X refuses a background pixmap of another depth.
    xcb_shm_create_pixmap(c, pixmap, target, picture.width(), picture.height(),
                          state_->screen->root_depth, segment->id(), std::uint32_t(offset));
    xcb_change_window_attributes(c, target, XCB_CW_BACK_PIXMAP, &pixmap);
    // The window holds on to its background; the program needs no name for it.
    xcb_free_pixmap(c, pixmap);
    // Changing the background repaints nothing by itself; it shows once the server next clears or
    // exposes part of the window.
    xcb_flush(c);
    return true;
}

void X11Presenter::clearBackground(WId window) {
    if (!usable())
        return;
    // With no background the server leaves exposed areas unpainted, and the window lets go of its
    // former pixmap.
    const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(state_->connection, xcb_window_t(window), XCB_CW_BACK_PIXMAP,
                                 &none);
    xcb_flush(state_->connection);
}

} // namespace morvane
