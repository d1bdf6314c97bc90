/*
 * Maps a System V shared memory segment into this process and has the X server attach it too,
 * filling in the members only when both succeed; a null address_ means there is no segment.
 */
#include "platform/x11shm.h"

#include "platform/x11.h"

#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace morvane {

ShmSegment::ShmSegment(xcb_connection_t* connection, std::size_t size) : connection_(connection) {
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return;
    void* address = shmat(id, nullptr, 0);
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    x11::Reply<xcb_generic_error_t> error;
    if (address != reinterpret_cast<void*>(-1))
        error.reset(
            xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, id, false)));
    // Marked for removal once the server's attach is settled: the memory then lasts until the last
    // detach, so even a crash leaves none behind.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1))
        return;
    if (error) {
        shmdt(address);
        return;
    }
    address_ = static_cast<unsigned char*>(address);
    segment_ = segment;
    size_ = size;
    // Touch every page now: fresh pages are expensive on first use, and this is paid once rather
    // than during a capture.
    std::memset(address_, 0, size_);
}

ShmSegment::~ShmSegment() {
    if (!address_)
        return;
    xcb_shm_detach(connection_, segment_);
    xcb_flush(connection_);
    shmdt(address_);
}

// With size_ 4096, 96 bytes from address_ + 4000 give 4000, while 97 give -1.
std::ptrdiff_t ShmSegment::offsetOf(const unsigned char* first, std::size_t bytes) const {
    if (!address_ || first < address_ || first + bytes > address_ + size_)
        return -1;
    return first - address_;
}

} // namespace morvane
