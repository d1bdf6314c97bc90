#include "platform/screen/x11/shmsegment.h"

#include "platform/x11/connection.h"

#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace morvane {

ShmSegment::ShmSegment(xcb_connection_t* connection, std::size_t size) : connection_(connection) {
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return;
    void* address = shmat(id, nullptr, 0);
    // Marked for removal while this process is its only user and before anything can go wrong:
    // the segment then lives exactly as long as its attachments, and a kill at any later moment
    // leaves nothing behind. Linux still lets the X server attach a marked segment by its id.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1))
        return;
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    const x11::Reply<xcb_generic_error_t> error(
        xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, id, false)));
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

std::ptrdiff_t ShmSegment::offsetOf(const unsigned char* first, std::size_t bytes) const {
    if (!address_ || first < address_ || first + bytes > address_ + size_)
        return -1;
    return first - address_;
}

} // namespace morvane
