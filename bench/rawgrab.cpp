#include "rawgrab.h"

#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace bench {

xcb_screen_t* screenOf(xcb_connection_t* connection, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < number; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

RawShmGrab::RawShmGrab() {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_))
        return;
    const xcb_screen_t* screen = screenOf(connection_, screenNumber);
    if (!screen)
        return;
    root_ = screen->root;
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
    const std::size_t bytes = std::size_t(width_) * height_ * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return;
    void* address = shmat(id, nullptr, 0);
    segment_ = xcb_generate_id(connection_);
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment_, id, false));
    shmctl(id, IPC_RMID, nullptr);
    if (error || address == reinterpret_cast<void*>(-1)) {
        std::free(error);
        return;
    }
    data_ = static_cast<unsigned char*>(address);
    std::memset(data_, 0, bytes);
}

RawShmGrab::~RawShmGrab() {
    if (data_) {
        xcb_shm_detach(connection_, segment_);
        xcb_flush(connection_);
        shmdt(data_);
    }
    xcb_disconnect(connection_);
}

bool RawShmGrab::grab() {
    xcb_shm_get_image_reply_t* reply =
        xcb_shm_get_image_reply(connection_,
                                xcb_shm_get_image(connection_, root_, 0, 0, width_, height_, ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
                                nullptr);
    const bool ok = reply != nullptr;
    std::free(reply);
    return ok;
}

RawGetImage::RawGetImage() {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_))
        return;
    if (const xcb_screen_t* screen = screenOf(connection_, screenNumber)) {
        root_ = screen->root;
        width_ = screen->width_in_pixels;
        height_ = screen->height_in_pixels;
    }
}

RawGetImage::~RawGetImage() {
    xcb_disconnect(connection_);
}

std::size_t RawGetImage::grab() {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, width_, height_, ~0u),
        nullptr);
    const std::size_t bytes = reply ? std::size_t(xcb_get_image_data_length(reply)) : 0;
    std::free(reply);
    return bytes;
}

} // namespace bench
