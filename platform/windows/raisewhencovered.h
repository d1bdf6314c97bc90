#pragma once

#include <QAbstractNativeEventFilter>

class QWidget;

namespace morvane {

// Keeps a window above every other where nobody else does (no window manager, or one that drops
// the window's request to stay on top): whenever another window covers it, it is raised again.
class RaiseWhenCovered : public QAbstractNativeEventFilter {
public:
    explicit RaiseWhenCovered(QWidget* window);
    ~RaiseWhenCovered() override;
    RaiseWhenCovered(const RaiseWhenCovered&) = delete;
    RaiseWhenCovered& operator=(const RaiseWhenCovered&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void watchVisibility();

    QWidget* window_;
    bool watching_ = false; // its visibility changes are asked for
};

} // namespace morvane
