/*
 * Moves bytes through a descriptor in loops that resume after signals and short transfers, and
 * hands failures back as errno values instead of throwing. The exact read and the write share one
 * wait, which polls against an absolute deadline, so time already spent counts however often a
 * loop goes round. Reading to the end takes no deadline and never polls.
 */
#include "platform/files/descriptorio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvane {

namespace {

// Linux moves at most about 2 GiB in one call; larger counts are not even defined for write.
constexpr std::size_t MaxChunk = std::size_t(1) << 30;

// poll's timeout for the time left: -1 (forever) without a deadline, rounded up so that the
// wait never ends before the deadline.
int pollTimeout(IoDeadline deadline) {
    if (deadline == NoDeadline)
        return -1;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero())
        return 0;
    // With 2.1 ms left this gives 3; cut down to 2, poll could report a timeout too early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return int(std::min<decltype(ms)>(ms, INT_MAX));
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

int waitReady(int fd, short events, IoDeadline deadline) {
    for (;;) {
        pollfd ready{fd, events, 0};
        const int n = ::poll(&ready, 1, pollTimeout(deadline));
        if (n > 0)
            return 0;
        if (n == 0)
            return ETIMEDOUT;
        // After a signal the timeout is worked out afresh from the deadline, so repeated signals
        // do not lengthen the wait.
        if (errno != EINTR)
            return errno;
    }
}

int writeAll(int fd, const void* data, std::size_t size, IoDeadline deadline) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    bool socket = true; // until the system says otherwise
    while (size > 0) {
        const std::size_t chunk = std::min(size, MaxChunk);
        const ssize_t n =
            socket ? ::send(fd, bytes, chunk, MSG_NOSIGNAL) : ::write(fd, bytes, chunk);
        if (n < 0) {
            // send refuses a file or a pipe before moving any byte, so the same chunk goes out
            // again through write, and later chunks go there directly.
            if (errno == ENOTSOCK && socket) {
                socket = false;
                continue;
            }
            if (errno == EINTR)
                continue;
            if (wouldBlock(errno)) {
                if (const int error = waitReady(fd, POLLOUT, deadline))
                    return error;
                continue;
            }
            return errno;
        }
        // No progress on a chunk that is not empty: going on could loop forever.
        if (n == 0)
            return EIO;
        bytes += n;
        size -= std::size_t(n);
    }
    return 0;
}

int readExactly(int fd, void* data, std::size_t size, IoDeadline deadline) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        // With a deadline even a blocking descriptor is only read once it has something.
        if (deadline != NoDeadline) {
            if (const int error = waitReady(fd, POLLIN, deadline))
                return error;
        }
        const ssize_t n = ::read(fd, bytes, std::min(size, MaxChunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (wouldBlock(errno)) {
                if (const int error = waitReady(fd, POLLIN, deadline))
                    return error;
                continue;
            }
            return errno;
        }
        // The end came before `size` bytes; those already read stay in `data`, but their number is
        // not reported.
        if (n == 0)
            return ENODATA;
        bytes += n;
        size -= std::size_t(n);
    }
    return 0;
}

int readToEnd(int fd, std::string& content) noexcept {
    try {
        content.clear();
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // EAGAIN ends the read too, and `content` keeps what came before the failure.
                return errno;
            }
            if (n == 0)
                return 0;
            content.append(buffer, std::size_t(n));
        }
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

} // namespace morvane
