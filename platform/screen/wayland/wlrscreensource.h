#pragma once

#include "platform/screen/screensource.h"

#include <chrono>
#include <functional>
#include <memory>

namespace morvane {

// Reads the screen straight from a wlroots compositor (sway and others) through its screen-copy
// protocol, as grim does: each output is copied into memory shared with the compositor, with no
// file and no picture encoding between. The program runs on XWayland, whose X server cannot read
// what the compositor shows; this source talks to the compositor itself, on a Wayland connection
// of its own. Each output lies at its logical place on the desktop, which is where XWayland puts
// it on the X desktop; a scaled output is scaled down onto it, as the Screenshot portal's picture
// is.
class WlrScreenSource : public ScreenSource {
public:
    // Long enough for a compositor busy with a 4K output on a loaded machine; a compositor that
    // takes longer has stopped.
    static constexpr std::chrono::milliseconds DefaultLimit{5000};

    // The compositor WAYLAND_DISPLAY names, when it offers the screen copy, shared memory and the
    // outputs' logical places; null otherwise (no WAYLAND_DISPLAY, no such compositor, another
    // kind). desktopSize: the size of the X desktop at the moment of a grab.
    static std::unique_ptr<WlrScreenSource> open(std::function<QSize()> desktopSize,
                                                 std::chrono::milliseconds limit = DefaultLimit);
    ~WlrScreenSource() override;

    // Makes one copy of the outputs, so that the first grab finds its shared memory ready.
    void prepare(const QRect& area) override;
    // Throws ScreenError when no true picture comes: the connection lost, an output the
    // compositor cannot copy, outputs that do not make up the X desktop (another compositor's).
    Frame grab(const QRect& area) override;

    struct Connection;

private:
    WlrScreenSource(std::unique_ptr<Connection> connection, std::function<QSize()> desktopSize,
                    std::chrono::milliseconds limit);

    std::unique_ptr<Connection> connection_;
    std::function<QSize()> desktopSize_;
    std::chrono::milliseconds limit_;
};

} // namespace morvane
