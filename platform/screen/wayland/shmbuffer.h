#pragma once

#include "platform/screen/screensource.h"
#include "platform/screen/wayland/waylandclient.h"

#include <QSize>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace morvane {

// Memory shared with a Wayland compositor through a file that has no name, mapped into this
// process. A frame over its pixels keeps it mapped; nothing else can open it.
class ShmMapping : public FrameMemory {
public:
    // Check valid(): the file or the mapping may not be made (no memory).
    explicit ShmMapping(std::size_t size);
    ~ShmMapping() override;
    ShmMapping(const ShmMapping&) = delete;
    ShmMapping& operator=(const ShmMapping&) = delete;

    bool valid() const { return data_ != nullptr; }
    int fd() const { return fd_; }
    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    int fd_ = -1;
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// A wl_buffer over a mapping of its own, of one size, row length and pixel format: what a
// compositor copies an output into.
class ShmBuffer {
public:
    // Null when the memory cannot be had.
    static std::unique_ptr<ShmBuffer> make(wl_shm* shm, uint32_t format, QSize size,
                                           int bytesPerLine);

    bool fits(uint32_t format, QSize size, int bytesPerLine) const {
        return format == format_ && size == size_ && bytesPerLine == bytesPerLine_;
    }
    // Whether a frame still holds the pixels: the compositor must not write over them then.
    bool pinned() const { return mapping_.use_count() > 1; }

    wl_buffer* buffer() const { return buffer_.get(); }
    const std::shared_ptr<ShmMapping>& mapping() const { return mapping_; }
    uint32_t format() const { return format_; }
    QSize size() const { return size_; }
    int bytesPerLine() const { return bytesPerLine_; }

private:
    ShmBuffer() = default;

    std::shared_ptr<ShmMapping> mapping_;
    wayland::ShmPool pool_;
    wayland::Buffer buffer_;
    uint32_t format_ = 0;
    QSize size_;
    int bytesPerLine_ = 0;
};

} // namespace morvane
