/*
 * Captures the top-left block of the root window as an RGB32 picture and draws such pictures back
 * onto a window. A grab goes through a shared-memory segment where it can, through a plain
 * GetImage otherwise, and through Qt when the root's pixels are not RGB32. The segment is kept
 * between captures, and a picture still lying in it is presented by the server without its pixels
 * crossing the connection. The connection is borrowed: it must stay open until the grabber is
 * destroyed, which still sends requests on it.
 */
#include "platform/x11screengrabber.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace morvane {

namespace {

template <class T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// A shared-memory segment attached to this process and to the X server. It is marked for removal
// as soon as the server has attached it, so it never outlives the program, and its mode keeps
// other users from reading the screen through it.
class SharedSegment {
public:
    // On failure the constructor returns early with address_ still null, which is what valid()
    // reports and what makes the destructor do nothing.
    SharedSegment(xcb_connection_t* connection, std::size_t size) : connection_(connection) {
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            return;
        void* address = shmat(id, nullptr, 0);
        const xcb_shm_seg_t segment = xcb_generate_id(connection);
        xcb_generic_error_t* error = nullptr;
        // shmat reports failure as -1, not as null.
        if (address != reinterpret_cast<void*>(-1)) {
            // The checked request waits for the server's answer, so the attach is over before the
            // segment is marked for removal below. It is attached writable, since the server
            // writes captures into it.
            error = xcb_request_check(connection,
                                      xcb_shm_attach_checked(connection, segment, id, false));
        }
        // Runs whether or not the attaches succeeded, so the id is not left behind on a failure.
        shmctl(id, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void*>(-1))
            return;
        if (error) {
            std::free(error);
            shmdt(address);
            return;
        }
        address_ = static_cast<unsigned char*>(address);
        segment_ = segment;
        size_ = size;
        // Touch every page now: fresh pages are expensive on first use, and this is paid once
        // rather than during a capture.
        std::memset(address_, 0, size_);
    }
    ~SharedSegment() {
        if (!address_)
            return;
        xcb_shm_detach(connection_, segment_);
        // Without the flush the detach could stay in xcb's output buffer.
        xcb_flush(connection_);
        shmdt(address_);
    }
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    bool valid() const { return address_ != nullptr; }
    unsigned char* data() const { return address_; }
    std::size_t size() const { return size_; }
    xcb_shm_seg_t id() const { return segment_; }

private:
    xcb_connection_t* connection_;
    unsigned char* address_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
    std::size_t size_ = 0;
};

// True when the root window's pixels are 32-bit words 0x??RRGGBB in the host's byte order, the
// memory layout of QImage::Format_RGB32, so that pixels can be used without conversion.
bool rootIsRgb32(xcb_connection_t* connection, const xcb_screen_t* screen) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (screen->root_depth != 24 && screen->root_depth != 32)
        return false;
    // On a little-endian host the low byte of 1 comes first in memory.
    const bool hostLittle = [] {
        const std::uint16_t one = 1;
        return *reinterpret_cast<const unsigned char*>(&one) == 1;
    }();
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != hostLittle)
        return false;
    bool bpp32 = false;
    // Depth does not settle the storage size: pixels of depth 24 may take 32 bits or be packed
    // into 24, and only the former passes.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == screen->root_depth)
            bpp32 = it.data->bits_per_pixel == 32;
    if (!bpp32)
        return false;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen->root_visual)
                return visuals.data->red_mask == 0xFF0000 && visuals.data->green_mask == 0xFF00 &&
                       visuals.data->blue_mask == 0xFF;
        }
    }
    return false;
}

// Gives null when the display has no screen of that number.
xcb_screen_t* screenOf(xcb_connection_t* connection, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < number; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

} // namespace

// What the grabber keeps between calls. `screen` is null when there is nothing to grab from, and
// the public methods check it before they use the connection.
struct X11ScreenGrabber::State {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    Method method = Method::Auto;
    bool rgb32 = false;
    // Set once the server answers the version query; cleared for good when a segment cannot be
    // made.
    bool shmAvailable = false;
    // Grows when a larger block is asked for and never shrinks. Pictures from grabShared point
    // into it.
    std::unique_ptr<SharedSegment> segment;
    QImage buffer;                    // the GetImage path's reused copy
    xcb_window_t gcWindow = XCB_NONE; // the window `gc` was made for
    xcb_gcontext_t gc = XCB_NONE;

    // The body runs before the members are destroyed, so the context is freed first and the
    // segment detached after it, both on the borrowed connection.
    ~State() {
        if (gc != XCB_NONE)
            xcb_free_gc(connection, gc);
    }

