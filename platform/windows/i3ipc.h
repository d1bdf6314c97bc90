#pragma once

#include <QByteArray>

#include <chrono>

// i3's own way of being asked: commands through the IPC socket whose path it puts on the root
// window, as its i3-msg tool sends them.
namespace morvane {

// The socket's path, or nothing when i3 does not run.
QByteArray i3SocketPath();

// Runs one command; true when i3 answered that it succeeded. The whole exchange, from the
// connection on, ends within `limit`: a socket that takes no connection, never answers or
// answers slowly is given up at the limit.
bool runI3Command(const QByteArray& socketPath, const QByteArray& command,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(500));

} // namespace morvane
