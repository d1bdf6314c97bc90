#pragma once

#include <QPoint>
#include <QSize>

#include <functional>

class QWidget;

namespace morvane {

class WindowSystem;

// Watches where the window manager puts a window the program showed, and asks for the window's
// place until it is there: a few times at most, and never against the user, nor outside the room
// the window manager gives windows.
class PlaceWatch {
public:
    // Where a frame of that size belongs: its top-left corner.
    using Target = std::function<QPoint(QSize frame)>;

    PlaceWatch(WindowSystem& system, QWidget* window, Target target);

    // The watch begins afresh as the window next reaches the screen: call when it is shown.
    void rearm();
    // The window reached the screen (its frame on the screen: the watch begins at the first
    // exposure where it is).
    void exposed();
    // The window manager moved the window, or drew its frame anew.
    void placed();

private:
    void check();

    WindowSystem& system_;
    QWidget* window_;
    Target target_;
    bool armed_ = true;     // it begins as the window next reaches the screen
    bool watching_ = false; // until somebody else moves the window, or asking is over
    int asks_ = 0;          // how often the window manager was asked to put it in its place
    QPoint client_;         // where its client area was last seen
    bool moving_ = false;   // the program's own request to move it is under way
    QPoint asked_;          // the place last asked for, less what the window manager misread
};

} // namespace morvane
