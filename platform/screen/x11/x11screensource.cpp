#include "platform/screen/x11/x11screensource.h"

#include "platform/screen/x11/shmsegment.h"
#include "platform/x11/connection.h"
#include "platform/x11/rootformat.h"

#include "core/errors.h"

#include <optional>
#include <string>
#include <utility>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace morvane {

namespace {

// A GetImage reply whose pixels a frame uses where they arrived.
struct ReplyMemory : FrameMemory {
    explicit ReplyMemory(x11::Reply<xcb_get_image_reply_t> r) : reply(std::move(r)) {}
    x11::Reply<xcb_get_image_reply_t> reply;
};

[[noreturn]] void refused(const xcb_generic_error_t* error) {
    if (!error)
        throw ScreenError("Cannot read the screen: the connection to the X server is lost");
    throw ScreenError("Cannot read the screen: the X server answered the request for its pixels "
                      "with error " +
                      std::to_string(error->error_code));
}

// The root window's size, asked beside each request for its pixels so that it costs no round
// trip of its own. The setup's figures are those of the moment the connection opened: a monitor
// plugged in since has grown the screen, one unplugged has shrunk it, and a request for pixels
// beyond the root fails.
class RootSize {
public:
    RootSize(xcb_connection_t* connection, const xcb_screen_t* screen)
        : connection_(connection), root_(screen->root),
          known_(screen->width_in_pixels, screen->height_in_pixels) {}

    // What the last answer said.
    QRect known() const { return QRect(QPoint(0, 0), known_); }
    xcb_get_geometry_cookie_t ask() const { return xcb_get_geometry(connection_, root_); }
    // Takes the answer; false when the size has changed since the last one.
    bool unchanged(xcb_get_geometry_cookie_t cookie) {
        const x11::Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection_, cookie, nullptr));
        if (!geometry)
            return true;
        const QSize now(geometry->width, geometry->height);
        return std::exchange(known_, now) == now;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
    QSize known_;
};

// Reads `area`, cut to the root window as it is now, with `read`: read(block) sends the request
// for the block's pixels and returns a function that waits for them. A block asked for at a size
// the root no longer has is asked for again at the new one.
template <class Read> Frame grabRoot(RootSize& root, const QRect& area, Read read) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QRect block = area & root.known();
        const xcb_get_geometry_cookie_t size = root.ask();
        auto pixels = read(block);
        if (root.unchanged(size) || (area & root.known()) == block)
            return block.isEmpty() ? Frame() : pixels();
        pixels.discard();
    }
    throw ScreenError("Cannot read the screen: its size kept changing while it was read");
}

// The answer to one request for pixels: taken, or let go unread.
template <class Take> class Pending {
public:
    Pending(xcb_connection_t* connection, unsigned sequence, Take take)
        : connection_(connection), sequence_(sequence), take_(std::move(take)) {}
    Frame operator()() { return take_(); }
    void discard() {
        if (sequence_)
            xcb_discard_reply(connection_, sequence_);
    }

private:
    xcb_connection_t* connection_;
    unsigned sequence_; // 0: nothing was asked
    Take take_;
};

} // namespace

// --- GetImage ----------------------------------------------------------------------------------

struct X11GetImageSource::State {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    std::optional<PixelFormat> format;
    std::optional<RootSize> root;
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
    state_->root.emplace(connection, state_->screen);
}

X11GetImageSource::~X11GetImageSource() = default;

bool X11GetImageSource::usable() const {
    return state_->screen && state_->format;
}

