#include "platform/atomicfile.h"

#include "core/errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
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

std::string createMessage(const std::string& path, int errnoValue) {
    return "Cannot create file \"" + path + "\". " + systemReason(errnoValue);
}

std::string writeMessage(const std::string& path, int errnoValue) {
    return "Cannot write file \"" + path + "\". " + systemReason(errnoValue);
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

// Short and unrelated to the target's name, so that it fits wherever the target's name fits.
std::string temporaryName() {
    static constexpr std::string_view Letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::uint64_t counter = 0;
    // splitmix64 over the clock, the process and a counter: unlikely to collide, and O_EXCL
    // catches the rare collision anyway.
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

// Makes the rename itself durable. Too late to report a failure: the target is replaced.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// strerror_r comes in the XSI form (returns int) or the GNU form (returns the text).
[[maybe_unused]] const char* messageOf(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* messageOf(const char* result, const char*) {
    return result;
}

} // namespace

AtomicFile::Fd::~Fd() {
    close();
}

AtomicFile::Fd& AtomicFile::Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int AtomicFile::Fd::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int AtomicFile::Fd::close() noexcept {
    if (fd_ < 0)
        return 0;
    // Linux releases the descriptor even when close fails, so it is never retried.
    const int result = ::close(release());
    return result == 0 || errno == EINTR ? 0 : errno;
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), target_(path_) {
    struct stat status {};
    bool exists = false;
    for (int hops = 0;; ++hops) {
        if (::lstat(target_.c_str(), &status) != 0) {
            if (errno != ENOENT)
                throw FileCreateError(createMessage(path_, errno));
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            exists = true;
            break;
        }
        if (hops == MaxLinkHops)
            throw FileCreateError(createMessage(path_, ELOOP));
        std::string link;
        if (const int error = readLink(target_, link))
            throw FileCreateError(createMessage(path_, error));
        target_ = link.front() == '/' ? link : inFolder(folderOf(target_), link);
    }
    if (exists && S_ISDIR(status.st_mode))
        throw FileCreateError(createMessage(path_, EISDIR));
    folder_ = folderOf(target_);

    int error = EEXIST;
    for (int attempt = 0; attempt < TemporaryAttempts && error == EEXIST; ++attempt) {
        std::string name = inFolder(folder_, temporaryName());
        // 0666 and not mkstemp's 0600: a new file gets the user's usual mode through the umask.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = Fd(fd);
            temporary_ = std::move(name);
            return;
        }
        error = errno;
    }

    // A folder that takes no new file may still hold a file that may be written.
    const bool folderRefused = error == EACCES || error == EROFS || error == EPERM;
    if (exists && S_ISREG(status.st_mode) && folderRefused) {
        // Read access as well, if granted, so that a failed write can put the old bytes back.
        int fd = ::open(target_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == EACCES)
            fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            fd_ = Fd(fd);
            inPlace_ = true;
            return;
        }
        error = errno;
    }
    throw FileCreateError(createMessage(path_, error));
}

AtomicFile::~AtomicFile() {
    removeTemporary();
}

void AtomicFile::commit(const unsigned char* data, std::size_t size) {
    if (committed_ || !fd_)
        throw std::logic_error("AtomicFile::commit called twice");
    if (inPlace_)
        commitInPlace(data, size);
    else
        commitByRename(data, size);
    committed_ = true;
}

void AtomicFile::commitByRename(const unsigned char* data, std::size_t size) {
    if (const int error = writeAll(fd_.get(), data, size))
        failWrite(error);

    struct stat replaced {};
    if (::stat(target_.c_str(), &replaced) == 0) {
        if (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()) {
            if (::fchown(fd_.get(), replaced.st_uid, replaced.st_gid) != 0) {
                // Only root may give a file away: the file becomes the user's, as after any
                // editor's save.
            }
        }
        // After fchown, which clears the set-user-ID and set-group-ID bits.
        if (::fchmod(fd_.get(), replaced.st_mode & 07777) != 0)
            failWrite(errno);
    } else if (errno != ENOENT) {
        failWrite(errno);
    }

    if (::fsync(fd_.get()) != 0)
        failWrite(errno);
    if (const int error = fd_.close())
        failWrite(error);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        failWrite(errno);
    temporary_.clear();
    syncFolder(folder_);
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
    fd_.close();
    removeTemporary();
    throw FileWriteError(writeMessage(path_, errnoValue));
}

std::string systemReason(int errnoValue) {
    char buffer[256] = {};
    std::string text = messageOf(::strerror_r(errnoValue, buffer, sizeof buffer), buffer);
    while (!text.empty() &&
           std::string_view(" \t\r\n.").find(text.back()) != std::string_view::npos)
        text.pop_back();
    return text;
}

} // namespace morvane
