#pragma once

#include "owndisplay.h"

#include <cstddef>
#include <xcb/shm.h>

namespace bench {

// The fastest way to read the root window: one MIT-SHM GetImage into a segment made and touched
// beforehand, on a connection of its own. No checks beyond what a grab needs; this is the limit
// the program's grab is held against.
class RawShmGrab {
public:
    RawShmGrab();
    ~RawShmGrab();
    RawShmGrab(const RawShmGrab&) = delete;
    RawShmGrab& operator=(const RawShmGrab&) = delete;

    bool valid() const { return data_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The whole screen into the segment; false when the server refused.
    bool grab();
    const unsigned char* data() const { return data_; }

private:
    OwnDisplay display_;
    int width_ = 0;
    int height_ = 0;
    xcb_shm_seg_t segment_ = 0;
    unsigned char* data_ = nullptr;
};

// The whole screen through a plain GetImage on a connection of its own: the bytes travel over the
// socket. Returns the number of bytes received, 0 on failure.
class RawGetImage {
public:
    std::size_t grab();

private:
    OwnDisplay display_;
};

} // namespace bench
