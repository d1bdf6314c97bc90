#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QRect>
#include <QtGui/qwindowdefs.h>

#include <memory>

namespace morvane {

// Waits, after a window was hidden, until the screen where it was shows what lies beneath: the
// window manager has let go of the window (its frame off the screen, its WM_STATE withdrawn)
// and, under a compositor, its fade is over. The waits react to the X server's events
// (PropertyNotify, DAMAGE), read on a connection of the program's own, so that they come back
// here rather than to the toolkit and the wait blocks nothing but its caller.
class ScreenSettleWatch {
public:
    ScreenSettleWatch();
    ~ScreenSettleWatch();
    ScreenSettleWatch(const ScreenSettleWatch&) = delete;
    ScreenSettleWatch& operator=(const ScreenSettleWatch&) = delete;

    // Opens the connection, if not yet open; the first watch otherwise pays for it.
    void open();

    // Starts watching a top-level window about to be hidden: its window-manager state, and
    // under a compositor the screen around `frame` (and the shadow a compositor may draw around
    // it, within `desktop`), read now while the window still shows.
    void beginHiding(WId window, const QRect& frame, const QRect& desktop, bool compositor);
    // Blocks until the hidden window is off the screen: not before `earliest`; not before the
    // window manager has let go of it; under a compositor, not before the screen around it
    // differs from what it showed and has held still for a while (a fade ends); never past
    // `latest`. Without a connection, only until `earliest`.
    void waitUntilClear(QDeadlineTimer earliest, QDeadlineTimer latest);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace morvane
