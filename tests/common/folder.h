#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

// A test's own folder, and what is in it: nothing a test writes goes anywhere else.
namespace testfolder {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "morvane-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file as a snapshot lists it: mode, owner, size and a short fingerprint of its bytes, so that
// two snapshots that differ print readably.
inline std::string fileDescription(mode_t mode, uid_t owner, gid_t group,
                                   const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037u; // FNV-1a
    for (const char c : bytes)
        hash = (hash ^ std::uint8_t(c)) * 1099511628211u;
    return "file " + std::to_string(mode & 07777) + " " + std::to_string(owner) + ":" +
           std::to_string(group) + " " + std::to_string(bytes.size()) + " bytes #" +
           std::to_string(hash);
}

using Snapshot = std::map<std::string, std::string>; // relative path: what is there

// Everything under a folder, links not followed: what a failed write must leave alone, and
// where a stray temporary file would show.
inline void addSnapshot(const fs::path& root, const fs::path& folder, Snapshot& entries) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        std::string& description = entries[entry.path().lexically_relative(root).string()];
        if (S_ISLNK(status.st_mode)) {
            description = "link -> " + fs::read_symlink(entry.path()).string();
        } else if (S_ISDIR(status.st_mode)) {
            description = "folder " + std::to_string(status.st_mode & 07777);
            addSnapshot(root, entry.path(), entries);
        } else if (!S_ISREG(status.st_mode)) {
            // Never opened: a FIFO would wait for a writer for good.
            description = std::string(S_ISFIFO(status.st_mode)   ? "fifo "
                                      : S_ISSOCK(status.st_mode) ? "socket "
                                                                 : "device ") +
                          std::to_string(status.st_mode & 07777) + " " +
                          std::to_string(status.st_rdev);
        } else {
            description = fileDescription(status.st_mode, status.st_uid, status.st_gid,
                                          readFile(entry.path()));
        }
    }
}

inline Snapshot snapshot(const fs::path& root) {
    Snapshot entries;
    addSnapshot(root, root, entries);
    return entries;
}

} // namespace testfolder
