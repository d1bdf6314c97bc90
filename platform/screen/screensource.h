#pragma once

#include <QImage>
#include <QRect>
#include <QtGui/qwindowdefs.h>

#include <memory>

namespace morvane {

// Memory a source keeps its pixels in, such as a segment shared with the X server. Every frame
// over it, and every shallow copy of such a frame's image, keeps it alive.
class FrameMemory {
public:
    virtual ~FrameMemory() = default;
};

// A picture of a rectangle of the virtual desktop: Format_RGB32, its pixel (0, 0) at `area()`'s
// top-left corner in desktop (root window) coordinates.
class Frame {
public:
    Frame() = default;
    // A picture that owns its pixels.
    Frame(QImage image, QPoint origin);
    // A picture over `memory`, pinned until the frame and every shallow copy of its image is gone.
    Frame(uchar* bits, QSize size, qsizetype bytesPerLine, QPoint origin,
          std::shared_ptr<const FrameMemory> memory);

    bool isNull() const { return image_.isNull(); }
    const QImage& image() const { return image_; }
    QRect area() const { return QRect(origin_, image_.size()); }
    // Where the pixels live when the source keeps them; null when the image owns them.
    const FrameMemory* memory() const { return memory_.get(); }

private:
    QImage image_;
    QPoint origin_;
    std::shared_ptr<const FrameMemory> memory_;
};

// Where the screen's pixels come from.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // Gets ready to grab `area` quickly, paying now for what the first grab would pay (memory to
    // allocate and touch). May take a while; never needed for correctness.
    virtual void prepare(const QRect& area) {}
    // The pixels of `area` of the virtual desktop as it is now, cut to the desktop: monitors come
    // and go while the program runs. A null frame only when the area lies wholly off the
    // desktop; ScreenError, saying why, whenever the screen cannot be read.
    virtual Frame grab(const QRect& area) = 0;
};

// Puts pictures on a native window more directly than the toolkit's own painting.
class FramePresenter {
public:
    virtual ~FramePresenter() = default;
    // Puts `area` of `picture` (Format_RGB32) on `window` with its top-left at `at`, window
    // coordinates. `memory` is where the picture's pixels live when it is a frame's (else null):
    // a presenter may hand the server the pixels from there without copying them.
    virtual void present(const QImage& picture, const FrameMemory* memory, const QRect& area,
                         WId window, QPoint at) = 0;
    // Makes a frame's picture the window's background, which the window system then shows
    // wherever the window is exposed, from the moment it is mapped, without a paint of the
    // program's. False when the presenter cannot do that with this picture.
    virtual bool setBackground(WId window, const QImage& picture, const FrameMemory* memory) {
        return false;
    }
    // The window has no background picture again, and its frame may be let go.
    virtual void clearBackground(WId window) {}
};

} // namespace morvane
