#include "platform/files/atomicfile.h"
#include "platform/files/descriptorio.h"
#include "platform/files/systemreason.h"

#include "core/errors.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace morvane {
namespace {

constexpr int MaxLinkHops = 40; // the kernel's own limit when it follows links in a path
constexpr int TemporaryAttempts = 100;
// Marks a hidden file as one this program made for a save (see markTemporary).
constexpr char SaveMark[] = "user.morvane.save";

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

constexpr std::string_view Letters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::uint64_t mix(std::uint64_t x) { // splitmix64's finish
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// Short and unrelated to the target's name, so that it fits wherever the target's name fits;
// hidden, and without the target's extension, so that a file left by a killed program is never
// taken for a picture.
std::string hiddenNameFrom(std::uint64_t x) {
    std::string name = ".morvane-";
    for (int i = 0; i < 6; ++i, x /= Letters.size())
        name += Letters[x % Letters.size()];
    return name;
}

// The hidden name a save of the file named `targetName` tries first, the same every time, so
// that the next save of that file knows where a killed save's file would be.
std::string hiddenNameFor(std::string_view targetName) {
    std::uint64_t hash = 14695981039346656037u; // FNV-1a
    for (const char c : targetName)
        hash = (hash ^ std::uint8_t(c)) * 1099511628211u;
    return hiddenNameFrom(mix(hash));
}

// Another hidden name, for when that one is taken.
std::string randomHiddenName() {
    static std::uint64_t counter = 0;
    // Over the clock, the process and a counter: unlikely to collide, and O_EXCL (or linkat's
    // EEXIST) catches the rare collision anyway.
    return hiddenNameFrom(
        mix(std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (std::uint64_t(::getpid()) << 32) ^ ++counter * 0x9E3779B97F4A7C15u));
}

// What the mark of a save's hidden file holds: the file's own inode, which no copy of it shares,
// and the name of the file it was to replace.
std::string markOf(ino_t inode, std::string_view targetName) {
    return std::to_string(inode) + "/" + std::string(targetName);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the hidden file a killed save of the file named `targetName` left in `folder`: only
// when the program made it for that file (its mark says so, and no copy carries the right one)
// and no running save holds it (its lock is free). Anything else under that name stays.
void removeLeftover(const std::string& folder, std::string_view targetName) {
    const std::string path = inFolder(folder, hiddenNameFor(targetName));
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
        return;
    // Its mode is the target's, which may not allow reading.
    constexpr int Flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | Flags));
    if (!fd)
        fd = FileDescriptor(::open(path.c_str(), O_WRONLY | Flags));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !sameFile(opened, named))
        return;
    const std::string expected = markOf(opened.st_ino, targetName);
    std::string mark(expected.size() + 1, '\0');
    const ssize_t size = ::fgetxattr(fd.get(), SaveMark, mark.data(), mark.size());
    if (size != ssize_t(expected.size()) || mark.compare(0, expected.size(), expected) != 0)
        return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && sameFile(now, opened))
        ::unlink(path.c_str());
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
    name_ = target_.substr(target_.find_last_of('/') + 1);
    removeLeftover(folder_, name_);

    int error = openUnnamed();
    // A file system, or a kernel, that cannot make a file without a name.
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)
        error = openNamed();
    if (error == 0)
        return;

    // A folder that takes no new file may still hold a file that may be written.
    const bool folderRefused = error == EACCES || error == EROFS || error == EPERM;
    if (exists && folderRefused) {
        // Neither a link nor a FIFO put there since the check is opened, nor waited for.
        constexpr int Flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        const int fd = ::open(target_.c_str(), O_RDWR | Flags);
        if (fd >= 0) {
            fd_ = FileDescriptor(fd);
            struct stat opened {};
            if (::fstat(fd, &opened) != 0)
                throw FileCreateError(createMessage(path_, systemReason(errno)));
            if (const std::string reason = refusal(opened); !reason.empty())
                throw FileCreateError(createMessage(path_, reason));
            if (!sameFile(opened, status))
                throw FileCreateError(
                    createMessage(path_, "It was replaced by another file meanwhile"));
            method_ = Method::InPlace;
            return;
        }
        const int openError = errno;
        // Rewritten in place, a file is kept whole only by putting its old bytes back should
        // the write fail: one that may be written but not read is left alone.
        if (openError == EACCES && FileDescriptor(::open(target_.c_str(), O_WRONLY | Flags)))
            throw FileCreateError(createMessage(
                path_, systemReason(error) +
                           ": its folder takes no new file, and the file, which could only be "
                           "rewritten in place, cannot be read, so it could not be put back if "
                           "the write failed"));
        if (openError != EACCES)
            error = openError;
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
        std::string name =
            inFolder(folder_, attempt == 0 ? hiddenNameFor(name_) : randomHiddenName());
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_ = FileDescriptor(fd);
            temporary_ = std::move(name);
            method_ = Method::Named;
            markTemporary();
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
    // Marked before the flush, so that the mark lasts as long as the bytes.
    if (method_ == Method::Unnamed && replacing)
        markTemporary();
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
            markTemporary();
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
    // The mark belongs to the hidden file only, not to the picture.
    if (mark_)
        ::fremovexattr(mark_.get(), SaveMark);
    mark_.close();
    syncFolder(folder_);
}

