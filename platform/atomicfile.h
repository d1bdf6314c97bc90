#pragma once

#include <cstddef>
#include <string>

namespace morvane {

// Writes a file whole or not at all: the bytes go to a temporary file in the target's folder,
// which then replaces the target by rename, so the old file stays intact until the new one is
// complete on disk. Where the folder allows no new file but the target itself is writable, the
// target is rewritten in place instead, and put back as it was if that write fails.
class AtomicFile {
public:
    // path: absolute, in the local 8-bit encoding. A symbolic link is followed: the file it points
    // to is replaced and the link kept. Creates the temporary file (or opens the target for
    // writing in place) now, so that a file that cannot be created is reported before any
    // work is done. Throws FileCreateError: Cannot create file "<path>". <reason>
    explicit AtomicFile(std::string path);
    // Removes the temporary file unless committed.
    ~AtomicFile();

    // Writes all bytes, flushes them to disk and replaces the target; a replaced file keeps its
    // permission bits. Throws FileWriteError: Cannot write file "<path>". <reason>
    // On failure the target is as it was and no temporary file is left. Call at most once.
    void commit(const unsigned char* data, std::size_t size);

    const std::string& path() const { return path_; }

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

private:
    // Owns a file descriptor.
    class Fd {
    public:
        Fd() = default;
        explicit Fd(int fd) : fd_(fd) {}
        ~Fd();
        Fd(Fd&& other) noexcept : fd_(other.release()) {}
        Fd& operator=(Fd&& other) noexcept;
        int get() const { return fd_; }
        explicit operator bool() const { return fd_ >= 0; }
        int release() noexcept;
        // Closes now and returns close's errno, or 0.
        int close() noexcept;

    private:
        int fd_ = -1;
    };

    void commitByRename(const unsigned char* data, std::size_t size);
    void commitInPlace(const unsigned char* data, std::size_t size);
    void removeTemporary() noexcept;
    [[noreturn]] void failWrite(int errnoValue);

    std::string path_;      // as given, for messages
    std::string target_;    // the file that gets the bytes, links followed
    std::string folder_;    // target_'s folder
    std::string temporary_; // empty when there is none (in place, committed or removed)
    Fd fd_;
    bool inPlace_ = false;
    bool committed_ = false;
};

// The system's text for an errno value, without trailing blanks, line breaks and full stops.
std::string systemReason(int errnoValue);

} // namespace morvane
