#pragma once

#include "platform/screen/screensource.h"

#include <chrono>
#include <functional>

namespace morvane {

// Reads the screen through the desktop's Screenshot portal (org.freedesktop.portal.Screenshot on
// the session bus): what a program on XWayland must do, since the X server there cannot read
// what the Wayland compositor shows. The portal writes the picture to a file, which is read and
// removed at once if it is the file the portal made for the request (takePortalPicture). Where
// the desktop is scaled, the portal's picture has the monitors' own pixels; it is scaled down
// onto the X desktop's, so that each pixel lies where the X desktop shows it.
class PortalScreenSource : public ScreenSource {
public:
    // A little longer than the portal itself waits for the user's answer where it asks leave
    // (GNOME, the first time: 25 seconds, after which it never answers), and ample for a portal
    // that writes a 4K picture slowly on a busy machine.
    static constexpr std::chrono::milliseconds DefaultLimit{30000};

    // desktopSize: the size of the X desktop at the moment of a grab; limit: how long a whole
    // grab may take, from the call to the portal to its picture read.
    explicit PortalScreenSource(std::function<QSize()> desktopSize,
                                std::chrono::milliseconds limit = DefaultLimit);

    // Throws ScreenError, saying what the desktop answered, whenever no true picture comes: no
    // portal, a refusal, no answer in time, a file that is not one the portal has just made or
    // cannot be read, a picture that does not fit the desktop.
    Frame grab(const QRect& area) override;

private:
    std::function<QSize()> desktopSize_;
    std::chrono::milliseconds limit_;
    int requests_ = 0;
};

} // namespace morvane