void AtomicFile::markTemporary() {
    struct stat status {};
    if (mark_ || ::fstat(fd_.get(), &status) != 0)
        return;
    // A descriptor of its own holds the lock until the file has taken the target's place, as
    // the file's own is closed before that to catch a late write error. Locked before it is
    // marked: a marked file whose lock is free is taken for a killed save's.
    FileDescriptor lock(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    const std::string mark = markOf(status.st_ino, name_);
    // Not every file system keeps extended attributes: there the file is not marked, and a
    // killed save's file stays.
    if (::fsetxattr(fd_.get(), SaveMark, mark.data(), mark.size(), 0) == 0)
        mark_ = std::move(lock);
}

void AtomicFile::linkUnderTemporaryName() {
    const std::string source = procPath(fd_);
    int error = EEXIST;
    for (int attempt = 0; attempt < TemporaryAttempts && error == EEXIST; ++attempt) {
        std::string name =
            inFolder(folder_, attempt == 0 ? hiddenNameFor(name_) : randomHiddenName());
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = std::move(name);
            return;
        }
        error = errno;
    }
    failWrite(error);
}

namespace {

// The file's bytes become `data`: written from its start, cut to their length and flushed.
int rewrite(int fd, const void* data, std::size_t size) {
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return errno;
    if (const int error = writeAll(fd, data, size))
        return error;
    if (::ftruncate(fd, off_t(size)) != 0 || ::fsync(fd) != 0)
        return errno;
    return 0;
}

} // namespace

void AtomicFile::commitInPlace(const unsigned char* data, std::size_t size) {
    std::string old;
    if (const int error = readToEnd(fd_.get(), old))
        failWrite(systemReason(error) +
                  " while reading the file before rewriting it in place; it is unchanged");

    int error = rewrite(fd_.get(), data, size);
    if (error == 0) {
        error = fd_.close();
        if (error == 0)
            return;
    }
    // The old bytes go back over blocks the file already had, so this usually succeeds even on
    // a full disk.
    const int restoreError = fd_ ? rewrite(fd_.get(), old.data(), old.size()) : error;
    const std::string inPlace = "its folder takes no new file, so it was rewritten in place";
    failWrite(systemReason(error) +
              (restoreError == 0
                   ? ". The file is as it was: " + inPlace + " and then put back"
                   : ". The file is damaged: " + inPlace + ", and putting it back failed too (" +
                         systemReason(restoreError) + ")"));
}

void AtomicFile::removeTemporary() noexcept {
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    mark_.close();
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