Frame X11GetImageSource::grab(const QRect& area) {
    if (!usable())
        throw ScreenError("Cannot read the screen: its pixels are not colours the program reads");
    xcb_connection_t* c = state_->connection;
    return grabRoot(*state_->root, area, [&](const QRect& block) {
        const xcb_get_image_cookie_t cookie =
            block.isEmpty()
                ? xcb_get_image_cookie_t{0}
                : xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, state_->screen->root, block.x(),
                                block.y(), block.width(), block.height(), ~0u);
        return Pending(c, cookie.sequence, [this, c, cookie, block] {
            xcb_generic_error_t* error = nullptr;
            x11::Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c, cookie, &error));
            const x11::Reply<xcb_generic_error_t> ownedError(error);
            if (!reply)
                refused(error);
            // ZPixmap rows are padded to the server's scanline unit; 32-bit pixels never need
            // padding.
            const int length = xcb_get_image_data_length(reply.get());
            const std::ptrdiff_t bytesPerLine = length / block.height();
            const int bytesPerPixel = state_->format->bitsPerPixel / 8;
            if (bytesPerLine < std::ptrdiff_t(block.width()) * bytesPerPixel)
                throw ScreenError("Cannot read the screen: the X server sent " +
                                  std::to_string(length) + " bytes for " +
                                  std::to_string(block.width()) + " x " +
                                  std::to_string(block.height()) + " pixels");
            uchar* bits = xcb_get_image_data(reply.get());
            if (!state_->rgb32)
                return Frame(toRgb32(bits, block.size(), bytesPerLine, *state_->format),
                             block.topLeft());
            return Frame(bits, block.size(), bytesPerLine, block.topLeft(),
                         std::make_shared<ReplyMemory>(std::move(reply)));
        });
    });
}

// --- MIT-SHM -----------------------------------------------------------------------------------

struct X11ShmSource::State {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    std::optional<RootSize> root;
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

    // Null when no segment can be had for the block: the server is then read without one.
    std::optional<Frame> grabShared(const QRect& area) {
        std::optional<Frame> frame;
        bool noSegment = false;
        frame = grabRoot(*root, area, [&](const QRect& block) {
            const std::size_t bytes = std::size_t(block.width()) * block.height() * 4;
            std::shared_ptr<ShmSegment> target = block.isEmpty() ? nullptr : freeSegment(bytes);
            noSegment = !block.isEmpty() && !target;
            const xcb_shm_get_image_cookie_t cookie =
                !target ? xcb_shm_get_image_cookie_t{0}
                        : xcb_shm_get_image(connection, screen->root, block.x(), block.y(),
                                            block.width(), block.height(), ~0u,
                                            XCB_IMAGE_FORMAT_Z_PIXMAP, target->id(), 0);
            return Pending(connection, cookie.sequence, [this, cookie, target, block, bytes] {
                if (!target)
                    return Frame();
                xcb_generic_error_t* error = nullptr;
                const x11::Reply<xcb_shm_get_image_reply_t> reply(
                    xcb_shm_get_image_reply(connection, cookie, &error));
                const x11::Reply<xcb_generic_error_t> ownedError(error);
                if (!reply)
                    refused(error);
                if (reply->size < bytes)
                    throw ScreenError("Cannot read the screen: the X server wrote " +
                                      std::to_string(reply->size) + " bytes of " +
                                      std::to_string(bytes));
                return Frame(target->data(), block.size(), qsizetype(block.width()) * 4,
                             block.topLeft(), target);
            });
        });
        if (noSegment) {
            shm = false;
            return std::nullopt;
        }
        return frame;
    }
};

X11ShmSource::X11ShmSource(xcb_connection_t* connection, int screenNumber)
    : state_(std::make_unique<State>()) {
    state_->connection = connection;
    state_->screen = connection ? x11::screenOf(connection, screenNumber) : nullptr;
    state_->fallback = std::make_unique<X11GetImageSource>(connection, screenNumber);
    if (!state_->screen)
        return;
    state_->root.emplace(connection, state_->screen);
    state_->rgb32 = x11::rootIsRgb32(connection, state_->screen);
    x11::Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    state_->shm = version != nullptr;
}

X11ShmSource::~X11ShmSource() = default;

bool X11ShmSource::usable() const {
    return state_->screen && state_->rgb32 && state_->shm;
}

void X11ShmSource::prepare(const QRect& area) {
    if (!usable())
        return;
    // One grab now, so that the server too has touched the segment's pages before the user's
    // first capture; the frame is dropped at once and its segment kept.
    try {
        state_->grabShared(area);
    } catch (const ScreenError&) {
        // The capture will say it.
    }
}

Frame X11ShmSource::grab(const QRect& area) {
    if (usable()) {
        if (std::optional<Frame> frame = state_->grabShared(area))
            return std::move(*frame);
    }
    return state_->fallback->grab(area);
}

} // namespace morvane
