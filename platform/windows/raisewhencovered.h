#pragma once

#include "platform/windows/nativeeventwatch.h"

#include <QElapsedTimer>
#include <QTimer>

class QWidget;

namespace morvane {

// Keeps a window above every other where nobody else does (no window manager, or one that drops
// the window's request to stay on top): whenever another window covers it, it is raised again.
// Not at any cost: another window that does the same (a second instance of the program) would
// turn that into an endless fight for the top. A raise comes at most a few times a second, and
// against a window that keeps covering it again at once, the window gives up for a while.
class RaiseWhenCovered : public NativeEventWatch {
public:
    explicit RaiseWhenCovered(QWidget* window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void watchVisibility();
    void onCovered();
    void raise();

    QWidget* window_;
    bool watching_ = false;    // its visibility changes are asked for
    bool covered_ = false;     // as its last visibility change said
    QElapsedTimer sinceRaise_; // invalid until the first raise
    int quickReturns_ = 0;     // raises in a row that were covered again at once
    QTimer due_;               // a raise held back, or the end of a pause
};

} // namespace morvane
