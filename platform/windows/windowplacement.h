#pragma once

#include "platform/windows/windowsystem.h"

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <chrono>

class QWidget;

namespace morvane {

// How long each step of the conversation with the window manager is given.
struct PlacementTimes {
    // The longest wait for the toolbar to leave the screen (a busy compositor's fade).
    std::chrono::milliseconds clearLimit{1000};
    // A request to place the overlay is given this long to be carried out before the next.
    std::chrono::milliseconds placing{60};
    // An activation asked for is given this long; then the program gives the window the
    // keyboard focus itself.
    std::chrono::milliseconds activation{300};
    // How long the overlay stays transparent once its picture is on the screen. A compositor
    // fades a newly mapped window in up to the opacity it reads as it takes the window in, which
    // a busy one does some time after the map: made opaque before that, the overlay would fade
    // in over its own shadow, and the screen would dim. After it, the overlay turns opaque at
    // once, showing what the screen already shows, so the wait costs the user nothing.
    std::chrono::milliseconds takeIn{250};
    // The overlay is made opaque after this long even if its picture's paint never came.
    std::chrono::milliseconds showLimit{1000};
};

// Getting the program's windows where they belong on whatever window manager runs: the toolbar
// at its home and active; during a capture the overlay over the whole desktop and active, with
// the toolbar visible above it; afterwards the toolbar back, active, and the preview centred on
// the primary monitor. Window managers differ in what they honour, so each step asks, watches
// what the window manager made of it, and falls back where it did not.
class WindowPlacement : public QObject, private WindowSystem::Listener {
    Q_OBJECT
public:
    // home: where the toolbar's frame belongs, from the primary monitor's corner.
    WindowPlacement(WindowSystem& system, QWidget* toolbar, QPoint home, PlacementTimes times = {});
    ~WindowPlacement() override;

    // The windows of a capture, before they are first shown.
    void adopt(QWidget* overlay, QWidget* preview);

    // The freeze, first step: the toolbar leaves the screen and the overlay is made ready to
    // cover the desktop. Returns once the screen shows what lay under the toolbar, and not
    // before `grabDelay` from the hide.
    void clearForGrab(std::chrono::milliseconds grabDelay);
    // Second step, once the overlay holds the frozen picture: it goes up over the whole desktop
    // and becomes active; the toolbar shows again, above it.
    void showOverlay();
    // The overlay's picture is on the screen.
    void overlayPictureShown();
    // The capture's freeze is over (a selection, a cancel, or a grab that failed): the toolbar
    // comes back, active.
    void giveToolbarBack();

    // Whether nothing is under way: every request has had its time, no check is due.
    bool settled() const;

    // The desktop as the last capture found it.
    QRect desktop() const { return desktop_; }
    // Whether the overlay of this capture is full screen rather than a plain window.
    bool overlayFullScreen() const { return cover_ != Cover::Plain; }

private:
    enum class Cover {
        FullScreen,           // full screen on the one monitor
        FullScreenSpanning,   // full screen, stretched by the window manager over every monitor
        FullScreenEverywhere, // the window manager's own full screen over every monitor
        Plain,                // an ordinary window over the whole desktop
    };

    void exposed(QWidget* window) override;
    void placed(QWidget* window) override;
    void activated(QWidget* window) override;
    void statesChanged(QWidget* window) override;

    bool frozen() const;
    void showToolbar(bool activating);
    void makeActive(QWidget* window);
    void checkActivation();
    void checkCover();
    // Checks where the window manager put a window just shown, and asks for its place.
    void checkPlace(QWidget* window);

    WindowSystem& system_;
    QWidget* toolbar_;
    QWidget* overlay_ = nullptr;
    QWidget* preview_ = nullptr;
    QPoint home_;
    PlacementTimes times_;

    DesktopTraits traits_;
    QRect desktop_;
    Cover cover_ = Cover::FullScreen;
    bool freezing_ = false;       // from the toolbar's hide until the toolbar comes back
    bool overlayExposed_ = false; // this capture's overlay has reached the screen
    bool toolbarExposed_ = false; // the toolbar has been on the screen since start-up
    // The watch on where the window manager put a window the program showed.
    struct PlaceCheck {
        bool armed = true;     // it begins as the window next reaches the screen
        bool watching = false; // until somebody else moves the window, or asking is over
        int asks = 0;          // how often the window manager was asked to put it in its place
        QPoint client;         // where its client area was last seen
        bool moving = false;   // the program's own request to move it is under way
    };
    PlaceCheck toolbarPlace_; // since the toolbar was last shown (at start-up, first)
    PlaceCheck previewPlace_; // since the capture began
    bool keptAboveByItself_ = false;
    bool toolbarAboveFullScreen_ = false; // in the level above the full-screen overlay's
    int coverSteps_ = 0; // what has been asked of the window manager to cover the desktop
    QWidget* activating_ = nullptr; // the window an activation was last asked for
    QTimer coverCheck_;             // the overlay's place is looked at once events are handled
    QTimer placing_;                // the window manager is carrying out the last cover request
    QTimer activation_;             // the window manager is carrying out the last activation
    QTimer revealing_;              // the overlay's picture is on the screen, the overlay clear
    QTimer showLimit_;              // the overlay is made opaque at the latest then
};

} // namespace morvane
