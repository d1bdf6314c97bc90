#include "platform/screen/screenchoice.h"

#include "platform/screen/fallbackscreensource.h"
#include "platform/screen/kwin/kwinscreensource.h"
#include "platform/screen/portal/portalscreensource.h"
#include "platform/screen/wayland/wlrscreensource.h"
#include "platform/screen/x11/x11presenter.h"
#include "platform/screen/x11/x11screensource.h"
#include "platform/x11/connection.h"

namespace morvane {

ScreenAccess chooseScreenAccess() {
    ScreenAccess access;
    // Start-up runs the program on X11 only, so there is a connection.
    xcb_connection_t* connection = x11::applicationConnection();
    const int screen = x11::applicationScreenNumber();
    const xcb_screen_t* root = x11::screenOf(connection, screen);
    if (root && x11::serverIsXWayland(connection, root)) {
        // The X server of a Wayland session reads the Wayland windows as black: only the
        // desktop itself can tell what the screen shows. A wlroots compositor lets the program
        // copy the outputs itself, and KWin hands over its raw pixels to a program its desktop
        // entry allows, both without the portal's picture file; the portal stays for the other
        // desktops and for a copy that fails or is refused.
        const auto desktopSize = [connection, root] { return x11::rootSize(connection, root); };
        auto portal = std::make_unique<PortalScreenSource>(desktopSize);
        std::unique_ptr<ScreenSource> direct = WlrScreenSource::open(desktopSize);
        if (!direct)
            direct = KWinScreenSource::open(desktopSize);
        if (direct)
            access.source =
                std::make_unique<FallbackScreenSource>(std::move(direct), std::move(portal));
        else
            access.source = std::move(portal);
    } else if (auto shm = std::make_unique<X11ShmSource>(connection, screen); shm->usable())
        access.source = std::move(shm);
    else
        access.source = std::make_unique<X11GetImageSource>(connection, screen);
    if (auto presenter = std::make_unique<X11Presenter>(connection, screen); presenter->usable())
        access.presenter = std::move(presenter);
    return access;
}

} // namespace morvane
