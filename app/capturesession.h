#pragma once

#include "platform/desktop.h"
#include "platform/screensource.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

class QWidget;

namespace morvane {

class TForm2;
class TForm3;

// The overlay waits this long after the toolbar was hidden before it reads the screen, for the
// window manager to take the toolbar away.
inline constexpr std::chrono::milliseconds GrabDelay(50);

// One capture from C to its end, and the two windows it shows: idle, then frozen (the overlay
// up, its preview hidden), then previewing (the preview open), then idle again; closing the
// overlay without a selection, or a screen that cannot be read, goes straight back to idle. The
// overlay and the preview are made once and kept, hidden, between captures.
//
// While the overlay is up it covers the whole desktop and is the active window, and the toolbar
// stays visible above it: the toolbar is the overlay's transient, mapped after it, and hands the
// activation back to it when clicked.
class CaptureSession : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Frozen, Previewing };

    // toolbar: hidden while the screen is read, kept above the overlay, activated at the end.
    CaptureSession(QWidget& toolbar, ScreenSource& source, FramePresenter* presenter);
    ~CaptureSession() override;

    State state() const { return state_; }
    ScreenSource& source() const { return source_; }
    // The preview of the capture under way (hidden while frozen); null when idle.
    TForm2* preview() const;

    // Makes the two windows and readies the screen source, so that the first capture pays for
    // neither. Captures work without it.
    void prepare();
    // Starts a capture: hides the toolbar, freezes the screen into the overlay and shows the
    // toolbar again above it. Only when idle. Throws ScreenError when the screen cannot be read;
    // the capture is then over and the toolbar back.
    void start();
    // After the preview's picture was saved: the preview closes, unless the overlay is still up.
    void saved();

signals:
    // The overlay is up: "&C" is disabled.
    void frozen();
    // The capture is over: "&C" is enabled again.
    void ended();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeWindows();
    void overlayClosing(bool selected);
    void previewClosing();
    void showToolbar();
    void giveToolbarBack();
    // Makes the overlay cover the whole desktop where the window manager put it elsewhere.
    void checkCover();

    QWidget& toolbar_;
    ScreenSource& source_;
    FramePresenter* presenter_;
    DesktopClock clock_;
    KeepAboveWithoutWindowManager keepAbove_;
    State state_ = State::Idle;
    QPointer<TForm2> preview_;
    QPointer<TForm3> overlay_;
    bool overlayActivated_ = false; // this capture's overlay has been shown and activated
    bool overlayFullScreen_ = true; // this capture's overlay is full screen, not a plain window
    bool overlaySpans_ = false;     // and full screen over several monitors
    int coverSteps_ = 0; // what has been asked of the window manager to cover the desktop
    QTimer placing_;     // the window manager is carrying out the last of those requests
    QTimer revealing_;   // the overlay's picture is on the screen, the overlay still transparent
};

} // namespace morvane
