#pragma once

#include "platform/screengrabber.h"

#include <memory>

struct xcb_connection_t;

namespace morvane {

// Reads the screen straight from the X server's root window: through a shared-memory segment
// (MIT-SHM) where the server offers it, with a plain GetImage otherwise. The segment is kept for
// the grabber's life, so only the first grab pays for fresh memory.
class X11ScreenGrabber : public ScreenGrabber {
public:
    enum class Method { Auto, SharedMemory, GetImage };

    // connection is borrowed; screenNumber selects the root window.
    X11ScreenGrabber(xcb_connection_t* connection, int screenNumber, Method method = Method::Auto);
    ~X11ScreenGrabber() override;
    X11ScreenGrabber(const X11ScreenGrabber&) = delete;
    X11ScreenGrabber& operator=(const X11ScreenGrabber&) = delete;

    // The grabber over the X connection of the running Qt application; nullptr when the
    // application does not run on X11.
    static std::unique_ptr<X11ScreenGrabber> forApplication();

    QImage grab(const QSize& size) override;
    bool canPresent() const override;
    void present(const QImage& picture, const QRect& area, WId window, QPoint at) override;
    // Allocates and touches the shared segment for a block of this size ahead of the first grab.
    void prepare(const QSize& size);
    bool usesSharedMemory() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace morvane
