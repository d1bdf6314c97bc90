#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// Moving bytes through a file descriptor whole: the loops every caller would otherwise write,
// with their interruptions, short transfers and waits. Each returns 0 or the errno of the
// failure.
namespace morvane {

using IoDeadline = std::chrono::steady_clock::time_point;
inline constexpr IoDeadline NoDeadline = IoDeadline::max();

// Waits until the descriptor is ready for `events` (poll's POLLIN, POLLOUT), or an error or
// hang-up is there for the next call to report; ETIMEDOUT at the deadline.
int waitReady(int fd, short events, IoDeadline deadline);

// Writes every byte from the descriptor's offset. A socket whose reader has gone reports EPIPE
// instead of raising SIGPIPE, which would end the program. A descriptor that would block (a
// non-blocking socket whose buffer is full) is waited for until the deadline: ETIMEDOUT then.
int writeAll(int fd, const void* data, std::size_t size, IoDeadline deadline = NoDeadline);

// Reads exactly `size` bytes, waiting for each until the deadline (ETIMEDOUT then). ENODATA when
// the descriptor ends first.
int readExactly(int fd, void* data, std::size_t size, IoDeadline deadline = NoDeadline);

// Reads everything from the descriptor's offset to its end into `content` (ENOMEM when it does
// not fit in memory).
int readToEnd(int fd, std::string& content) noexcept;

} // namespace morvane
