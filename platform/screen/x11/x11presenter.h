#pragma once

#include "platform/screen/screensource.h"

#include <memory>

struct xcb_connection_t;

namespace morvane {

// Puts pictures on X windows with PutImage requests: straight from a shared-memory segment when
// the picture is a frame grabbed into one (the server then copies within itself), in requests of
// whole rows otherwise. Serves displays whose pixels are 32-bit RGB words.
class X11Presenter : public FramePresenter {
public:
    X11Presenter(xcb_connection_t* connection, int screenNumber);
    ~X11Presenter() override;
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // False when the display's pixels are not 32-bit RGB words: pictures then go through Qt.
    bool usable() const;
    void present(const QImage& picture, const FrameMemory* memory, const QRect& area, WId window,
                 QPoint at) override;
    // A frame grabbed into shared memory, on a server that makes pixmaps over such memory: the
    // window's background becomes a pixmap over the frame's own pixels, no copy made.
    bool setBackground(WId window, const QImage& picture, const FrameMemory* memory) override;
    void clearBackground(WId window) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace morvane
