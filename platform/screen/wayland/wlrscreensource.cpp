/*
 * Copies outputs from a wlroots compositor into shared memory and makes one picture of the desktop
 * from them. open() connects, binds the globals it needs and learns where each output lies; grab()
 * refreshes that list, checks it against the X desktop, asks for a copy of each output the area
 * touches and waits for the answers. Listeners fill in OutputState and OutputCapture objects
 * through bare pointers while dispatchUntil() runs, so those objects must keep their addresses. A
 * lone, untransformed output is returned as a frame over the shared memory; otherwise the copies
 * are put together by desktopPicture().
 */
#include "platform/screen/wayland/wlrscreensource.h"

#include "core/errors.h"
#include "core/outputpicture.h"
#include "core/screenfit.h"
#include "platform/screen/wayland/shmbuffer.h"
#include "platform/screen/wayland/waylandclient.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace morvane {

namespace wayland {

// Frees the objects of the protocols beyond Wayland's core.
struct ProtocolDeleter {
    void operator()(zwlr_screencopy_manager_v1* manager) const {
        zwlr_screencopy_manager_v1_destroy(manager);
    }
    void operator()(zwlr_screencopy_frame_v1* frame) const {
        zwlr_screencopy_frame_v1_destroy(frame);
    }
    void operator()(zxdg_output_manager_v1* manager) const {
        zxdg_output_manager_v1_destroy(manager);
    }
    void operator()(zxdg_output_v1* output) const { zxdg_output_v1_destroy(output); }
};

using CopyManager = Owned<zwlr_screencopy_manager_v1, ProtocolDeleter>;
using CopyFrame = Owned<zwlr_screencopy_frame_v1, ProtocolDeleter>;
using XdgOutputManager = Owned<zxdg_output_manager_v1, ProtocolDeleter>;
using XdgOutput = Owned<zxdg_output_v1, ProtocolDeleter>;

// An output, its place on the desktop and the memory its copies go into.
struct OutputState {
    uint32_t name = 0; // the compositor's name for the global
    bool gone = false; // the compositor took the output away
    Output output;
    // Declared after the wl_output it was made from, so destroyed before it. Null until the
    // manager of logical places has been announced.
    XdgOutput xdgOutput;
    int transform = 0;
    QPoint position;
    // Empty until the compositor has told the logical size; grab() takes an empty size to mean
    // that the place is still unknown.
    QSize size;
    // Kept from one grab to the next, so that the memory is allocated again only when the offer
    // changes or a frame still holds the pixels.
    std::unique_ptr<ShmBuffer> buffer;

    QRect place() const { return QRect(position, size); }
};

} // namespace wayland

namespace {

using wayland::Clock;
using wayland::CopyFrame;
using wayland::OutputState;

// Fills the slots of events that are of no use here. They cannot be left null: libwayland aborts
// the process when an event arrives for a null slot.
template <typename... Args> void ignore(void*, Args...) {}

// Only the transform is taken from here. The position in this event is passed over, since the
// place on the desktop comes from the logical position and size.
void outputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                    const char*, const char*, int32_t transform) {
    static_cast<OutputState*>(data)->transform = transform;
}

const wl_output_listener OutputListener{outputGeometry,
                                        ignore<wl_output*, uint32_t, int32_t, int32_t, int32_t>,
                                        ignore<wl_output*>,
                                        ignore<wl_output*, int32_t>,
                                        ignore<wl_output*, const char*>,
                                        ignore<wl_output*, const char*>};

void logicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    static_cast<OutputState*>(data)->position = QPoint(x, y);
}

// The size after scaling and rotation: a 3840 x 2160 output at scale 2 is 1920 x 1080 here, while
// its copy still has 3840 x 2160 pixels.
void logicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    static_cast<OutputState*>(data)->size = QSize(width, height);
}

const zxdg_output_v1_listener XdgOutputListener{
    logicalPosition, logicalSize, ignore<zxdg_output_v1*>, ignore<zxdg_output_v1*, const char*>,
    ignore<zxdg_output_v1*, const char*>};

