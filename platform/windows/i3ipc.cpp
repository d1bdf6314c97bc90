#include "platform/windows/i3ipc.h"

#include "platform/files/descriptorio.h"
#include "platform/files/filedescriptor.h"
#include "platform/x11/atoms.h"
#include "platform/x11/connection.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace morvane {

namespace {

constexpr char Magic[] = "i3-ipc";
constexpr std::size_t MagicSize = sizeof Magic - 1;
constexpr std::size_t HeaderSize = MagicSize + 8; // then the payload's length and the type
constexpr std::uint32_t RunCommand = 0;
constexpr std::uint32_t MaxReply = 65536;
// How often a socket whose queue of connections is full is tried again.
constexpr std::chrono::milliseconds ConnectRetry(10);

// Connects without blocking: a socket that takes no connection now (its owner stopped accepting
// and its queue is full) would otherwise hold the program inside connect() for as long as it
// lives.
bool connectBefore(int fd, const sockaddr_un& address, IoDeadline deadline) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return true;
        if (errno == EINPROGRESS || errno == EINTR) {
            int error = 0;
            socklen_t size = sizeof error;
            return waitReady(fd, POLLOUT, deadline) == 0 &&
                   ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        // Linux's answer for a Unix socket whose queue is full: a place may come free.
        if (errno != EAGAIN)
            return false;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= left.zero())
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, ConnectRetry));
    }
}

} // namespace

QByteArray i3SocketPath() {
    xcb_connection_t* c = x11::applicationConnection();
    const xcb_screen_t* screen = c ? x11::screenOf(c, x11::applicationScreenNumber()) : nullptr;
    const xcb_atom_t property = x11::atoms().I3_SOCKET_PATH;
    if (!screen || property == XCB_ATOM_NONE)
        return {};
    x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, false, screen->root, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    if (reply && reply->format == 8 && xcb_get_property_value_length(reply.get()) > 0)
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    // The environment's socket is sway's only for the X windows of its own XWayland: an X server
    // of another kind started from a sway session (Xephyr) is not sway's to arrange. Whether the
    // server is XWayland does not change while the program runs.
    static const bool xwayland = x11::serverIsXWayland(c, screen);
    return xwayland ? qgetenv("SWAYSOCK") : QByteArray();
}

bool runI3Command(const QByteArray& socketPath, const QByteArray& command,
                  std::chrono::milliseconds limit) {
    const IoDeadline deadline = std::chrono::steady_clock::now() + limit;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.isEmpty() || std::size_t(socketPath.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket || !connectBefore(socket.get(), address, deadline))
        return false;
    QByteArray message(Magic, MagicSize);
    const std::uint32_t header[2] = {std::uint32_t(command.size()), RunCommand};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message.append(command);
    if (writeAll(socket.get(), message.constData(), std::size_t(message.size()), deadline) != 0)
        return false;
    char replyHeader[HeaderSize];
    if (readExactly(socket.get(), replyHeader, HeaderSize, deadline) != 0 ||
        std::memcmp(replyHeader, Magic, MagicSize) != 0)
        return false;
    std::uint32_t length = 0;
    std::memcpy(&length, replyHeader + MagicSize, sizeof length);
    if (length > MaxReply)
        return false;
    QByteArray reply(qsizetype(length), '\0');
    if (readExactly(socket.get(), reply.data(), length, deadline) != 0)
        return false;
    // One result for the one command: [{"success":true}]
    return reply.contains("\"success\":true") && !reply.contains("\"success\":false");
}

} // namespace morvane
