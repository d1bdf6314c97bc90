/*
 * Reads the root window's pixels in two ways: into a shared memory segment that the server fills,
 * and as a reply carrying the bytes. The segment is set up once in the constructor, and data_
 * stays null unless the whole setup succeeded, so grab and the destructor test that pointer alone.
 */
#include "rawgrab.h"

#include "platform/x11/connection.h"

#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

using morvane::x11::Reply;

namespace bench {

RawShmGrab::RawShmGrab() {
    const xcb_screen_t* screen = display_.screen();
    if (!screen)
        return;
    xcb_connection_t* c = display_.connection();
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
    // Four bytes a pixel: 1920 x 1080 needs 8294400. The cast comes first so that the product is
    // not computed in int.
    const std::size_t bytes = std::size_t(width_) * height_ * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return;
    void* address = shmat(id, nullptr, 0);
    segment_ = xcb_generate_id(c);
    // Waits for the server's answer, so its attachment is settled before the id is marked for
    // removal.
    Reply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_shm_attach_checked(c, segment_, id, false)));
    // The kernel frees a marked segment once its last attachment goes, even after a crash. Marking
    // ahead of both failure returns covers them too.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1))
        return;
    if (error) {
        shmdt(address);
        return;
    }
    data_ = static_cast<unsigned char*>(address);
    // Writing every page now keeps the page faults out of the first grab.
    std::memset(data_, 0, bytes);
}

RawShmGrab::~RawShmGrab() {
    if (!data_)
        return;
    xcb_shm_detach(display_.connection(), segment_);
    xcb_flush(display_.connection());
    shmdt(data_);
}

bool RawShmGrab::grab() {
    if (!data_)
        return false;
    xcb_connection_t* c = display_.connection();
    // The reply holds no pixels; it comes once the server has written them to the segment, so
    // data_ is complete on true.
    Reply<xcb_shm_get_image_reply_t> reply(
        xcb_shm_get_image_reply(c,
                                xcb_shm_get_image(c, display_.screen()->root, 0, 0, width_, height_,
                                                  ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
                                nullptr));
    return reply != nullptr;
}

std::size_t RawGetImage::grab() {
    const xcb_screen_t* screen = display_.screen();
    if (!screen)
        return 0;
    xcb_connection_t* c = display_.connection();
    Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                          screen->width_in_pixels, screen->height_in_pixels, ~0u),
                            nullptr));
    // Counts the pixel data alone, without the reply's header.
    return reply ? std::size_t(xcb_get_image_data_length(reply.get())) : 0;
}

} // namespace bench