// The pixel formats the program reads, and the layout of their bytes in a QImage.
bool readable(uint32_t format) {
    return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888 ||
           format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888;
}

// Wayland names these formats by a little-endian 32-bit word, so XRGB8888 lies in memory as B, G,
// R, X, which is Format_RGB32 on a little-endian machine. The two BGR formats lie as R, G, B, X
// instead and need converting.
bool likeRgb32(uint32_t format) {
    return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888;
}

// libwayland calls the listeners from C: no exception may unwind through its frames, which would
// leave the connection locked. Work that throws (memory running out) marks what it was for as
// failed instead.
template <class Work> void inCallback(bool& failed, Work&& work) noexcept {
    try {
        work();
    } catch (...) {
        failed = true;
    }
}

} // namespace

// Owns the connection and what was announced on it. The registry listener holds its address, so it
// lives on the heap and is handed on by unique_ptr, never moved itself.
struct WlrScreenSource::Connection {
    // Declared first, so destroyed last: every object below is the display's.
    wayland::Display display;
    wayland::Registry registry;
    wayland::Shm shm;
    wayland::CopyManager copyManager;
    wayland::XdgOutputManager xdgOutputManager;
    // Held by pointer because listeners and captures keep the address of an OutputState, which
    // must not change when the vector grows.
    std::vector<std::unique_ptr<OutputState>> outputs;
    bool outOfMemory = false; // an output announced could not be recorded

    // Lets go of the objects made on the connection, outputs before the managers. The display is
    // left to its own destructor, which disconnects after this body has run.
    ~Connection() {
        outputs.clear();
        xdgOutputManager.reset();
        copyManager.reset();
        shm.reset();
        registry.reset();
    }

    // Called both when an output and when the manager is announced, as the globals come in no
    // fixed order: whichever comes second completes the pair. An output already watched is left
    // alone.
    void watchPlace(OutputState& output) {
        if (!xdgOutputManager || output.xdgOutput)
            return;
        output.xdgOutput.reset(
            zxdg_output_manager_v1_get_xdg_output(xdgOutputManager.get(), output.output.get()));
        zxdg_output_v1_add_listener(output.xdgOutput.get(), &XdgOutputListener, &output);
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) noexcept {
        auto* self = static_cast<Connection*>(data);
        inCallback(self->outOfMemory, [&] { self->add(registry, name, interface, version); });
    }

    void add(wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        // Binding above the announced version is a protocol error, and binding higher than needed
        // brings events without a listener here. A wl_output announced at version 4 is bound at 2,
        // one announced at 1 stays at 1.
        const auto bind = [&](const wl_interface* type, uint32_t highest) {
            return wl_registry_bind(registry, name, type, std::min(version, highest));
        };
        if (std::strcmp(interface, wl_shm_interface.name) == 0 && !shm) {
            shm.reset(static_cast<wl_shm*>(bind(&wl_shm_interface, 1)));
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 &&
                   !copyManager) {
            // Version 1 sends just the four events CaptureListener has functions for, and its
            // single buffer offer can be answered with the copy request right away.
            copyManager.reset(static_cast<zwlr_screencopy_manager_v1*>(
                bind(&zwlr_screencopy_manager_v1_interface, 1)));
        } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
                   !xdgOutputManager) {
            // From version 3 on, the places end with wl_output's done, which is not waited for:
            // a round trip after the request is.
            xdgOutputManager.reset(
                static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3)));
            for (auto& output : outputs)
                watchPlace(*output);
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            auto output = std::make_unique<OutputState>();
            output->name = name;
            output->output.reset(static_cast<wl_output*>(bind(&wl_output_interface, 2)));
            wl_output_add_listener(output->output.get(), &OutputListener, output.get());
            watchPlace(*output);
            // If growing the list throws, `output` still owns the object and destroys its proxies
            // with it, so no listener keeps a dangling pointer; inCallback() then sets
            // outOfMemory.
            outputs.push_back(std::move(output));
        }
    }

    // Only marked: a copy under way may still point at it.
    static void globalRemove(void* data, wl_registry*, uint32_t name) noexcept {
        for (auto& output : static_cast<Connection*>(data)->outputs)
            if (output->name == name)
                output->gone = true;
    }

    // Why the connection failed, for an error message.
    std::string failure() const {
        // A wait fails either with an error set on the display or because time ran out, so no
        // error is reported as a missed deadline.
        const int error = wl_display_get_error(display.get());
        if (error == 0)
            return "the compositor did not answer in time";
        if (error == EPROTO)
            return "the compositor ended the connection over a protocol error";
        return "the connection to the compositor failed: " + std::string(std::strerror(error));
    }
};

