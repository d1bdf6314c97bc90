#pragma once

#include "platform/screen/screensource.h"

#include <memory>

struct xcb_connection_t;

namespace morvane {

// Reads the screen from the X server's root window with plain GetImage requests: every pixel
// comes through the socket. Serves any TrueColor display; 16 and 24-bit layouts are converted.
class X11GetImageSource : public ScreenSource {
public:
    // connection is borrowed; screenNumber selects the root window.
    X11GetImageSource(xcb_connection_t* connection, int screenNumber);
    ~X11GetImageSource() override;
    X11GetImageSource(const X11GetImageSource&) = delete;
    X11GetImageSource& operator=(const X11GetImageSource&) = delete;

    // False when the display's pixels cannot be read as colours (no such screen, a palette).
    bool usable() const;
    Frame grab(const QRect& area) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads the screen through a segment of memory shared with the X server (MIT-SHM): the server
// writes the pixels straight into memory the program reads. Needs a display whose pixels are
// already 32-bit RGB words; where a segment cannot be made (a server on another machine, no
// memory) it reads through GetImage instead. Segments are kept and reused, so only the first
// grab of a size pays for fresh memory; one that a live frame still uses is never written into.
class X11ShmSource : public ScreenSource {
public:
    X11ShmSource(xcb_connection_t* connection, int screenNumber);
    ~X11ShmSource() override;
    X11ShmSource(const X11ShmSource&) = delete;
    X11ShmSource& operator=(const X11ShmSource&) = delete;

    // Whether grabs go through shared memory: false when the server has no MIT-SHM or its pixels
    // are not 32-bit RGB words, and once making a segment has failed.
    bool usable() const;
    void prepare(const QRect& area) override;
    Frame grab(const QRect& area) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace morvane
