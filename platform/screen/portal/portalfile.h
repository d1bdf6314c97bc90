#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <ctime>

namespace morvane {

// Now, as the file system would stamp a file changed now: its coarse clock, which lags the
// precise one by up to a tick, so that a file made after this moment never looks older.
timespec fileSystemNow();

// Takes the picture of the screen out of the file the desktop's Screenshot portal named in its
// answer, and removes the file, but only when it is the one the portal made for this request:
// a regular file (not a symbolic link), the user's own, changed no earlier than `asked` (taken
// with fileSystemNow() before the request), not changing while it is read, holding a picture
// that fits the X desktop of size `desktop` (screenFit). It is read through one descriptor,
// opened without following a link and without waiting: a FIFO or a device is refused before
// it is opened. Reading ends by `deadline` (checked between reads of a megabyte each). Whatever
// else the path names is left where it is, and a ScreenError names it and says why.
QImage takePortalPicture(const QString& path, const timespec& asked, QSize desktop,
                         std::chrono::steady_clock::time_point deadline);

} // namespace morvane
