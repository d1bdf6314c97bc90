#pragma once

#include <QImage>
#include <QSize>
#include <QtGui/qwindowdefs.h>

namespace morvane {

// The screen's pixels: a block of the given size from the primary screen's top-left corner.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // Format_RGB32; a null image when the grab failed. The image may share the grabber's memory,
    // so it stays valid only until the next grab.
    virtual QImage grab(const QSize& size) = 0;

    // Whether present() can put pictures straight onto the screen's windows. A grabber that can
    // shows a frozen screen without copying it through the toolkit's backing store.
    virtual bool canPresent() const { return false; }
    // Puts `area` of `picture` onto the native window at `at` in the window's coordinates. The
    // picture is one this grabber returned, or any other Format_RGB32 image.
    virtual void present(const QImage& picture, const QRect& area, WId window, QPoint at) {}
};

// A screen that shows a fixed picture, for tests and for desktops the program cannot read.
class PictureScreen : public ScreenGrabber {
public:
    explicit PictureScreen(QImage picture) : picture_(std::move(picture)) {}
    QImage grab(const QSize& size) override {
        ++grabs;
        if (picture_.isNull())
            return {};
        return picture_.copy(QRect(QPoint(0, 0), size)).convertToFormat(QImage::Format_RGB32);
    }
    int grabs = 0;

private:
    QImage picture_;
};

} // namespace morvane
