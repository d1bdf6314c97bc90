#pragma once

#include "platform/screen/screensource.h"

#include <cstddef>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace morvane {

// A shared-memory segment attached to this process and to the X server, for pixels that go
// between the two without a copy through the socket. It is marked for removal as soon as the
// server has attached it, so it never outlives the program, and its mode keeps other users from
// reading the screen through it.
class ShmSegment : public FrameMemory {
public:
    // Check valid(): the segment may not be made (no memory, a server on another machine).
    ShmSegment(xcb_connection_t* connection, std::size_t size);
    ~ShmSegment() override;
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    bool valid() const { return address_ != nullptr; }
    unsigned char* data() const { return address_; }
    std::size_t size() const { return size_; }
    xcb_shm_seg_t id() const { return segment_; }
    // The offset of these bytes in the segment, or -1 when they do not all lie inside it.
    std::ptrdiff_t offsetOf(const unsigned char* first, std::size_t bytes) const;

private:
    xcb_connection_t* connection_;
    unsigned char* address_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
    std::size_t size_ = 0;
};

} // namespace morvane
