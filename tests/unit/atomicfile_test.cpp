#include "platform/atomicfile.h"

#include "core/errors.h"

#include "common/folder.h"
#include "common/testmount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;
using morvane::AtomicFile;
using morvane::systemReason;
using testfolder::fileDescription;
using testfolder::readFile;
using testfolder::snapshot;
using testfolder::TemporaryFolder;

Bytes pattern(std::size_t size, unsigned seed = 1) {
    Bytes bytes(size, '\0');
    unsigned x = seed * 2654435761u + 12345u;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return bytes;
}

void writeFile(const fs::path& path, const Bytes& bytes, mode_t mode = 0644) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
    if (::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot chmod " + path.string());
}

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

bool isRoot() {
    return ::geteuid() == 0;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets the process's umask for one case.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

using testmount::Mount;

// How a write ended: which step threw the program's error, and its message.
struct Outcome {
    enum Step { Succeeded, Create, Write } step = Succeeded;
    std::string message;
};

Outcome save(const fs::path& path, const Bytes& bytes) {
    std::optional<AtomicFile> file;
    try {
        file.emplace(path.string());
    } catch (const morvane::FileCreateError& e) {
        return {Outcome::Create, e.what()};
    }
    try {
        file->commit(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    } catch (const morvane::FileWriteError& e) {
        return {Outcome::Write, e.what()};
    }
    return {};
}

std::string createMessage(const fs::path& path, int error) {
    return "Cannot create file \"" + path.string() + "\". " + systemReason(error);
}

std::string writeMessage(const fs::path& path, int error) {
    return "Cannot write file \"" + path.string() + "\". " + systemReason(error);
}

// ---------------------------------------------------------------------------------------------

TEST(AtomicFile, NewFileGetsExactlyTheBytesAndTheUsualMode) {
    struct Case {
        const char* proves;
        std::string name;
        mode_t umask;
        std::size_t size;
    };
    const Case cases[] = {
        {"the common umask gives rw-r--r--", "shot.jpg", 022, 3000},
        {"a private umask gives rw-------", "shot.jpg", 077, 3000},
        {"a group umask gives rw-rw-r--", "shot.jpg", 002, 3000},
        {"no umask gives rw-rw-rw-, not mkstemp's 0600", "shot.jpg", 0, 3000},
        {"an empty file is created, not skipped", "empty.jpg", 022, 0},
        {"a file of several megabytes arrives whole", "big.jpg", 022, 5u << 20},
        {"a name of 255 bytes, the longest a folder takes", std::string(251, 'n') + ".jpg", 022,
         3000},
        {"a non-ASCII name with spaces",
         "Bildschirm Foto \xC3\xA4\xC3\xB6\xC3\xBC \xE6\x88\xAA.jpg", 022, 3000},
        {"a name that looks like the temporary file's", ".morvane-abcdef", 022, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proves);
        TemporaryFolder folder;
        const Umask mask(c.umask);
        const Bytes bytes = pattern(c.size);
        ASSERT_EQ(save(folder / c.name, bytes).message, "");
        EXPECT_TRUE(readFile(folder / c.name) == bytes) << "the file differs from the bytes";
        EXPECT_EQ(modeOf(folder / c.name), 0666 & ~c.umask);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{c.name});
    }
}

struct ReplaceCase {
    const char* proves;
    mode_t mode;
    std::size_t oldSize, newSize;
    uid_t owner = uid_t(-1); // the old file is given to this user and group first
};

void expectReplaced(const std::vector<ReplaceCase>& cases) {
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.proves);
        TemporaryFolder folder;
        const Umask mask(077);
        const fs::path path = folder / "old.jpg";
        writeFile(path, pattern(c.oldSize, 7));
        if (c.owner != uid_t(-1)) {
            ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
        }
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0); // after chown, which clears set-user-ID
        struct stat before {};
        ::stat(path.c_str(), &before);

        const Bytes bytes = pattern(c.newSize);
        ASSERT_EQ(save(path, bytes).message, "");
        EXPECT_TRUE(readFile(path) == bytes) << "the file differs from the bytes";
        struct stat after {};
        ::stat(path.c_str(), &after);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"old.jpg"});
    }
}

TEST(AtomicFile, ExistingFileIsReplacedAndKeepsItsMode) {
    expectReplaced({
        {"a group-readable file stays so", 0640, 5000, 3000},
        {"a private file stays private, whatever the umask", 0600, 3000, 5000},
        {"an executable file stays executable", 0755, 3000, 3000},
        {"a read-only file is still replaced and stays read-only", 0444, 3000, 3000},
        {"a shorter file leaves nothing of the longer old one", 0644, 100000, 10},
        {"a file becomes empty", 0644, 3000, 0},
        {"the sticky and set-group-ID bits are kept", 03775, 3000, 3000},
    });
}

