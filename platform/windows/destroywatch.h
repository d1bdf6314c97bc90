#pragma once

#include "platform/windows/nativeeventwatch.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace morvane {

// Watches for another client destroying a top-level widget's native window while the widget
// lives (`xdotool windowclose`, a window manager that destroys rather than closes), and then calls
// `destroyed` from the event loop. The toolkit still names the dead window in requests until the
// widget lets go of it; the errors those bring are the other client's doing and are dropped.
// Only X11 tells of it: elsewhere nothing is called.
class DestroyWatch : public NativeEventWatch {
public:
    DestroyWatch(QWidget* window, std::function<void()> destroyed);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> window_;
    std::function<void()> destroyed_;
    std::vector<std::uint32_t> dead_; // the native windows destroyed from outside
};

} // namespace morvane