namespace {

const wl_registry_listener RegistryListener{WlrScreenSource::Connection::global,
                                            WlrScreenSource::Connection::globalRemove};

// One output's copy, from the request to the compositor's answer.
struct OutputCapture {
    OutputState* output = nullptr;
    wl_shm* shm = nullptr;
    CopyFrame frame;
    // Not owned: it belongs to the output. Null until an offer has been accepted, so pixels() may
    // be called only after a successful copy.
    ShmBuffer* buffer = nullptr;
    bool yInverted = false;
    bool ready = false;
    std::string failure;
    bool outOfMemory = false;

    // A failure found in copyInto() sends no copy request, so no further event would come.
    // Counting it as finished keeps grab() from waiting until the deadline.
    bool finished() const { return ready || outOfMemory || !failure.empty(); }

    static void offered(void* data, zwlr_screencopy_frame_v1* frame, uint32_t format,
                        uint32_t width, uint32_t height, uint32_t stride) noexcept {
        auto* self = static_cast<OutputCapture*>(data);
        inCallback(self->outOfMemory,
                   [&] { self->copyInto(frame, format, QSize(int(width), int(height)), stride); });
    }

    void copyInto(zwlr_screencopy_frame_v1* frame, uint32_t format, QSize size, uint32_t stride) {
        if (!readable(format)) {
            failure = "the compositor offers its picture in a pixel format the program does not "
                      "read (" +
                      std::to_string(format) + ")";
            return;
        }
        // A reference to the output's own slot, so a new buffer stays there for the next grab.
        // Replacing a pinned one destroys the old wl_buffer, but the frame's share of the mapping
        // keeps its pixels.
        std::unique_ptr<ShmBuffer>& kept = output->buffer;
        // A frame may still show the last copy: that memory is left to it.
        if (!kept || kept->pinned() || !kept->fits(format, size, int(stride)))
            kept = ShmBuffer::make(shm, format, size, int(stride));
        if (!kept) {
            failure = "no memory for a picture of " + std::to_string(size.width()) + " x " +
                      std::to_string(size.height()) + " pixels";
            return;
        }
        buffer = kept.get();
        // Only a request: the pixels are there once copied() has been called.
        zwlr_screencopy_frame_v1_copy(frame, buffer->buffer());
    }

    // Set when the copy's rows run from bottom to top. Such a copy cannot be shown as it lies in
    // memory and goes through desktopPicture().
    static void flags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) noexcept {
        static_cast<OutputCapture*>(data)->yInverted =
            flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    }

    static void copied(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t,
                       uint32_t) noexcept {
        static_cast<OutputCapture*>(data)->ready = true;
    }

    static void failed(void* data, zwlr_screencopy_frame_v1*) noexcept {
        auto* self = static_cast<OutputCapture*>(data);
        // Even setting the message may allocate and throw. outOfMemory then ends the wait in its
        // place.
        inCallback(self->outOfMemory,
                   [self] { self->failure = "the compositor could not copy an output"; });
    }

    // The copy's pixels, not copied: valid while the buffer is.
    QImage pixels() const {
        // Formats with alpha are given the layouts without it, so the fourth byte is not taken for
        // transparency.
        const QImage::Format layout =
            likeRgb32(buffer->format()) ? QImage::Format_RGB32 : QImage::Format_RGBX8888;
        return QImage(buffer->mapping()->data(), buffer->size().width(), buffer->size().height(),
                      buffer->bytesPerLine(), layout);
    }
};

const zwlr_screencopy_frame_v1_listener CaptureListener{
    OutputCapture::offered, OutputCapture::flags, OutputCapture::copied, OutputCapture::failed};

