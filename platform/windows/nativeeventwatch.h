#pragma once

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

namespace morvane {

// A filter of the window system's own events, installed on the application for as long as it
// lives. The filter is called only from the event loop, never while it is being made or undone.
class NativeEventWatch : public QAbstractNativeEventFilter {
public:
    NativeEventWatch(const NativeEventWatch&) = delete;
    NativeEventWatch& operator=(const NativeEventWatch&) = delete;

protected:
    NativeEventWatch() {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installNativeEventFilter(this);
    }
    ~NativeEventWatch() override {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }
};

} // namespace morvane
