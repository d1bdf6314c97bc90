#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

namespace testmount {

// A mount for a test's fault, always undone when it goes. The makers return null where mounting
// is not permitted (not root, or a container without the right).
class Mount {
public:
    using Path = std::filesystem::path;

    static std::unique_ptr<Mount> tmpfs(const Path& at, const std::string& options) {
        return make(at, "tmpfs", "tmpfs", 0, options.c_str());
    }
    // `source` (a folder or a file) shown again at `at`, read-only or writable.
    static std::unique_ptr<Mount> bind(const Path& source, const Path& at, bool readOnly) {
        std::unique_ptr<Mount> mount = make(at, source.c_str(), nullptr, MS_BIND, nullptr);
        if (mount && ::mount(nullptr, at.c_str(), nullptr,
                             MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0), nullptr) != 0)
            mount.reset();
        return mount;
    }
    ~Mount() {
        if (::umount2(at_.c_str(), 0) != 0)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

private:
    explicit Mount(Path at) : at_(std::move(at)) {}
    static std::unique_ptr<Mount> make(const Path& at, const char* source, const char* type,
                                       unsigned long flags, const char* options) {
        if (::geteuid() != 0 || ::mount(source, at.c_str(), type, flags, options) != 0)
            return nullptr;
        return std::unique_ptr<Mount>(new Mount(at));
    }
    Path at_;
};

} // namespace testmount
