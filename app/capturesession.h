#pragma once

#include "platform/screen/screensource.h"
#include "platform/windows/windowplacement.h"

#include <QObject>
#include <QPoint>
#include <chrono>
#include <memory>

class QWidget;

namespace morvane {

class TForm2;
class TForm3;
class WindowSystem;

// One capture from C to its end: idle, then frozen (the overlay up, its preview hidden), then
// previewing (the preview open), then idle again; closing the overlay without a selection, or a
// screen that cannot be read, goes straight back to idle. It makes the capture's two windows
// once, owns them, keeps them hidden between captures and destroys them with itself; the
// program's references Form2 and Form3 name them. Where the windows go and which is active is
// the placement's, over the window system it is given.
class CaptureSession : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Frozen, Previewing };

    // toolbar: hidden while the screen is read, kept above the overlay, active at the end; its
    // frame belongs at `home`. windows: the desktop the windows are placed on. source: where the
    // screen is read; presenter: how the overlay shows it, or null for the toolkit's painting.
    CaptureSession(QWidget& toolbar, QPoint home, WindowSystem& windows,
                   std::unique_ptr<ScreenSource> source, std::unique_ptr<FramePresenter> presenter);
    ~CaptureSession() override;

    State state() const { return state_; }
    ScreenSource& source() const { return *source_; }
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
    // Ends a freeze without a selection, as a close of the overlay does; nothing otherwise.
    void cancel();

signals:
    // The overlay is up: "&C" is disabled.
    void frozen();
    // The capture is over: "&C" is enabled again.
    void ended();

private:
    void makeWindows();
    void overlayClosing(bool selected);
    void previewClosing();

    QWidget& toolbar_;
    std::unique_ptr<ScreenSource> source_;
    std::unique_ptr<FramePresenter> presenter_;
    WindowSystem& windowSystem_;
    WindowPlacement placement_;
    // Destroyed before the placement, the overlay (the newer) first.
    std::unique_ptr<TForm2> preview_;
    std::unique_ptr<TForm3> overlay_;
    State state_ = State::Idle;
};

} // namespace morvane
