#pragma once

#include <cstddef>

namespace morvane {

// What a desktop offers the program's window placement, as the window system reads it. Each is
// named for what it does, never for which window manager does it.
struct DesktopOffers {
    bool windowManager = false; // a window manager runs
    bool compositor = false;    // a compositing manager runs: windows fade, and cast shadows
    std::size_t monitors = 1;
    // The window manager stretches a full-screen window over the monitors it is told to
    // (_NET_WM_FULLSCREEN_MONITORS).
    bool fullScreenOverMonitors = false;
    // The window manager has a full screen of its own over every monitor, asked for through its
    // command socket.
    bool globalFullScreen = false;
    // The window manager keeps full-screen windows above every window of a lower stacking level,
    // transients included, and puts a window in a level above them on request.
    bool levelAboveFullScreen = false;
};

// How the overlay is made to cover the whole desktop.
enum class OverlayCover {
    FullScreen,             // full screen: the one monitor is the whole desktop
    FullScreenOverMonitors, // full screen, stretched by the window manager over the monitors named
    GlobalFullScreen,       // the window manager's own full screen over every monitor
    PlainWindow, // an ordinary window over the whole desktop, where nothing else covers it
};

// How the toolbar stays above the overlay during a capture.
enum class ToolbarAbove {
    Transient,            // as the overlay's transient, which the window manager keeps above it
    LevelAboveFullScreen, // as its transient, and put in the window manager's level above it
    RaisingItself,        // it raises itself whenever covered: nobody else keeps it above
};

struct PlacementStrategies {
    bool windowManager = false;
    bool compositor = false;
    OverlayCover cover = OverlayCover::FullScreen;
    ToolbarAbove toolbarAbove = ToolbarAbove::Transient;
};

// The detection table: the strategies a desktop's offers choose, each the first that fits in
// its list, best first.
PlacementStrategies chooseStrategies(const DesktopOffers& offers);

} // namespace morvane