TEST(AtomicFile, AnotherUsersFileKeepsItsOwner) {
    TemporaryFolder probe;
    writeFile(probe / "probe", {});
    if (::chown((probe / "probe").c_str(), 1234, 1234) != 0)
        GTEST_SKIP() << "only root may give a file away";
    expectReplaced({
        {"the owner and group stay", 0640, 3000, 3000, 1234},
        {"set-user-ID survives the change of owner, which clears it", 04755, 3000, 3000, 1234},
        {"set-group-ID survives it too", 02755, 3000, 3000, 1234},
    });
}

struct Link {
    std::string at, to;
};

// link0 -> link1 -> ... -> link<count-1> -> end
std::vector<Link> chainOf(int count, const std::string& end) {
    std::vector<Link> links;
    for (int i = 0; i < count; ++i)
        links.push_back(
            {"link" + std::to_string(i), i + 1 < count ? "link" + std::to_string(i + 1) : end});
    return links;
}

TEST(AtomicFile, SymbolicLinkIsKeptAndTheFileItPointsToReplaced) {
    struct Case {
        const char* proves;
        std::vector<Link> links; // made in order; the first is the path written to
        std::string file;        // the file that gets the bytes
        bool fileExists;
    };
    const Case cases[] = {
        {"a relative link in the same folder", {{"link.jpg", "real.jpg"}}, "real.jpg", true},
        {"a relative link into another folder, through ..",
         {{"a/link.jpg", "../b/real.jpg"}},
         "b/real.jpg",
         true},
        {"an absolute link", {{"a/link.jpg", "@/b/real.jpg"}}, "b/real.jpg", true},
        {"a chain: absolute, then relative, then relative from the second link's folder",
         {{"link.jpg", "@/a/one"}, {"a/one", "../b/two"}, {"b/two", "c/real.jpg"}},
         "b/c/real.jpg",
         true},
        {"a chain of 40 links, as many as the system follows", chainOf(40, "real.jpg"), "real.jpg",
         true},
        {"a link through a linked folder",
         {{"link.jpg", "alias/real.jpg"}, {"alias", "b"}},
         "b/real.jpg",
         true},
        {"a dangling link creates the file it points to",
         {{"link.jpg", "new.jpg"}},
         "new.jpg",
         false},
        {"a dangling link into another folder creates the file there",
         {{"a/link.jpg", "../b/new.jpg"}},
         "b/new.jpg",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proves);
        TemporaryFolder folder;
        for (const char* sub : {"a", "b", "b/c"})
            fs::create_directory(folder / sub);
        const Umask mask(022);
        if (c.fileExists)
            writeFile(folder / c.file, pattern(4000, 3), 0640);
        for (const Link& link : c.links) {
            const std::string to =
                link.to.front() == '@' ? (folder.path().string() + link.to.substr(1)) : link.to;
            fs::create_symlink(to, folder / link.at);
        }
        auto expected = snapshot(folder.path());

        const Bytes bytes = pattern(2000);
        ASSERT_EQ(save(folder / c.links.front().at, bytes).message, "");
        EXPECT_TRUE(readFile(folder / c.file) == bytes) << "the file differs from the bytes";
        EXPECT_EQ(modeOf(folder / c.file), c.fileExists ? 0640 : 0644);
        // Everything else, the links included, is as it was: no temporary file anywhere.
        expected[c.file] =
            fileDescription(c.fileExists ? 0640 : 0644, ::geteuid(), ::getegid(), bytes);
        EXPECT_EQ(snapshot(folder.path()), expected);
    }
}

