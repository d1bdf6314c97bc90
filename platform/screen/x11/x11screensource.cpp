#include "platform/screen/x11/x11screensource.h"

#include "platform/screen/x11/shmsegment.h"
#include "platform/x11/connection.h"
#include "platform/x11/rootformat.h"

#include <optional>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace morvane {

namespace {

// A GetImage reply whose pixels a frame uses where they arrived.
struct ReplyMemory : FrameMemory {
    explicit ReplyMemory(x11::Reply<xcb_get_image_reply_t> r) : reply(std::move(r)) {}
    x11::Reply<xcb_get_image_reply_t> reply;
};

QRect rootRect(const xcb_screen_t* screen) {
    return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
}

} // namespace

// --- GetImage ----------------------------------------------------------------------------------

struct X11GetImageSource::State {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    std::optional<PixelFormat> format;
    bool rgb32 = false;
};

X11GetImageSource::X11GetImageSource(xcb_connection_t* connection, int screenNumber)
    : state_(std::make_unique<State>()) {
    state_->connection = connection;
    state_->screen = connection ? x11::screenOf(connection, screenNumber) : nullptr;
    if (!state_->screen)
        return;
    state_->format = x11::rootPixelFormat(connection, state_->screen);
    state_->rgb32 = x11::rootIsRgb32(connection, state_->screen);
}

X11GetImageSource::~X11GetImageSource() = default;

bool X11GetImageSource::usable() const {
    return state_->screen && state_->format;
}

Frame X11GetImageSource::grab(const QRect& area) {
    if (!usable())
        return {};
    const QRect block = area & rootRect(state_->screen);
    if (block.isEmpty())
        return {};
    xcb_connection_t* c = state_->connection;
    x11::Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, state_->screen->root,
                                          block.x(), block.y(), block.width(), block.height(), ~0u),
                            nullptr));
    if (!reply)
        return {};
    // ZPixmap rows are padded to the server's scanline unit; 32-bit pixels never need padding.
    const int length = xcb_get_image_data_length(reply.get());
    const std::ptrdiff_t bytesPerLine = length / block.height();
    const int bytesPerPixel = state_->format->bitsPerPixel / 8;
    if (bytesPerLine < std::ptrdiff_t(block.width()) * bytesPerPixel)
        return {};
    uchar* bits = xcb_get_image_data(reply.get());
    if (!state_->rgb32)
        return Frame(toRgb32(bits, block.size(), bytesPerLine, *state_->format), block.topLeft());
    return Frame(bits, block.size(), bytesPerLine, block.topLeft(),
                 std::make_shared<ReplyMemory>(std::move(reply)));
}

// --- MIT-SHM -----------------------------------------------------------------------------------

struct X11ShmSource::State {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    bool rgb32 = false;
    bool shm = false;
    std::shared_ptr<ShmSegment> segment;
    std::unique_ptr<X11GetImageSource> fallback;

    // A segment of at least `bytes` that no live frame uses: the kept one when it is free and
    // large enough, else a new one. Null when none can be made.
    std::shared_ptr<ShmSegment> freeSegment(std::size_t bytes) {
        if (segment && segment.use_count() == 1 && segment->size() >= bytes)
            return segment;
        auto fresh = std::make_shared<ShmSegment>(connection, bytes);
        if (!fresh->valid())
            return nullptr;
        segment = fresh;
        return segment;
    }

    Frame grabShared(const QRect& block) {
        const std::size_t bytes = std::size_t(block.width()) * block.height() * 4;
        std::shared_ptr<ShmSegment> target = freeSegment(bytes);
        if (!target) {
            shm = false;
            return {};
        }
        x11::Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            connection,
            xcb_shm_get_image(connection, screen->root, block.x(), block.y(), block.width(),
                              block.height(), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, target->id(), 0),
            nullptr));
        if (!reply || reply->size < bytes)
            return {};
        return Frame(target->data(), block.size(), qsizetype(block.width()) * 4, block.topLeft(),
                     target);
    }
};

X11ShmSource::X11ShmSource(xcb_connection_t* connection, int screenNumber)
    : state_(std::make_unique<State>()) {
    state_->connection = connection;
    state_->screen = connection ? x11::screenOf(connection, screenNumber) : nullptr;
    state_->fallback = std::make_unique<X11GetImageSource>(connection, screenNumber);
    if (!state_->screen)
        return;
    state_->rgb32 = x11::rootIsRgb32(connection, state_->screen);
    x11::Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    state_->shm = version != nullptr;
}

X11ShmSource::~X11ShmSource() = default;

bool X11ShmSource::usable() const {
    return state_->screen && state_->rgb32 && state_->shm;
}

bool X11ShmSource::usesSharedMemory() const {
    return usable();
}

void X11ShmSource::prepare(const QRect& area) {
    if (!usable())
        return;
    const QRect block = area & rootRect(state_->screen);
    if (block.isEmpty())
        return;
    // One grab now, so that the server too has touched the segment's pages before the user's
    // first capture; the frame is dropped at once and its segment kept.
    state_->grabShared(block);
}

Frame X11ShmSource::grab(const QRect& area) {
    if (usable()) {
        const QRect block = area & rootRect(state_->screen);
        if (block.isEmpty())
            return {};
        Frame frame = state_->grabShared(block);
        if (!frame.isNull() || state_->shm)
            return frame;
    }
    return state_->fallback->grab(area);
}

} // namespace morvane
