/*
 * Makes memory that this process and a Wayland compositor both see, and wraps it as a buffer the
 * compositor can copy an output into. ShmBuffer::make() works out the byte count, has a ShmMapping
 * create and map a file of that size, hands the file's descriptor over as a pool and cuts one
 * buffer from it. The mapping is shared, so a frame's pixels can outlive the ShmBuffer.
 */
#include "platform/screen/wayland/shmbuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace morvane {

// Each early return leaves data_ null, which valid() reports; a descriptor already open by then is
// closed by the destructor.
ShmMapping::ShmMapping(std::size_t size) {
    if (size == 0)
        return;
    fd_ = memfd_create("morvane-screen", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd_ < 0)
        return;
    // The compositor may only write into it: sealed so that nobody can shrink it under the
    // mapping, which would end this process with SIGBUS.
    if (ftruncate(fd_, off_t(size)) != 0 ||
        fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return;
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (data == MAP_FAILED)
        return;
    data_ = static_cast<unsigned char*>(data);
    size_ = size;
}

ShmMapping::~ShmMapping() {
    if (data_)
        munmap(data_, size_);
    if (fd_ >= 0)
        close(fd_);
}

std::unique_ptr<ShmBuffer> ShmBuffer::make(wl_shm* shm, uint32_t format, QSize size,
                                           int bytesPerLine) {
    // A pixel takes 4 bytes, so a row of 1920 needs at least 7680; longer, padded rows are
    // accepted.
    if (size.isEmpty() || bytesPerLine < 4 * size.width())
        return nullptr;
    std::unique_ptr<ShmBuffer> made(new ShmBuffer);
    made->mapping_ =
        std::make_shared<ShmMapping>(std::size_t(bytesPerLine) * std::size_t(size.height()));
    if (!made->mapping_->valid())
        return nullptr;
    made->pool_.reset(wl_shm_create_pool(shm, made->mapping_->fd(), int(made->mapping_->size())));
    if (!made->pool_)
        return nullptr;
    made->buffer_.reset(wl_shm_pool_create_buffer(made->pool_.get(), 0, size.width(), size.height(),
                                                  bytesPerLine, format));
    if (!made->buffer_)
        return nullptr;
    made->format_ = format;
    made->size_ = size;
    made->bytesPerLine_ = bytesPerLine;
    return made;
}

} // namespace morvane