TEST(AtomicFile, DestroyedWithoutCommitLeavesEverythingAsItWas) {
    struct Case {
        const char* proves;
        std::function<fs::path(const TemporaryFolder&)> prepare; // returns the path to write
    };
    const Case cases[] = {
        {"a new file is never created", [](const TemporaryFolder& f) { return f / "new.jpg"; }},
        {"an existing file keeps its bytes and mode",
         [](const TemporaryFolder& f) {
             writeFile(f / "old.jpg", pattern(3000, 5), 0600);
             return f / "old.jpg";
         }},
        {"a linked file and its link stay",
         [](const TemporaryFolder& f) {
             fs::create_directory(f / "b");
             writeFile(f / "b/real.jpg", pattern(3000, 5), 0640);
             fs::create_symlink("b/real.jpg", f / "link.jpg");
             return f / "link.jpg";
         }},
        {"a dangling link stays dangling",
         [](const TemporaryFolder& f) {
             fs::create_symlink("nothing.jpg", f / "link.jpg");
             return f / "link.jpg";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proves);
        TemporaryFolder folder;
        const fs::path path = c.prepare(folder);
        const auto before = snapshot(folder.path());
        {
            AtomicFile file(path.string());
            EXPECT_EQ(file.path(), path.string());
        }
        EXPECT_EQ(snapshot(folder.path()), before);
    }
}

// ---------------------------------------------------------------------------------------------

using Mounts = std::vector<std::unique_ptr<Mount>>;

// Why mounts cannot be made here; empty when they can.
std::string mountRefusal() {
    if (!isRoot())
        return "mounting needs root";
    TemporaryFolder probe;
    if (!Mount::tmpfs(probe.path(), "size=4k"))
        return "mount is not permitted here";
    return {};
}

void keep(Mounts& mounts, std::unique_ptr<Mount> mount) {
    if (!mount)
        ADD_FAILURE() << "mount failed: " << std::strerror(errno);
    mounts.push_back(std::move(mount));
}

// A folder on a read-only mount, holding one file, old.jpg.
fs::path readOnlyFolder(const TemporaryFolder& f, Mounts& mounts) {
    fs::create_directory(f / "ro");
    writeFile(f / "ro/old.jpg", pattern(3000, 9), 0640);
    keep(mounts, Mount::bind(f / "ro", f / "ro", true));
    return f / "ro";
}

// A 64 KiB file system, holding one file, old.jpg.
fs::path smallDisk(const TemporaryFolder& f, Mounts& mounts) {
    fs::create_directory(f / "small");
    keep(mounts, Mount::tmpfs(f / "small", "size=64k,mode=0755"));
    writeFile(f / "small/old.jpg", pattern(8000, 9), 0640);
    return f / "small";
}

struct FailureCase {
    const char* proves;
    // Builds the situation in the folder and returns the path to write.
    std::function<fs::path(const TemporaryFolder&, Mounts&)> prepare;
    Outcome::Step step;
    int error;
    std::size_t size = 3000;
};

// Each failure names the path as given and the system's reason, and leaves every file as it
// was, with no temporary file anywhere.
void expectFailures(const std::vector<FailureCase>& cases) {
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.proves);
        TemporaryFolder folder;
        Mounts mounts;
        const fs::path path = c.prepare(folder, mounts);
        const auto before = snapshot(folder.path());

        const Outcome outcome = save(path, pattern(c.size));
        EXPECT_EQ(outcome.step, c.step) << "0: succeeded, 1: create, 2: write";
        EXPECT_EQ(outcome.message, c.step == Outcome::Create ? createMessage(path, c.error)
                                                             : writeMessage(path, c.error));
        EXPECT_EQ(snapshot(folder.path()), before);
    }
}

TEST(AtomicFile, FailureNamesThePathAndTheReasonAndChangesNothing) {
    expectFailures({
        {"a missing folder",
         [](const TemporaryFolder& f, Mounts&) { return f / "missing/shot.jpg"; }, Outcome::Create,
         ENOENT},
        {"a target that is a folder, which keeps its files",
         [](const TemporaryFolder& f, Mounts&) {
             fs::create_directory(f / "shot.jpg");
             writeFile(f / "shot.jpg/inside", pattern(100));
             return f / "shot.jpg";
         },
         Outcome::Create, EISDIR},
        {"a link to a folder",
         [](const TemporaryFolder& f, Mounts&) {
             fs::create_directory(f / "pictures");
             fs::create_symlink("pictures", f / "shot.jpg");
             return f / "shot.jpg";
         },
         Outcome::Create, EISDIR},
        {"a loop of links",
         [](const TemporaryFolder& f, Mounts&) {
             fs::create_symlink("two.jpg", f / "one.jpg");
             fs::create_symlink("one.jpg", f / "two.jpg");
             return f / "one.jpg";
         },
         Outcome::Create, ELOOP},
        {"a chain of 41 links, one more than the system follows",
         [](const TemporaryFolder& f, Mounts&) {
             writeFile(f / "real.jpg", pattern(100));
             for (const Link& link : chainOf(41, "real.jpg"))
                 fs::create_symlink(link.to, f / link.at);
             return f / "link0";
         },
         Outcome::Create, ELOOP},
        {"a dangling link into a missing folder",
         [](const TemporaryFolder& f, Mounts&) {
             fs::create_symlink("missing/new.jpg", f / "link.jpg");
             return f / "link.jpg";
         },
         Outcome::Create, ENOENT},
        {"a file where a folder should be",
         [](const TemporaryFolder& f, Mounts&) {
             writeFile(f / "notes", pattern(100));
             return f / "notes/shot.jpg";
         },
         Outcome::Create, ENOTDIR},
        {"a name of 256 bytes, one more than a folder takes",
         [](const TemporaryFolder& f, Mounts&) { return f / (std::string(252, 'n') + ".jpg"); },
         Outcome::Create, ENAMETOOLONG},
    });
}

