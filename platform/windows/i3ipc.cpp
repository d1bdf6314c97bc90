#include "platform/windows/i3ipc.h"

#include "platform/files/filedescriptor.h"
#include "platform/x11/atoms.h"
#include "platform/x11/connection.h"

#include <QDeadlineTimer>

#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace morvane {

namespace {

constexpr char Magic[] = "i3-ipc";
constexpr std::size_t MagicSize = sizeof Magic - 1;
constexpr std::size_t HeaderSize = MagicSize + 8; // then the payload's length and the type
constexpr std::uint32_t RunCommand = 0;

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size, QDeadlineTimer deadline) {
    while (size > 0) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, int(std::max<qint64>(0, deadline.remainingTime()))) <= 0)
            return false;
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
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
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

bool runI3Command(const QByteArray& socketPath, const QByteArray& command,
                  std::chrono::milliseconds limit) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.isEmpty() || std::size_t(socketPath.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    const QDeadlineTimer deadline(limit);
    QByteArray message(Magic, MagicSize);
    const std::uint32_t header[2] = {std::uint32_t(command.size()), RunCommand};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message.append(command);
    if (!writeAll(socket.get(), message.constData(), std::size_t(message.size())))
        return false;
    char replyHeader[HeaderSize];
    if (!readAll(socket.get(), replyHeader, HeaderSize, deadline) ||
        std::memcmp(replyHeader, Magic, MagicSize) != 0)
        return false;
    std::uint32_t length = 0;
    std::memcpy(&length, replyHeader + MagicSize, sizeof length);
    if (length > 65536)
        return false;
    QByteArray reply(qsizetype(length), '\0');
    if (!readAll(socket.get(), reply.data(), length, deadline))
        return false;
    // One result for the one command: [{"success":true}]
    return reply.contains("\"success\":true") && !reply.contains("\"success\":false");
}

} // namespace morvane
