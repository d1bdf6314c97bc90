#pragma once

#include "platform/windows/placewatch.h"
#include "platform/windows/windowsystem.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QTimer>

#include <chrono>
#include <optional>

class QWidget;

namespace morvane {

// The overlay waits this long after the toolbar was hidden before it reads the screen, for the
// window manager to take the toolbar away.
inline constexpr std::chrono::milliseconds GrabDelay(50);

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
//
// The capture session drives it through the public steps; what the window manager does in
// between is taken by the phase the placement is in, one handler for each event it waits for:
//
//   phase      from                    waits for                  falls back to
//   StartUp    construction            the toolbar on the screen  -
//              -> activates the toolbar (it raises itself where nobody keeps it above); Returning
//   Clearing   clearForGrab()          the screen under the       the clear limit
//                                      toolbar to clear (blocks)
//   Covering   showOverlay()           the overlay on the screen  -
//              -> asks for full screen over the monitors, or the window manager's own;
//                 activates the overlay; Frozen
//   Frozen     the overlay's exposure  the overlay over the       a move-resize request, then a
//                                      whole desktop              plain window
//                                      its full-screen state      full screen asked again (once)
//                                      the window manager to      its own full screen asked
//                                      take its own full screen   again at each word of the
//                                      in (no fallback before)    overlay (placed, activated,
//                                                                 states)
//   Covering and Frozen both keep the overlay active and the toolbar above it: the toolbar put in
//   the level above full screen as it reaches the screen, where that is the strategy; a click on
//   the toolbar gives the activation back to the overlay; a minimised overlay comes straight
//   back; at the activation's limit, the overlay activated as the user's own doing where the
//   window manager does not count it active (or says nothing of itself), and at the next the
//   overlay given the keyboard focus and the toolbar raised.
//   Returning  giveToolbarBack()       the toolbar active         an activation as the user's,
//                                      (the activation's limit)   a second one, then the
//                                                                 keyboard focus given; raising
//                                                                 itself when not kept above
//              -> Idle
//   Idle       the activation's limit  nothing                    -
// In every phase: the toolbar, and outside a capture the preview, are watched to their place
// (PlaceWatch), and a minimised preview comes straight back. An activation of a window the window
// manager counts active already, with the keyboard focus elsewhere, gives it the focus too.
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

private:
    class Phase;
    class StartUp;
    class Clearing;
    class OverlayUp;
    class Covering;
    class Frozen;
    class Returning;
    class Idle;

    void exposed(QWidget* window) override;
    void placed(QWidget* window) override;
    void activated(QWidget* window) override;
    void statesChanged(QWidget* window) override;

    void enter(const Phase& phase);
    bool overlayUp() const;
    PlaceWatch* placeWatchOf(QWidget* window);
    void showToolbar(bool activating);
    // Asks for the window to become active, and checks at the activation's limit.
    void makeActive(QWidget* window);
    void askToActivate(QWidget* window);
    // At the activation's limit: where the window manager does not count the window active (or
    // cannot say), it is activated once more as the user's own doing, and given the time again.
    // False where that was done already, or is not needed.
    bool insistOnActivation(QWidget* window);
    void askFullScreenAgainIfMissing();
    // The preview's client area asked for again, once a capture, where the window manager gave
    // it another size than the one it keeps.
    void askPreviewSizeAgainIfOther();
    // The window manager's own full screen, where that is the cover, asked for until the window
    // manager takes the request.
    void askGlobalFullScreenUntilTaken();
    void raiseToolbarItself();
    // During a capture: the toolbar raised over the overlay, unless the window manager fights it.
    void raiseToolbarOverOverlay();
    void noteToolbarActivated();

    WindowSystem& system_;
    QWidget* toolbar_;
    QWidget* overlay_ = nullptr;
    QWidget* preview_ = nullptr;
    QPoint home_;
    PlacementTimes times_;
    const Phase* phase_;

    PlacementStrategies strategies_;
    QRect desktop_;
    // This capture's: how the overlay covers the desktop (a fallback may change it), what has
    // been asked of the window manager to that end, and whether the toolbar is in the level
    // above full screen.
    OverlayCover cover_ = OverlayCover::FullScreen;
    int coverSteps_ = 0;
    bool fullScreenAskedAgain_ = false;
    bool previewSizeAskedAgain_ = false;
    bool globalFullScreenTaken_ = false;
    bool toolbarInLevel_ = false;
    bool raisingItself_ = false;      // the toolbar raises itself whenever covered
    bool activationInsisted_ = false; // since the last activation asked for
    // This capture's raises of the toolbar over the overlay: since the last one, and how many in
    // a row the window manager answered by activating the toolbar at once.
    QElapsedTimer toolbarRaise_;
    int quickActivations_ = 0;
    static constexpr std::chrono::milliseconds QuickActivation{250};
    static constexpr int QuickActivationsBeforeGivingUp = 3;
    PlaceWatch toolbarPlace_; // since the toolbar was last shown (at start-up, first)
    std::optional<PlaceWatch> previewPlace_; // since the capture began
    QTimer coverCheck_; // the overlay's place is looked at once events are handled
    QTimer placing_;    // the window manager is carrying out the last cover request
    QTimer activation_; // the window manager is carrying out the last activation
    QTimer revealing_;  // the overlay's picture is on the screen, the overlay clear
    QTimer showLimit_;  // the overlay is made opaque at the latest then
};

} // namespace morvane