    // A graphics context for drawing onto `window`; made again when the window changes, since a
    // context only serves drawables of the depth it was made with.
    xcb_gcontext_t contextFor(xcb_window_t window) {
        if (window != gcWindow) {
            if (gc != XCB_NONE)
                xcb_free_gc(connection, gc);
            gc = xcb_generate_id(connection);
            // With exposures off, copies made with this context send no GraphicsExpose or NoExpose
            // events to the connection.
            const std::uint32_t noExposures = 0;
            xcb_create_gc(connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
            gcWindow = window;
        }
        return gc;
    }

    // The offset of `picture`'s pixels in the shared segment, or -1 when they lie elsewhere.
    std::ptrdiff_t offsetInSegment(const QImage& picture) const {
        if (!segment)
            return -1;
        const unsigned char* first = picture.constBits();
        const std::size_t bytes = std::size_t(picture.bytesPerLine()) * picture.height();
        // The whole picture must lie within the segment, not just its first byte. A deep copy of a
        // capture has memory of its own and gives -1.
        if (first < segment->data() || first + bytes > segment->data() + segment->size())
            return -1;
        return first - segment->data();
    }

    // Each side is bounded by itself, so 5000x1000 on a 1920x1080 screen becomes 1920x1000.
    // GetImage fails for a rectangle that reaches outside the root window.
    QSize clamp(const QSize& size) const {
        return size.boundedTo(QSize(screen->width_in_pixels, screen->height_in_pixels));
    }

    // The picture returned is a view of the segment, not a copy: the next shared grab overwrites
    // its pixels, and it must not be used once the segment is replaced or the grabber is gone. A
    // caller that needs it longer has to copy it.
    QImage grabShared(const QSize& size) {
        const std::size_t bytes = std::size_t(size.width()) * size.height() * 4;
        if (!segment || segment->size() < bytes) {
            // The old segment goes before the new one is made, so the two don't take up memory at
            // once.
            segment.reset();
            segment = std::make_unique<SharedSegment>(connection, bytes);
            if (!segment->valid()) {
                segment.reset();
                shmAvailable = false;
                return {};
            }
        }
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            connection,
            xcb_shm_get_image(connection, screen->root, 0, 0, size.width(), size.height(), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id(), 0),
            nullptr));
        // The reply arrives after the server has written the pixels. Fewer bytes than asked for
        // would leave old content in the last rows, so that counts as failure.
        if (!reply || reply->size < bytes)
            return {};
        return QImage(segment->data(), size.width(), size.height(), size.width() * 4,
                      QImage::Format_RGB32);
    }

    QImage grabPlain(const QSize& size) {
        Reply<xcb_get_image_reply_t> reply(
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                              0, 0, size.width(), size.height(), ~0u),
                                nullptr));
        // A 1920x1080 block is 8,294,400 bytes. RGB32 rows need no padding, so one copy moves them
        // all.
        const std::size_t bytes = std::size_t(size.width()) * size.height() * 4;
        if (!reply || std::size_t(xcb_get_image_data_length(reply.get())) < bytes)
            return {};
        if (buffer.size() != size)
            buffer = QImage(size, QImage::Format_RGB32);
        // bits() detaches the buffer when a caller still holds the last picture, so that picture
        // keeps its pixels; otherwise the same memory is filled again.
        std::memcpy(buffer.bits(), xcb_get_image_data(reply.get()), bytes);
        return buffer;
    }
};

X11ScreenGrabber::X11ScreenGrabber(xcb_connection_t* connection, int screenNumber, Method method)
    : state_(std::make_unique<State>()) {
    state_->connection = connection;
    state_->screen = connection ? screenOf(connection, screenNumber) : nullptr;
    state_->method = method;
    if (!state_->screen)
        return;
    state_->rgb32 = rootIsRgb32(connection, state_->screen);
    // Under Method::GetImage the server is not asked, and shmAvailable stays false.
    if (method != Method::GetImage) {
        Reply<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
        state_->shmAvailable = version != nullptr;
    }
}

// Defaulted here because unique_ptr needs the complete State to delete it.
X11ScreenGrabber::~X11ScreenGrabber() = default;

// Borrows the toolkit's connection and reads the screen number from DISPLAY, taking 0 when it
// cannot be parsed. Null when the application does not run on X11.
std::unique_ptr<X11ScreenGrabber> X11ScreenGrabber::forApplication() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    int screenNumber = 0;
    int displayNumber = 0;
    char* host = nullptr;
    if (xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber) == 0)
        screenNumber = 0;
    std::free(host);
    return std::make_unique<X11ScreenGrabber>(x11->connection(), screenNumber);
}

