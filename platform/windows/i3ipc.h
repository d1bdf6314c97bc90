#pragma once

#include <QByteArray>

#include <chrono>

// i3's own way of being asked: commands through the IPC socket whose path it puts on the root
// window, as its i3-msg tool sends them. sway takes the same commands on a socket of its own.
namespace morvane {

// The socket's path, or nothing when neither runs: i3's on the root window, or, where the X
// server is XWayland, sway's as its SWAYSOCK names it for the programs it starts (sway puts
// nothing on XWayland's root window).
QByteArray i3SocketPath();

// Runs one command; true when i3 answered that it succeeded. The whole exchange, from the
// connection on, ends within `limit`: a socket that takes no connection, never answers or
// answers slowly is given up at the limit.
bool runI3Command(const QByteArray& socketPath, const QByteArray& command,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(500));

} // namespace morvane
