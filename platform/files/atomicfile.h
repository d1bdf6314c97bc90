#pragma once

#include "platform/files/filedescriptor.h"

#include <cstddef>
#include <string>

namespace morvane {

// Writes a file whole or not at all: the bytes go to a temporary file in the target's folder,
// which then takes the target's place, so the old file stays intact until the new one is
// complete on disk. The temporary file has no name where the system allows it; elsewhere it is
// a hidden file beside the target. To replace an existing file it takes a hidden name for a
// moment before the target's, as Linux cannot put a file without a name over another. Either
// way only its owner may read it until it takes the target's place with the target's mode.
// A hidden file is marked as this save's (an extended attribute, where the file system keeps
// them) and locked while the save runs, so that should the program be killed before it takes
// the target's place, the next save of the same target removes it, and nothing else.
// Where the folder allows no new file but the target itself may be written and read, the
// target is rewritten in place instead, and put back as it was if that write fails; one that
// may not be read is refused, as it could not be put back.
class AtomicFile {
public:
    // path: absolute, in the local 8-bit encoding. A symbolic link is followed: the file it points
    // to is replaced and the link kept. Only a regular file is replaced: a folder, a FIFO, a
    // socket or a device is refused. Creates the temporary file (or opens the target for writing
    // in place) now, so that a file that cannot be created is reported before any work is done.
    // Throws FileCreateError: Cannot create file "<path>". <reason>
    explicit AtomicFile(std::string path);
    // Removes the temporary file unless committed.
    ~AtomicFile();

    // Writes all bytes, flushes them to disk and replaces the target; a replaced file keeps its
    // owner and permission bits, a new one gets 0666 less the umask. Throws FileWriteError:
    // Cannot write file "<path>". <reason>
    // On failure the target is as it was and no temporary file is left (rewritten in place, the
    // message says whether it could be put back). Call at most once.
    void commit(const unsigned char* data, std::size_t size);

    const std::string& path() const { return path_; }

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

private:
    enum class Method {
        Unnamed, // fd_ is a file without a name in folder_
        Named,   // fd_ is the file temporary_
        InPlace, // fd_ is the target itself
    };

    int openUnnamed();
    int openNamed();
    void commitNew(const unsigned char* data, std::size_t size);
    void commitInPlace(const unsigned char* data, std::size_t size);
    void markTemporary();
    void linkUnderTemporaryName();
    void removeTemporary() noexcept;
    [[noreturn]] void failWrite(int errnoValue);
    [[noreturn]] void failWrite(const std::string& reason);

    std::string path_;      // as given, for messages
    std::string target_;    // the file that gets the bytes, links followed
    std::string folder_;    // target_'s folder
    std::string name_;      // target_'s name in folder_
    std::string temporary_; // the temporary file's name, while it has one
    FileDescriptor fd_;
    FileDescriptor mark_; // the temporary file again, locked while it is marked as this save's
    Method method_ = Method::Unnamed;
    bool committed_ = false;
};

} // namespace morvane