// Can turn from true to false after a grab or a prepare that failed to make its segment.
bool X11ScreenGrabber::usesSharedMemory() const {
    return state_->shmAvailable;
}

// Does the costly part of a first shared grab ahead of time. The size is clamped as in grab, so a
// later grab of the same size finds the segment large enough. Calling it again with a size that
// fits does nothing.
void X11ScreenGrabber::prepare(const QSize& size) {
    if (!state_->screen || !state_->rgb32 || !state_->shmAvailable)
        return;
    const QSize block = state_->clamp(size);
    const std::size_t bytes = std::size_t(block.width()) * block.height() * 4;
    if (!state_->segment || state_->segment->size() < bytes) {
        state_->segment.reset();
        state_->segment = std::make_unique<SharedSegment>(state_->connection, bytes);
        if (!state_->segment->valid()) {
            state_->segment.reset();
            state_->shmAvailable = false;
            return;
        }
        // One grab now, so that the server, too, has touched the segment's pages before the
        // user's first capture.
        state_->grabShared(block);
    }
}

QImage X11ScreenGrabber::grab(const QSize& size) {
    if (!state_->screen || size.isEmpty())
        return {};
    const QSize block = state_->clamp(size);
    if (!state_->rgb32) {
        // An unusual visual: let Qt convert the pixels.
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return {};
        return screen->grabWindow(0, 0, 0, block.width(), block.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    if (state_->shmAvailable && state_->method != Method::GetImage) {
        // When the shared grab fails, Method::SharedMemory hands back the null picture, while Auto
        // goes on to GetImage within the same call.
        QImage image = state_->grabShared(block);
        if (!image.isNull() || state_->method == Method::SharedMemory)
            return image;
    }
    return state_->grabPlain(block);
}

// present sends pixels as they are, without conversion, so it needs the same layout as the direct
// grabs.
bool X11ScreenGrabber::canPresent() const {
    return state_->screen && state_->rgb32;
}

// The window must have the root's depth, since both ways of drawing name that depth in their
// requests. Pictures in other formats are ignored.
void X11ScreenGrabber::present(const QImage& picture, const QRect& area, WId window, QPoint at) {
    const QRect source = area & picture.rect();
    if (!canPresent() || source.isEmpty() || picture.format() != QImage::Format_RGB32)
        return;
    xcb_connection_t* connection = state_->connection;
    const xcb_gcontext_t gc = state_->contextFor(xcb_window_t(window));
    // Keeps the clipped part in place: an area from (-10, 0) put at (200, 100) is drawn from (210,
    // 100).
    const QPoint target = at + (source.topLeft() - area.topLeft());
    const std::ptrdiff_t offset = state_->offsetInSegment(picture);
    // The shared request gives the row length in pixels, so it must be a whole number of them. The
    // server takes a connection's requests in order, so a later grab cannot overwrite these pixels
    // before they are drawn.
    if (offset >= 0 && picture.bytesPerLine() % 4 == 0) {
        // The frozen screen is still in the shared segment: the server copies it from there.
        xcb_shm_put_image(connection, xcb_window_t(window), gc, picture.bytesPerLine() / 4,
                          picture.height(), source.x(), source.y(), source.width(), source.height(),
                          target.x(), target.y(), state_->screen->root_depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, state_->segment->id(), offset);
    } else {
        // Anything else goes in requests of whole rows that fit the server's request limit.
        const std::size_t rowBytes = std::size_t(source.width()) * 4;
        // Counted in units of 4 bytes. For 65535 units the limit is 262140 bytes; less 64 for the
        // header, that holds 34 rows of 1920 pixels, so 1080 rows take 32 requests.
        const std::size_t limit = std::size_t(xcb_get_maximum_request_length(connection)) * 4;
        const int rowsPerRequest = int(std::max<std::size_t>(1, (limit - 64) / rowBytes));
        // Holds one band and is reused for each, since xcb_put_image is done with the data when it
        // returns.
        QImage rows(source.width(), std::min(rowsPerRequest, source.height()),
                    QImage::Format_RGB32);
        for (int y = 0; y < source.height(); y += rowsPerRequest) {
            const int count = std::min(rowsPerRequest, source.height() - y);
            for (int r = 0; r < count; ++r)
                std::memcpy(rows.scanLine(r),
                            picture.constScanLine(source.y() + y + r) + source.x() * 4, rowBytes);
            xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window), gc,
                          source.width(), count, target.x(), target.y() + y, 0,
                          state_->screen->root_depth, std::uint32_t(rowBytes * count),
                          rows.constBits());
        }
    }
    // The requests above are only queued; this sends them, so that the picture appears without
    // waiting for other traffic.
    xcb_flush(connection);
}

} // namespace morvane
