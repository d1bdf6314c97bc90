#include "platform/screen/screensource.h"

namespace morvane {

Frame::Frame(QImage image, QPoint origin)
    : image_(image.format() == QImage::Format_RGB32 ? std::move(image)
                                                    : image.convertToFormat(QImage::Format_RGB32)),
      origin_(origin) {}

Frame::Frame(uchar* bits, QSize size, qsizetype bytesPerLine, QPoint origin,
             std::shared_ptr<const FrameMemory> memory)
    : origin_(origin), memory_(std::move(memory)) {
    // The image's own reference count pins the memory too, so that a shallow copy of the image
    // taken anywhere never outlives the pixels it points to.
    auto* pin = new std::shared_ptr<const FrameMemory>(memory_);
    image_ = QImage(
        bits, size.width(), size.height(), bytesPerLine, QImage::Format_RGB32,
        [](void* p) { delete static_cast<std::shared_ptr<const FrameMemory>*>(p); }, pin);
}

} // namespace morvane
