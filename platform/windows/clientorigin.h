#pragma once

#include "platform/windows/nativeeventwatch.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace morvane {

// Where a top-level window's client area lies on the screen, as the X server has it. The toolkit
// takes a window's position for its client area's, but on X11 it is the corner outside the
// window's X border, which some window managers draw round the client (xmonad, dwm, cwm, bspwm):
// the client area starts the border's width further in. `moved` is called, from the event loop,
// whenever the window manager may have moved the client area (any change of the window's place,
// size or border, or of its frame).
class ClientOriginWatch : public NativeEventWatch {
public:
    ClientOriginWatch(QWidget* window, std::function<void()> moved);

    // The client area's top-left corner on the screen now; off X11, or before the window has its
    // native window, the toolkit's.
    QPoint origin() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> window_;
    std::function<void()> moved_;
};

} // namespace morvane
