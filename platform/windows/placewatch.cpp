#include "platform/windows/placewatch.h"

#include "platform/windows/windowsystem.h"

#include <cstdlib>
#include <utility>

namespace morvane {

PlaceWatch::PlaceWatch(WindowSystem& system, QWidget* window, Target target)
    : system_(system), window_(window), target_(std::move(target)) {}

void PlaceWatch::rearm() {
    armed_ = true;
    watching_ = false;
}

void PlaceWatch::exposed() {
    if (armed_) {
        // The toolkit counts a window exposed as soon as it is mapped, which may be inside a frame
        // the window manager has not yet placed nor mapped (KWin): the watch begins once the frame
        // is on the screen, at the exposure that comes then, and the window manager's own placing
        // is not taken for the user's move.
        if (system_.frame(window_).isEmpty())
            return;
        armed_ = false;
        watching_ = true;
        asks_ = 0;
        client_ = system_.geometry(window_).topLeft();
        moving_ = false;
    }
    check();
}

void PlaceWatch::placed() {
    check();
}

void PlaceWatch::check() {
    if (!watching_)
        return;
    const QPoint client = system_.geometry(window_).topLeft();
    // The window moved as the program asked: where it landed tells how the request was read.
    const bool answered = moving_ && client != client_;
    if (client != client_) {
        // Moved by somebody else than the program, the user most likely: left where it is.
        if (!moving_) {
            watching_ = false;
            return;
        }
        moving_ = false;
        client_ = client;
    } else if (moving_) {
        return; // the move asked for has not come yet
    }
    const QRect frame = system_.frame(window_);
    if (frame.isEmpty())
        return;
    const QPoint target = target_(frame.size());
    // Where it belongs, the watch goes on: a window manager may draw the frame anew, and move
    // its corner, some time after the window appeared (herbstluftwm). A pixel off either way is
    // where it belongs too: WindowMaker draws a border beyond the frame it reports, and puts a
    // window that border's width from where it is asked, whatever is asked.
    const QPoint off = frame.topLeft() - target;
    if (std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1)
        return;
    // Asked a few times at most: a window manager that keeps the window out of a panel's strip has
    // its reasons, and where the place lies outside the room it gives windows it is left alone.
    const QRect room = system_.workArea();
    if (asks_ >= 5 || (!room.isEmpty() && !room.contains(QRect(target, frame.size())))) {
        watching_ = false;
        return;
    }
    // Window managers that report no frame, or place new windows by their own rules (on the
    // focused monitor, out of others' way), put it elsewhere than asked. One that reports no
    // frame may also take the place asked for the client's for its frame's (pekwm): it lands off
    // by the same offset each time, which the next request makes up for.
    asked_ = answered && asks_ > 0 ? asked_ - off : target;
    ++asks_;
    moving_ = true;
    // Moved by the distance from where its frame is, counted from the corner a move request
    // places, which is not the client area's where the X server draws a border round it (bspwm).
    system_.moveWindow(window_, system_.windowCorner(window_) + (asked_ - frame.topLeft()));
}

} // namespace morvane
