#include "platform/screen/portal/portalfile.h"

#include "core/errors.h"
#include "core/screenfit.h"
#include "platform/files/atomicfile.h"
#include "platform/files/filedescriptor.h"
#include "platform/files/systemreason.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

constexpr qint64 ReadChunk = qint64(1) << 20;

std::string quoted(const QString& path) {
    return "\"" + path.toStdString() + "\"";
}

const std::string LeftInPlace = ". The file is left where it is";

// The path names something the portal has not made for this request.
[[noreturn]] void notMadeForUs(const QString& path, const std::string& why) {
    throw ScreenError("The desktop's screenshot portal named " + quoted(path) +
                      ", which is not a picture it has just made: " + why + LeftInPlace);
}

[[noreturn]] void cannotRead(const QString& path, const std::string& why, bool left = true) {
    throw ScreenError("Cannot read the desktop's picture of the screen " + quoted(path) + ": " +
                      why + (left ? LeftInPlace : std::string()));
}

[[noreturn]] void cannotRead(const QString& path, int errnoValue) {
    cannotRead(path, systemReason(errnoValue), errnoValue != ENOENT);
}

bool operator<(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

bool operator!=(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec || a.tv_nsec != b.tv_nsec;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Refuses what the portal cannot have made for this request. The change time (ctime) and not
// the birth time: a portal may write the picture over its own earlier file of the same name
// (xdg-desktop-portal-wlr writes /tmp/out.png each time), which keeps its birth but not its
// change time.
void expectMadeForRequest(const QString& path, const struct stat& status, const timespec& asked) {
    if (S_ISLNK(status.st_mode))
        notMadeForUs(path, "it is a symbolic link");
    if (S_ISDIR(status.st_mode))
        notMadeForUs(path, "it is a folder");
    if (S_ISFIFO(status.st_mode))
        notMadeForUs(path, "it is a FIFO (named pipe)");
    if (!S_ISREG(status.st_mode))
        notMadeForUs(path, "it is a socket or a device, not a regular file");
    if (status.st_uid != ::geteuid())
        notMadeForUs(path, "it belongs to another user (" + std::to_string(status.st_uid) + ")");
    if (status.st_ctim < asked)
        notMadeForUs(path, "it was last changed before the picture was asked for");
}

// The file's `size` bytes, through `fd`; its end must come right after them.
QByteArray readWhole(const QString& path, int fd, qint64 size,
                     std::chrono::steady_clock::time_point deadline) {
    QByteArray bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        cannotRead(path, "it is too large (" + std::to_string(size) + " bytes)");
    }
    qint64 done = 0;
    for (;;) {
        // One more byte than expected shows a file that grows.
        char extra = 0;
        char* into = done < size ? bytes.data() + done : &extra;
        const qint64 want = done < size ? std::min(ReadChunk, size - done) : 1;
        const ssize_t n = ::read(fd, into, std::size_t(want));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            cannotRead(path, errno);
        }
        if (n == 0)
            break;
        if (done >= size)
            cannotRead(path, "it grew while it was read, so it was still being written");
        done += n;
        if (done < size && std::chrono::steady_clock::now() > deadline)
            cannotRead(path, "it was not read within the time allowed for the picture");
    }
    if (done < size)
        cannotRead(path, "it shrank while it was read, so it was still being written");
    return bytes;
}

} // namespace

timespec fileSystemNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

QImage takePortalPicture(const QString& path, const timespec& asked, QSize desktop,
                         std::chrono::steady_clock::time_point deadline) {
    // Everything happens relative to the folder, opened once: the checks, the read and the
    // removal all concern the same entry of the same folder.
    const QByteArray local = QFile::encodeName(path);
    const qsizetype slash = local.lastIndexOf('/');
    if (slash < 0)
        cannotRead(path, "the portal named no absolute path", false);
    const QByteArray folderName = slash == 0 ? QByteArray("/") : local.left(slash);
    const QByteArray name = local.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        notMadeForUs(path, "it is a folder");
    const FileDescriptor folder(::open(folderName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        cannotRead(path, errno);

    struct stat named {};
    if (::fstatat(folder.get(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        cannotRead(path, errno);
    expectMadeForRequest(path, named, asked);

    // Neither a link nor a FIFO put there since the check is followed or waited for.
    const FileDescriptor file(::openat(folder.get(), name.constData(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        cannotRead(path, errno);
    struct stat before {};
    if (::fstat(file.get(), &before) != 0)
        cannotRead(path, errno);
    expectMadeForRequest(path, before, asked);
    if (!sameFile(before, named))
        cannotRead(path, "it was replaced by another file while it was opened");

    QByteArray bytes = readWhole(path, file.get(), before.st_size, deadline);
    struct stat after {};
    if (::fstat(file.get(), &after) != 0)
        cannotRead(path, errno);
    if (after.st_size != before.st_size || after.st_mtim != before.st_mtim)
        cannotRead(path, "it changed while it was read, so it was still being written");

    QBuffer buffer(&bytes);
    // The name's suffix as a hint first, as when a reader opens a file by its name.
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLatin1());
    const QImage picture = reader.read();
    if (picture.isNull())
        cannotRead(path, reader.errorString().toStdString());
    if (screenFit(picture.size(), desktop) == ScreenFit::Mismatch)
        throw ScreenError("The desktop's picture of the screen " + quoted(path) + " is " +
                          std::to_string(picture.width()) + " x " +
                          std::to_string(picture.height()) + " pixels, which does not fit the " +
                          std::to_string(desktop.width()) + " x " +
                          std::to_string(desktop.height()) + " of the X desktop" + LeftInPlace);

    // The program's only output is the file the user names: the portal's goes, if the name
    // still stands for the file that was read.
    struct stat now {};
    if (::fstatat(folder.get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return picture; // gone already
        cannotRead(path, errno);
    }
    if (!sameFile(now, before))
        cannotRead(path, "it was replaced by another file while it was read");
    if (::unlinkat(folder.get(), name.constData(), 0) != 0)
        throw ScreenError("Cannot remove the desktop's picture of the screen " + quoted(path) +
                          " once read: " + systemReason(errno));
    return picture;
}

} // namespace morvane