std::string rectText(const QRect& r) {
    return std::to_string(r.width()) + " x " + std::to_string(r.height()) + " at " +
           std::to_string(r.x()) + ", " + std::to_string(r.y());
}

} // namespace

std::unique_ptr<WlrScreenSource> WlrScreenSource::open(std::function<QSize()> desktopSize,
                                                       std::chrono::milliseconds limit) {
    // Without it libwayland would try a default socket, which may be another session's.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->display.reset(wl_display_connect(nullptr));
    if (!connection->display)
        return nullptr;
    wl_display* display = connection->display.get();
    connection->registry.reset(wl_display_get_registry(display));
    wl_registry_add_listener(connection->registry.get(), &RegistryListener, connection.get());
    // The globals, then the places of the outputs found among them.
    const Clock::time_point deadline = Clock::now() + limit;
    // Outputs are bound and their places asked for while the first round trip is dispatched, so
    // the answers are in when the second ends. The missing globals are checked between the two.
    // Both share one deadline, so the waiting takes `limit` in all, not twice that.
    if (!wayland::roundtrip(display, deadline) || connection->outOfMemory || !connection->shm ||
        !connection->copyManager || !connection->xdgOutputManager ||
        !wayland::roundtrip(display, deadline))
        return nullptr;
    return std::unique_ptr<WlrScreenSource>(
        new WlrScreenSource(std::move(connection), std::move(desktopSize), limit));
}

WlrScreenSource::WlrScreenSource(std::unique_ptr<Connection> connection,
                                 std::function<QSize()> desktopSize,
                                 std::chrono::milliseconds limit)
    : connection_(std::move(connection)), desktopSize_(std::move(desktopSize)), limit_(limit) {}

// Defined here because deleting through the unique_ptr needs the full Connection type, which the
// header only declares.
WlrScreenSource::~WlrScreenSource() = default;

// The frame is dropped at once, so the buffers filled for it are unpinned and stay with their
// outputs. A later grab reuses them if the compositor offers the same format, size and row length.
void WlrScreenSource::prepare(const QRect& area) {
    try {
        grab(area);
    } catch (const ScreenError&) {
        // The grab itself will say it.
    }
}

