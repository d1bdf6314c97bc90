#include "platform/files/atomicfile.h"
#include "platform/files/systemreason.h"

#include "core/errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {
namespace {

constexpr int MaxLinkHops = 40; // the kernel's own limit when it follows links in a path
constexpr int TemporaryAttempts = 100;
constexpr std::size_t MaxWriteChunk = std::size_t(1) << 30;

std::string createMessage(const std::string& path, const std::string& reason) {
    return "Cannot create file \"" + path + "\". " + reason;
}

std::string writeMessage(const std::string& path, const std::string& reason) {
    return "Cannot write file \"" + path + "\". " + reason;
}

// Why the file with this status may not be replaced; empty when it may. Bytes written to a FIFO,
// a socket or a device would go to whoever reads it, and a regular file put in its place would
// take it from the program that made it.
std::string refusal(const struct stat& status) {
    if (S_ISREG(status.st_mode))
        return {};
    if (S_ISDIR(status.st_mode))
        return systemReason(EISDIR);
    const char* kind = S_ISFIFO(status.st_mode)   ? "a FIFO (named pipe)"
                       : S_ISSOCK(status.st_mode) ? "a socket"
                       : S_ISCHR(status.st_mode)  ? "a character device"
                       : S_ISBLK(status.st_mode)  ? "a block device"
                                                  : "a special file";
    return std::string("It is ") + kind + ", not a regular file";
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string inFolder(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// Short and unrelated to the target's name, so that it fits wherever the target's name fits;
// hidden, and without the target's extension, so that a file left by a killed program is never
// taken for a picture.
std::string temporaryName() {
    static constexpr std::string_view Letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::uint64_t counter = 0;
    // splitmix64 over the clock, the process and a counter: unlikely to collide, and O_EXCL (or
    // linkat's EEXIST) catches the rare collision anyway.
    std::uint64_t x = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (std::uint64_t(::getpid()) << 32) ^ ++counter * 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    std::string name = ".morvane-";
    for (int i = 0; i < 6; ++i, x /= Letters.size())
        name += Letters[x % Letters.size()];
    return name;
}

// The name under which the system reaches an open file, also one without a name of its own.
std::string procPath(const FileDescriptor& fd) {
    return "/proc/self/fd/" + std::to_string(fd.get());
}

// The process's umask. Reading it with umask() means setting it for a moment, which would
// change the mode of a file another thread creates meanwhile, so the system's report of it
// (Linux 4.7 and later) comes first.
mode_t currentUmask() {
    const FileDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (status) {
        char buffer[4096];
        const ssize_t n = ::read(status.get(), buffer, sizeof buffer - 1);
        if (n > 0) {
            buffer[n] = '\0';
            if (const char* line = std::strstr(buffer, "\nUmask:"))
                return mode_t(std::strtoul(line + 7, nullptr, 8)) & 0777;
        }
    }
    // The stricter mask meanwhile, should another thread create a file.
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// Returns 0 or the errno of the failure.
int readLink(const std::string& path, std::string& target) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        if (std::size_t(n) < buffer.size()) {
            buffer.resize(std::size_t(n));
            target = std::move(buffer);
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Returns 0 or the errno of the failure.
int writeAll(int fd, const unsigned char* data, std::size_t size) {
    off_t offset = 0;
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, std::min(size, MaxWriteChunk), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= std::size_t(n);
        offset += n;
    }
    return 0;
}

// The file's whole content, or false when it cannot be read (a write-only file, say).
bool readAll(int fd, std::string& content) noexcept {
    try {
        content.clear();
        char buffer[65536];
        off_t offset = 0;
        for (;;) {
            const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (n == 0)
                return true;
            content.append(buffer, std::size_t(n));
            offset += n;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Makes the new name itself durable. Too late to report a failure: the target is replaced.
void syncFolder(const std::string& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

} // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), target_(path_) {
    struct stat status {};
    bool exists = false;
    for (int hops = 0;; ++hops) {
        if (::lstat(target_.c_str(), &status) != 0) {
            if (errno != ENOENT)
                throw FileCreateError(createMessage(path_, systemReason(errno)));
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            exists = true;
            break;
        }
        if (hops == MaxLinkHops)
            throw FileCreateError(createMessage(path_, systemReason(ELOOP)));
        std::string link;
        if (const int error = readLink(target_, link))
            throw FileCreateError(createMessage(path_, systemReason(error)));
        target_ = link.front() == '/' ? link : inFolder(folderOf(target_), link);
    }
    if (exists) {
        if (const std::string reason = refusal(status); !reason.empty())
            throw FileCreateError(createMessage(path_, reason));
    }
    folder_ = folderOf(target_);

    int error = openUnnamed();
    // A file system, or a kernel, that cannot make a file without a name.
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)
        error = openNamed();
    if (error == 0)
        return;

    // A folder that takes no new file may still hold a file that may be written.
    const bool folderRefused = error == EACCES || error == EROFS || error == EPERM;
    if (exists && folderRefused) {
        // Read access as well, if granted, so that a failed write can put the old bytes back.
        // Neither a link nor a FIFO put there since the check is opened, nor waited for.
        constexpr int Flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        int fd = ::open(target_.c_str(), O_RDWR | Flags);
        if (fd < 0 && errno == EACCES)
            fd = ::open(target_.c_str(), O_WRONLY | Flags);
        if (fd >= 0) {
            fd_ = FileDescriptor(fd);
            struct stat opened {};
            if (::fstat(fd, &opened) != 0)
                throw FileCreateError(createMessage(path_, systemReason(errno)));
            if (const std::string reason = refusal(opened); !reason.empty())
                throw FileCreateError(createMessage(path_, reason));
            if (opened.st_ino != status.st_ino || opened.st_dev != status.st_dev)
                throw FileCreateError(
                    createMessage(path_, "It was replaced by another file meanwhile"));
            method_ = Method::InPlace;
            return;
        }
        error = errno;
    }
    throw FileCreateError(createMessage(path_, systemReason(error)));
}

AtomicFile::~AtomicFile() {
    removeTemporary();
}

int AtomicFile::openUnnamed() {
#ifdef O_TMPFILE
    // Such a file gets its name through /proc only: without it, it could never get one.
    if (::access("/proc/self/fd", X_OK) != 0)
        return EOPNOTSUPP;
    const int fd = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    fd_ = FileDescriptor(fd);
    method_ = Method::Unnamed;
    return 0;
#else
    return EOPNOTSUPP;
#endif
}

int AtomicFile::openNamed() {
    int error = EEXIST;
    for (int attempt = 0; attempt < TemporaryAttempts && error == EEXIST; ++attempt) {
        std::string name = inFolder(folder_, temporaryName());
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_ = FileDescriptor(fd);
            temporary_ = std::move(name);
            method_ = Method::Named;
            return 0;
        }
        error = errno;
    }
    return error;
}

void AtomicFile::commit(const unsigned char* data, std::size_t size) {
    if (committed_ || !fd_)
        throw std::logic_error("AtomicFile::commit called twice");
    if (method_ == Method::InPlace)
        commitInPlace(data, size);
    else
        commitNew(data, size);
    committed_ = true;
}

void AtomicFile::commitNew(const unsigned char* data, std::size_t size) {
    if (const int error = writeAll(fd_.get(), data, size))
        failWrite(error);

    struct stat replaced {};
    const bool replacing = ::stat(target_.c_str(), &replaced) == 0;
    if (!replacing && errno != ENOENT)
        failWrite(errno);
    if (replacing) {
        if (const std::string reason = refusal(replaced); !reason.empty())
            failWrite(reason);
        if (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()) {
            if (::fchown(fd_.get(), replaced.st_uid, replaced.st_gid) != 0) {
                // Only root may give a file away: the file becomes the user's, as after any
                // editor's save.
            }
        }
    }
    // Only now may others read it, as the target allows: until its bytes were complete, only
    // the owner could. After fchown, which clears the set-user-ID and set-group-ID bits.
    const mode_t mode = replacing ? replaced.st_mode & 07777 : 0666 & ~currentUmask();
    if (::fchmod(fd_.get(), mode) != 0)
        failWrite(errno);
    if (::fsync(fd_.get()) != 0)
        failWrite(errno);

    if (method_ == Method::Unnamed) {
        if (!replacing) {
            // A new file appears complete under its name in one step.
            if (::linkat(AT_FDCWD, procPath(fd_).c_str(), AT_FDCWD, target_.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
                // The bytes are on disk (fsync) and in place: a failing close changes nothing.
                fd_.close();
                syncFolder(folder_);
                return;
            }
            if (errno != EEXIST)
                failWrite(errno);
        }
        // Linux cannot link a file over an existing one: it takes a name of its own first.
        linkUnderTemporaryName();
    }
    if (const int error = fd_.close())
        failWrite(error);
    // Nor is a FIFO or a device put there while the file was written replaced.
    struct stat current {};
    if (::stat(target_.c_str(), &current) == 0) {
        if (const std::string reason = refusal(current); !reason.empty())
            failWrite(reason);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        failWrite(errno);
    temporary_.clear();
    syncFolder(folder_);
}

void AtomicFile::linkUnderTemporaryName() {
    const std::string source = procPath(fd_);
    int error = EEXIST;
    for (int attempt = 0; attempt < TemporaryAttempts && error == EEXIST; ++attempt) {
        std::string name = inFolder(folder_, temporaryName());
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = std::move(name);
            return;
        }
        error = errno;
    }
    failWrite(error);
}

void AtomicFile::commitInPlace(const unsigned char* data, std::size_t size) {
    std::string old;
    const bool restorable = readAll(fd_.get(), old);

    int error = writeAll(fd_.get(), data, size);
    if (error == 0 && ::ftruncate(fd_.get(), off_t(size)) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd_.get()) != 0)
        error = errno;
    if (error == 0)
        error = fd_.close();
    if (error == 0)
        return;

    // The old bytes go back over blocks the file already had, so this usually succeeds even on
    // a full disk.
    if (restorable && fd_ &&
        writeAll(fd_.get(), reinterpret_cast<const unsigned char*>(old.data()), old.size()) == 0 &&
        ::ftruncate(fd_.get(), off_t(old.size())) == 0)
        ::fsync(fd_.get());
    failWrite(error);
}

void AtomicFile::removeTemporary() noexcept {
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

void AtomicFile::failWrite(int errnoValue) {
    failWrite(systemReason(errnoValue));
}

void AtomicFile::failWrite(const std::string& reason) {
    fd_.close();
    removeTemporary();
    throw FileWriteError(writeMessage(path_, reason));
}

} // namespace morvane