TEST(AtomicFile, FailureOnAReadOnlyOrFullMountChangesNothing) {
    if (const std::string refusal = mountRefusal(); !refusal.empty())
        GTEST_SKIP() << refusal;
    expectFailures({
        {"a new file in a folder on a read-only mount",
         [](const TemporaryFolder& f, Mounts& m) { return readOnlyFolder(f, m) / "new.jpg"; },
         Outcome::Create, EROFS},
        {"an existing file in a folder on a read-only mount stays",
         [](const TemporaryFolder& f, Mounts& m) { return readOnlyFolder(f, m) / "old.jpg"; },
         Outcome::Create, EROFS},
        {"a link to a file on a read-only mount stays, and so does the file",
         [](const TemporaryFolder& f, Mounts& m) {
             readOnlyFolder(f, m);
             fs::create_symlink("ro/old.jpg", f / "link.jpg");
             return f / "link.jpg";
         },
         Outcome::Create, EROFS},
        {"a full disk keeps the old file and drops the part written",
         [](const TemporaryFolder& f, Mounts& m) { return smallDisk(f, m) / "old.jpg"; },
         Outcome::Write, ENOSPC, 256 * 1024},
        {"a full disk leaves no new file",
         [](const TemporaryFolder& f, Mounts& m) { return smallDisk(f, m) / "new.jpg"; },
         Outcome::Write, ENOSPC, 256 * 1024},
        {"a full disk reached through a link keeps the link and the file",
         [](const TemporaryFolder& f, Mounts& m) {
             smallDisk(f, m);
             fs::create_symlink("small/old.jpg", f / "link.jpg");
             return f / "link.jpg";
         },
         Outcome::Write, ENOSPC, 256 * 1024},
    });
}

// ---------------------------------------------------------------------------------------------

// A file that may be written in a folder that takes no new file: the folder is a read-only
// mount, and the file itself is mounted writable over it. As root this is the only way to build
// it, since permission bits do not stop root.
struct InPlaceCase {
    const char* proves;
    std::size_t oldSize, newSize;
    bool onSmallDisk; // the file lives on a 64 KiB file system
    bool commit;
    int error; // 0: the write succeeds
};

TEST(AtomicFile, FileInAFolderThatTakesNoNewFileIsRewrittenInPlace) {
    if (const std::string refusal = mountRefusal(); !refusal.empty())
        GTEST_SKIP() << refusal;
    const InPlaceCase cases[] = {
        {"a longer file replaces the old bytes", 3000, 9000, false, true, 0},
        {"a shorter file leaves nothing of the longer old one", 9000, 3000, false, true, 0},
        {"an empty file", 3000, 0, false, true, 0},
        {"a file that does not fit puts the old bytes back", 8000, 256 * 1024, true, true, ENOSPC},
        {"no commit, no change", 3000, 9000, false, false, 0},
    };
    for (const InPlaceCase& c : cases) {
        SCOPED_TRACE(c.proves);
        TemporaryFolder folder;
        Mounts mounts;
        fs::create_directory(folder / "store");
        if (c.onSmallDisk)
            keep(mounts, Mount::tmpfs(folder / "store", "size=64k"));
        fs::create_directory(folder / "ro");
        const Bytes old = pattern(c.oldSize, 11);
        writeFile(folder / "store/old.jpg", old, 0640);
        writeFile(folder / "ro/old.jpg", {}, 0640); // the mount point
        writeFile(folder / "ro/other.jpg", pattern(100), 0644);
        keep(mounts, Mount::bind(folder / "ro", folder / "ro", true));
        keep(mounts, Mount::bind(folder / "store/old.jpg", folder / "ro/old.jpg", false));
        const fs::path path = folder / "ro/old.jpg";
        struct stat before {};
        ::stat(path.c_str(), &before);
        ASSERT_NE(::access((folder / "ro").c_str(), W_OK), 0) << "the folder should refuse";

        const Bytes bytes = pattern(c.newSize);
        Outcome outcome;
        if (c.commit)
            outcome = save(path, bytes);
        else
            AtomicFile(path.string()); // and gone again
        EXPECT_EQ(outcome.message, c.error ? writeMessage(path, c.error) : "");
        EXPECT_TRUE(readFile(path) == (c.commit && !c.error ? bytes : old))
            << "the file holds " << readFile(path).size() << " bytes";
        struct stat after {};
        ::stat(path.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a new one";
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(namesIn(folder / "ro"), (std::vector<std::string>{"old.jpg", "other.jpg"}));
        EXPECT_EQ(namesIn(folder / "store"), std::vector<std::string>{"old.jpg"});
    }
}

} // namespace