Frame WlrScreenSource::grab(const QRect& area) {
    Connection& connection = *connection_;
    wl_display* display = connection.display.get();
    // One deadline for the round trips and the copies together.
    const Clock::time_point deadline = Clock::now() + limit_;
    // Outputs come and go, and move: their news first. An output that has come since is asked
    // for its place as it is announced, and the answer takes another round trip.
    const auto unplaced = [&] {
        // A default QSize is -1 x -1, which counts as empty, so an output whose size has not come
        // yet is found here.
        return std::any_of(connection.outputs.begin(), connection.outputs.end(),
                           [](const auto& output) { return output->size.isEmpty(); });
    };
    if (!wayland::roundtrip(display, deadline) ||
        (unplaced() && !wayland::roundtrip(display, deadline)))
        throw ScreenError("Cannot copy the screen: " + connection.failure());
    // Done before captures are made, as each keeps a bare pointer to its output. While they run,
    // an output that goes away is merely marked and a new one appended, so those pointers hold.
    std::erase_if(connection.outputs, [](const auto& output) { return output->gone; });
    // Never cleared: the lost output is not announced again, so the list would stay incomplete and
    // later grabs fail here too.
    if (connection.outOfMemory)
        throw ScreenError("Cannot copy the screen: memory ran out as the compositor announced "
                          "its outputs");

    const QRect desktop(QPoint(0, 0), desktopSize_());
    // Starts null, which adds nothing to a union. Outputs of 1920 x 1080 at 0, 0 and 2560 x 1440
    // at 1920, 0 span 4480 x 1440 at 0, 0, with the gap below the first one included.
    QRect outputsSpan;
    for (const auto& output : connection.outputs)
        outputsSpan |= output->place();
    // XWayland makes its desktop of the compositor's outputs, each at its logical place; any
    // other layout belongs to another compositor than this X server's.
    if (outputsSpan != desktop)
        throw ScreenError("The compositor's outputs span " + rectText(outputsSpan) +
                          ", not the X desktop's " + rectText(desktop));
    // An area of 300 x 200 at -100, 0 is cut to 200 x 200 at 0, 0, and the frame's origin is that
    // of the cut area.
    const QRect inside = area & desktop;
    if (inside.isEmpty())
        return {};

    std::vector<std::unique_ptr<OutputCapture>> captures;
    // The copies are all requested before any is waited for, so the compositor can work on them
    // together and they show nearly the same moment.
    for (const auto& output : connection.outputs) {
        if (!output->place().intersects(inside))
            continue;
        // On the heap because the listener is given its address, which must survive the growth of
        // `captures`.
        auto capture = std::make_unique<OutputCapture>();
        capture->output = output.get();
        capture->shm = connection.shm.get();
        // Without the pointer, as the Screenshot portal's picture is.
        capture->frame.reset(zwlr_screencopy_manager_v1_capture_output(connection.copyManager.get(),
                                                                       0, output->output.get()));
        zwlr_screencopy_frame_v1_add_listener(capture->frame.get(), &CaptureListener,
                                              capture.get());
        captures.push_back(std::move(capture));
    }
    // True at once when there are no captures, as for an area that lies in a gap between outputs.
    const auto finished = [&] {
        return std::all_of(captures.begin(), captures.end(),
                           [](const auto& capture) { return capture->finished(); });
    };
    // When this throws, the captures are destroyed along with their frame proxies, so a late
    // answer finds no listener to call.
    if (!wayland::dispatchUntil(display, finished, deadline))
        throw ScreenError("Cannot copy the screen: " + connection.failure());
    // Must come before any use of the pixels: a capture that failed may have no buffer.
    for (const auto& capture : captures) {
        if (capture->outOfMemory)
            throw ScreenError("Cannot copy the screen: out of memory");
        if (!capture->failure.empty())
            throw ScreenError("Cannot copy the screen: " + capture->failure);
    }

    // One output that shows the area as it is copied: the frame stays in the shared memory.
    if (captures.size() == 1) {
        const OutputCapture& only = *captures.front();
        const ShmBuffer& buffer = *only.buffer;
        const QRect place = only.output->place();
        // The copy can be used as it lies only when it is neither turned nor upside down, already
        // has the RGB32 layout and has one pixel for each desktop pixel. A 3840 x 2160 copy for a
        // 1920 x 1080 place fails the last test.
        if (only.output->transform == WL_OUTPUT_TRANSFORM_NORMAL && !only.yInverted &&
            likeRgb32(buffer.format()) && buffer.size() == place.size()) {
            // For an output at 1920, 0 and an area at 2000, 50 the offset is 80, 50. With rows of
            // 7680 bytes the first pixel is 50 * 7680 + 80 * 4 = 384320 bytes in.
            const QPoint offset = inside.topLeft() - place.topLeft();
            uchar* first = buffer.mapping()->data() +
                           qsizetype(offset.y()) * buffer.bytesPerLine() +
                           qsizetype(offset.x()) * 4;
            // The rows keep the full output's length, so the frame steps over the pixels beside
            // the area. Its share of the mapping makes pinned() true, and the next grab of this
            // output takes new memory while the frame lives.
            return Frame(first, inside.size(), buffer.bytesPerLine(), inside.topLeft(),
                         buffer.mapping());
        }
    }
    std::vector<OutputCopy> copies;
    for (const auto& capture : captures) {
        // Either a view of the shared memory or, after conversion, a picture of its own. The views
        // stay valid through the call below, since the outputs keep their buffers.
        QImage pixels = capture->pixels();
        if (pixels.format() != QImage::Format_RGB32)
            pixels = pixels.convertToFormat(QImage::Format_RGB32);
        copies.push_back(
            {pixels, capture->output->transform, capture->yInverted, capture->output->place()});
    }
    // This frame holds no share of a mapping, so memory() is null and the outputs' buffers are
    // free for the next grab.
    return Frame(desktopPicture(copies, inside), inside.topLeft());
}

} // namespace morvane
