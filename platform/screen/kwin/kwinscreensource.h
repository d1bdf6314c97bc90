#pragma once

#include "platform/screen/screensource.h"

#include <chrono>
#include <functional>
#include <memory>

namespace morvane {

// Reads the screen from KWin (KDE Plasma's compositor) through its own screenshot interface
// (org.kde.KWin.ScreenShot2 on the session bus): the workspace's raw pixels come through a pipe
// the program hands over, with no file and no picture encoding between, and without the pointer
// that KDE's Screenshot portal paints into its picture. KWin serves only programs whose desktop
// entry declares the interface (X-KDE-DBUS-Restricted-Interfaces); others get a refusal, and the
// portal has to serve them. A scaled workspace is scaled down onto the X desktop, as the
// portal's picture is.
class KWinScreenSource : public ScreenSource {
public:
    // Ample for KWin to render and hand over a 4K workspace on a loaded machine; a KWin that
    // takes longer has stopped.
    static constexpr std::chrono::milliseconds DefaultLimit{10000};

    // The KWin on the session bus when it offers the interface, or is too busy to say in two
    // seconds; null otherwise (no session bus, another desktop, a KWin without it). desktopSize:
    // the size of the X desktop at a grab.
    static std::unique_ptr<KWinScreenSource> open(std::function<QSize()> desktopSize,
                                                  std::chrono::milliseconds limit = DefaultLimit);

    // Throws ScreenError, saying what KWin answered, whenever no true picture comes: a refusal,
    // no answer in time, pixels that do not all come, a picture that does not fit the desktop.
    Frame grab(const QRect& area) override;

private:
    KWinScreenSource(std::function<QSize()> desktopSize, std::chrono::milliseconds limit);

    std::function<QSize()> desktopSize_;
    std::chrono::milliseconds limit_;
};

} // namespace morvane
