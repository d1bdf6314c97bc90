/*
 * Exercises saving through AtomicFile, which is constructed on a path and then either given the
 * bytes with commit() or dropped. The tests run tables of cases: each case builds its situation in
 * a temporary folder, saves, and compares bytes, modes, names, exact messages or a snapshot of the
 * folder. save() folds the program's two exceptions into an Outcome, so a case can demand that
 * construction or commit failed. Situations that need a kill, a refused system call or fewer
 * rights run in a forked child, which reports through a pipe, because such rules cannot be taken
 * back. Cases that depend on mounts or system call filters are skipped where these are not
 * permitted.
 */
#include "platform/files/atomicfile.h"
#include "platform/files/systemreason.h"

#include "core/errors.h"

#include "common/folder.h"
#include "common/testmount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

// Repeatable bytes from a linear congruential generator whose unsigned arithmetic wraps. Bits 16
// to 23 are taken because the lowest bits of such a generator repeat after a few steps. With the
// same seed a short result is the beginning of a longer one, so old and new content need different
// seeds: otherwise leftover old bytes could pass for new ones.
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
    // The mode given at creation would be cut by the umask, so it is set explicitly. It comes
    // after the stream has closed, which also lets a case ask for 0444 or 0200, modes that would
    // stand in the way of opening the file for writing.
    if (::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot chmod " + path.string());
}

// Follows symbolic links. The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits
// beside the nine permission bits, so a lost special bit shows as a difference.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// `count` letters of two bytes each in UTF-8.
std::string twoByteLetters(int count) {
    std::string letters;
    for (int i = 0; i < count; ++i)
        letters += "\xC3\xA4";
    return letters;
}

bool isRoot() {
    return ::geteuid() == 0;
}

// Lists hidden names too, which is how a forgotten temporary file is noticed, but does not go into
// subfolders. The order in which a folder is read is not defined, hence the sort before lists are
// compared.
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
    // umask() sets the new mask and returns the previous one, so one call does both. The
    // destructor puts it back also when a failed ASSERT returns from the middle of a case;
    // otherwise the mask, which belongs to the whole process, would leak into the tests that
    // follow.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

using testmount::Mount;

// How a write ended: which step threw the program's error, and its message.
struct Outcome {
    // The numbers matter: failure messages print them as 0, 1 and 2, and the in-place test sends
    // them through its pipe as text.
    enum Step { Succeeded, Create, Write } step = Succeeded;
    std::string message;
};

// Construction and commit have a try block each, so the step in the outcome tells where the error
// was thrown and not merely its type. The optional keeps the file alive from one block to the
// next. A success returns an empty message, which many cases compare with "" so that a failure
// prints the program's own words. Exceptions that neither block catches leave the function.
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

// The expected text is built with the program's own systemReason(), so a case pins the errno value
// and the path, not the system's wording. The path is the one handed to save(), also when it is a
// link to the real target.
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
    // The long names are counted in bytes: 251 + 4 for ".jpg" makes 255, and 1 + 125 * 2 + 4 makes
    // 255 as well. FailureNamesThePathAndTheReasonAndChangesNothing has the same two shapes with
    // one byte more. The size 5u << 20 is 5242880 bytes.
    const Case cases[] = {
        {"the common umask gives rw-r--r--", "shot.jpg", 022, 3000},
        {"a private umask gives rw-------", "shot.jpg", 077, 3000},
        {"a group umask gives rw-rw-r--", "shot.jpg", 002, 3000},
        {"no umask gives rw-rw-rw-, not mkstemp's 0600", "shot.jpg", 0, 3000},
        {"an empty file is created, not skipped", "empty.jpg", 022, 0},
        {"a file of several megabytes arrives whole", "big.jpg", 022, 5u << 20},
        {"a name of 255 bytes, the longest a folder takes", std::string(251, 'n') + ".jpg", 022,
         3000},
        {"the longest name counts bytes, not letters: 255 bytes, mostly two-byte letters",
         "n" + twoByteLetters(125) + ".jpg", 022, 3000},
        {"a non-ASCII name with spaces",
         "Bildschirm Foto \xC3\xA4\xC3\xB6\xC3\xBC \xE6\x88\xAA.jpg", 022, 3000},
        {"a name that looks like the temporary file's", ".morvane-abcdef", 022, 3000},
    };
    for (const Case& c : cases) {
        // Adds the case's description to each failure reported in this round of the loop; without
        // it a failure would not tell which row of the table it came from.
        SCOPED_TRACE(c.proves);
        TemporaryFolder folder;
        const Umask mask(c.umask);
        const Bytes bytes = pattern(c.size);
        ASSERT_EQ(save(folder / c.name, bytes).message, "");
        EXPECT_TRUE(readFile(folder / c.name) == bytes) << "the file differs from the bytes";
        // The mode an ordinary new file gets: 0666 & ~022 is 0644, and 0666 & ~077 is 0600.
        EXPECT_EQ(modeOf(folder / c.name), 0666 & ~c.umask);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{c.name});
    }
}

// The owner's default of -1 is the value chown() itself reads as "leave unchanged", so it cannot
// collide with a real user. It means that the old file keeps the owner it was created with.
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
        // A strict umask, so that the mode of the result cannot have come from it: a file newly
        // made under 077 would end as 0600, not as the 0640 or 0755 the cases expect to be kept.
        const Umask mask(077);
        const fs::path path = folder / "old.jpg";
        // Seed 7 for the old content against seed 1 for the new one, so bytes of the old file that
        // survive are seen.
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
        // Read again by path, since the replacement may be another file. The mode is compared with
        // the table, owner and group with what the old file had just before the save.
        struct stat after {};
        ::stat(path.c_str(), &after);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"old.jpg"});
    }
}

// Old and new sizes differ in both directions, down to an empty result. The 0444 case can succeed
// because replacing a name takes write permission on the folder and not on the file that has it.
// 03775 is the sticky bit 01000, the set-group-ID bit 02000 and 0775.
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

// A probe file is given away first, because trying it is the direct way to learn whether this
// process may. The user number needs no account, since chown() takes bare numbers. The modes 04755
// and 02755 check the order of steps: a change of owner clears these bits, so they must still be
// there, or be set again, after it.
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

// The link's own path relative to the test's folder, and the text it holds. A text that starts
// with '@' stands for an absolute path, since the folder's name is not known when the tables are
// written.
struct Link {
    std::string at, to;
};

// link0 -> link1 -> ... -> link<count-1> -> end
std::vector<Link> chainOf(int count, const std::string& end) {
    // With count 3 and the end "real.jpg" this makes link0 -> link1, link1 -> link2 and link2 ->
    // real.jpg. Callers use count 40 for a chain the system still follows and 41 for one it
    // refuses with ELOOP.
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
    // A relative link counts from the folder that holds it, not from the first link's folder. In
    // the three-step chain, link.jpg leads to a/one, whose "../b/two" counts from a and gives
    // b/two, whose "c/real.jpg" counts from b and gives b/c/real.jpg. Resolving the last step from
    // the top folder would end at c/real.jpg, where no folder c exists.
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
            // Turns "@/b/real.jpg" into the folder's absolute path followed by "/b/real.jpg";
            // other texts go into the link unchanged.
            const std::string to =
                link.to.front() == '@' ? (folder.path().string() + link.to.substr(1)) : link.to;
            fs::create_symlink(to, folder / link.at);
        }
        // Taken after the links are made, so they are part of what must not change. Later the
        // entry of the written file alone is replaced, or added where a dangling link had no file
        // yet, and the whole map is compared. A link turned into a regular file or a stray
        // temporary file then shows as a difference.
        auto expected = snapshot(folder.path());

        const Bytes bytes = pattern(2000);
        ASSERT_EQ(save(folder / c.links.front().at, bytes).message, "");
        EXPECT_TRUE(readFile(folder / c.file) == bytes) << "the file differs from the bytes";
        // An existing file keeps its 0640, while one created through a dangling link gets 0666 &
        // ~022 = 0644.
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
    // Each function builds its situation and returns the path to open. The snapshot is taken after
    // it has run, so the files it makes count as the state to be kept.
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
            // The inner block ends the object's life without a commit before the folder is looked
            // at again. path() is expected to give the path as it was passed in, also when that is
            // a link and the file behind it is the real target.
            AtomicFile file(path.string());
            EXPECT_EQ(file.path(), path.string());
        }
        EXPECT_EQ(snapshot(folder.path()), before);
    }
}

// ---------------------------------------------------------------------------------------------

// Only a regular file is replaced: what the path names otherwise stays, and the message says
// what it is.
TEST(AtomicFile, FifoSocketOrDeviceIsRefusedAndStays) {
    struct Case {
        const char* proves;
        // Makes the thing at `at`; false when it cannot be made here.
        std::function<bool(const fs::path& at)> make;
        const char* kind;
        bool meanwhile = false; // made after the file is opened, before the commit
        bool throughLink = false;
    };
    const auto fifo = [](const fs::path& at) { return ::mkfifo(at.c_str(), 0644) == 0; };
    // Returns a function that remembers the device's type and number, so the table can hold it
    // like the plain FIFO maker. Making device nodes usually takes root, hence the false result
    // that the loop turns into a skipped case.
    const auto device = [](mode_t type, dev_t number) {
        return [=](const fs::path& at) { return ::mknod(at.c_str(), type | 0666, number) == 0; };
    };
    const Case cases[] = {
        {"a FIFO, whose reader would get the bytes", fifo, "a FIFO (named pipe)"},
        {"a link to a FIFO: the link and the FIFO stay", fifo, "a FIFO (named pipe)", false, true},
        {"a socket, which would become an executable picture",
         [](const fs::path& at) {
             // Binding a Unix socket to a path creates the file of that name, and closing the
             // descriptor does not remove it. The case therefore finds a socket file with no
             // process behind it.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
             const bool bound =
                 ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         },
         "a socket"},
        {"a character device (the null device)", device(S_IFCHR, makedev(1, 3)),
         "a character device"},
        {"a link to a character device", device(S_IFCHR, makedev(1, 3)), "a character device",
         false, true},
        {"a block device", device(S_IFBLK, makedev(7, 0)), "a block device"},
        {"a FIFO put there while the file is written", fifo, "a FIFO (named pipe)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proves);
        TemporaryFolder folder;
        // Through a link the thing is made as "special" and shot.jpg, the path written to, points
        // to it. Otherwise it takes the name shot.jpg itself.
        const fs::path thing = folder / (c.throughLink ? "special" : "shot.jpg");
        if (c.throughLink)
            fs::create_symlink("special", folder / "shot.jpg");
        const fs::path path = folder / "shot.jpg";
        std::string message;
        // The path is free when the file is opened, so construction succeeds, and the FIFO appears
        // before the commit. Here commit() has to look at the target again and throw
        // FileWriteError. Should it throw nothing, the message stays empty and the comparison
        // fails.
        if (c.meanwhile) {
            AtomicFile file(path.string());
            ASSERT_TRUE(c.make(thing));
            try {
                file.commit(reinterpret_cast<const unsigned char*>("bytes"), 5);
            } catch (const morvane::FileWriteError& e) {
                message = e.what();
            }
            EXPECT_EQ(message, "Cannot write file \"" + path.string() + "\". It is " + c.kind +
                                   ", not a regular file");
        } else {
            // Skips this one case with a printed line. GTEST_SKIP would leave the whole test and
            // drop the cases after it.
            if (!c.make(thing)) {
                std::cout << "[ SKIPPED  ] " << c.proves << ": cannot make it here ("
                          << std::strerror(errno) << ")\n";
                continue;
            }
            const auto before = snapshot(folder.path());
            const Outcome outcome = save(path, pattern(3000));
            EXPECT_EQ(outcome.step, Outcome::Create) << "0: succeeded, 1: create, 2: write";
            EXPECT_EQ(outcome.message, "Cannot create file \"" + path.string() + "\". It is " +
                                           c.kind + ", not a regular file");
            EXPECT_EQ(snapshot(folder.path()), before);
            continue;
        }
        // Reached by the "meanwhile" case alone, since the other branch ends in continue; that is
        // why a FIFO can be demanded here without looking at the table. lstat() looks at the name
        // itself and would not follow a link put in its place. The single name in the folder shows
        // that the temporary file is gone after the refused commit.
        struct stat status {};
        ASSERT_EQ(::lstat(thing.c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO stays";
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"shot.jpg"});
    }
}

// ---------------------------------------------------------------------------------------------
// Saves in a child process, where the system can be told to behave otherwise.

// Where the system kills the child that saves, with SIGKILL.
enum class Kill {
    Never,
    // As its file is about to get a name (link or rename): killed after the temporary file is
    // written, before it takes the target's place.
    BeforeNaming,
    // As the file is about to be renamed: an unnamed file has just been given a hidden name.
    BeforeRename,
};

// What the system does to the child that saves.
struct ChildRules {
    // Refuses to make a file without a name (O_TMPFILE), as a file system without them does.
    bool noUnnamedFiles = false;
    // Callers fill this struct by position, as in {true, Kill::BeforeNaming, false}, so the order
    // of its fields is part of its use.
    Kill kill = Kill::Never;
    // Permission bits bind the child even as root, as they bind any other user.
    bool permissionsBind = false;
};

// The report is written after the work has returned, so a child killed during the work leaves it
// empty. An exception arrives as text that begins with "threw: ".
struct ChildEnd {
    int signal = 0;     // the signal that ended the child; 0 when it exited
    std::string report; // what its work returned, or why it could not run
};

// Doubles as a signal between processes: inChild() sends it when a rule cannot be set, and
// childRulesRefusal() compares the report with it.
const std::string RulesRefused = "the system's rules could not be set";

// A process without privileges may install a filter only after giving up the chance to gain new
// ones, so the first prctl() must come before the second. Neither step can be undone, which is why
// this is called in a forked child and not in the test process.
bool installFilter(std::vector<sock_filter> code) {
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The low 32 bits of a system call's argument, where a filter reads it.
constexpr std::uint32_t argument(int index) {
    // Filters load 32-bit words while arguments are stored in 64 bits, so the offset of the low
    // half depends on the byte order. The arguments start at byte 16 of seccomp_data, so
    // argument(2) is 16 + 2 * 8 = 32 on a little-endian machine and 36 on a big-endian one.
    return offsetof(seccomp_data, args) + index * sizeof(std::uint64_t) +
           (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
}

// The two numbers of a jump count the instructions to skip on a match and on a mismatch. A call
// other than openat skips two and lands on ALLOW. For openat the flags are loaded, and if the bit
// that O_TMPFILE has beyond O_DIRECTORY is set, one instruction is skipped and the call fails with
// EOPNOTSUPP. Without taking O_DIRECTORY out of the mask, opening any folder that way would be
// refused too.
bool refuseUnnamedFiles() {
    // glibc opens every file with openat(folder, path, flags, mode); its O_TMPFILE includes
    // O_DIRECTORY, which every folder opened has.
    return installFilter({
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(2)),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
    });
}

// Runs as the handler of SIGSYS. SIGKILL cannot be caught, so no destructor gets to tidy up the
// temporary file, and the parent sees SIGKILL as the end of the child.
void killSelf(int) {
    ::kill(::getpid(), SIGKILL);
}

bool killAt(Kill kill) {
    // Some architectures have no plain rename or link call, hence the conditional entries. Each
    // call that could do the step has to be listed, since the filter lets through what it does not
    // know.
    std::vector<std::uint32_t> calls = {__NR_renameat, __NR_renameat2};
#ifdef __NR_rename
    calls.push_back(__NR_rename);
#endif
    // The link calls are added for this point alone. Under BeforeRename they pass, so an unnamed
    // file does get its hidden name before the kill.
    if (kill == Kill::BeforeNaming) {
        calls.push_back(__NR_linkat);
#ifdef __NR_link
        calls.push_back(__NR_link);
#endif
    }
    const auto count = std::uint8_t(calls.size());
    std::vector<sock_filter> code{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    // With three calls the program is: load, three comparisons, ALLOW, TRAP. The first comparison
    // jumps 3 further on a match and the last one 1, both landing on TRAP; without a match each
    // falls to the next and finally to ALLOW.
    for (std::uint8_t i = 0; i < count; ++i) // a match jumps past the others to the trap
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, calls[i], std::uint8_t(count - i), 0));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
    struct sigaction trap {};
    trap.sa_handler = killSelf;
    // The handler must be in place before the filter. A trapped call is not carried out, so the
    // name is not yet changed when the handler kills the process.
    return ::sigaction(SIGSYS, &trap, nullptr) == 0 && installFilter(std::move(code));
}

// Drops root's power to read and write whatever the permission bits say.
bool bindByPermissions() {
    // The 0 means the calling thread. Version 3 of this interface spreads the capabilities over
    // two 32-bit words, which is why data has two elements and the number is split into word and
    // bit. Clearing the permitted set as well keeps the power from being raised again, and giving
    // capabilities up needs no privilege.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[capability / 32].effective &= ~(1u << (capability % 32));
        data[capability / 32].permitted &= ~(1u << (capability % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs `work` in a child process under `rules`, and tells how it ended.
ChildEnd inChild(const ChildRules& rules, const std::function<std::string()>& work) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {0, "no pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        // Stays as it is unless every rule asked for has been set, because the work, which
        // replaces it, runs only then.
        std::string text = RulesRefused;
        if ((!rules.noUnnamedFiles || refuseUnnamedFiles()) &&
            (!rules.permissionsBind || bindByPermissions()) &&
            (rules.kill == Kill::Never || killAt(rules.kill))) {
            // An exception must not leave the child's branch: it would unwind into the child's
            // copy of the running test and go on there as a second test process.
            try {
                text = work();
            } catch (const std::exception& e) {
                text = std::string("threw: ") + e.what();
            }
        }
        // write() may take fewer bytes than offered, so the rest is sent in further rounds.
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(report[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ::_exit(0); // nothing of the parent's, its folders least of all, is cleaned up here
    }
    ::close(report[1]);
    ChildEnd end;
    char buffer[256];
    // read() returns 0 once no process holds the pipe's writing end, so the parent has to close
    // its own copy first or it would wait forever. The pipe is emptied before waitpid(): a child
    // with more to say than the pipe holds would otherwise block in write() while the parent waits
    // for its end.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            end.report.append(buffer, std::size_t(n));
        else if (errno != EINTR)
            break;
    }
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

// Why saves in a child under rules cannot be tried here; empty when they can.
std::string childRulesRefusal() {
    // Tries both filters together. The work names no file, so the kill rule has nothing to strike
    // and the child ends with an empty report where filters work. Binding by permission bits is
    // not tried here.
    const ChildEnd end = inChild({true, Kill::BeforeNaming, false}, [] { return std::string(); });
    return end.report == RulesRefused ? "system call filters (seccomp) are not available" : "";
}

enum class Temporary {
    Unnamed, // the system makes files without a name
    Named,   // it does not (noUnnamedFiles): a hidden file beside the target
};

// The mode of the regular file the process holds open in `folder`: its temporary file.
std::string openFileModeIn(const fs::path& folder) {
    // Each entry in /proc/self/fd is a link to what the descriptor has open. An unnamed file shows
    // there as a made-up name in its folder, so comparing the parent folder finds it as well, and
    // stat() through the entry reaches the open file although it has no name to look up.
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        // Descriptors whose link cannot be read are passed over instead of throwing.
        std::error_code error;
        if (fs::read_symlink(entry.path(), error).parent_path() != folder || error)
            continue;
        struct stat status {};
        if (::stat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "%04o", unsigned(status.st_mode & 07777));
            return octal;
        }
    }
    return "none";
}

TEST(AtomicFile, TemporaryFileIsTheOwnersAloneUntilItTakesTheTargetsPlace) {
    if (const std::string refusal = childRulesRefusal(); !refusal.empty())
        GTEST_SKIP() << refusal;
    struct Case {
        const char* proves;
        Temporary temporary;
        mode_t umask;
        std::optional<mode_t> target; // the existing target's mode; none: a new file
        mode_t final;
    };
    const Case cases[] = {
        {"a new file, no umask: 0666 only once complete", Temporary::Unnamed, 0, {}, 0666},
        {"a new file, the common umask", Temporary::Unnamed, 022, {}, 0644},
        {"a private target stays private throughout", Temporary::Unnamed, 0, 0600, 0600},
        {"a target others may read", Temporary::Unnamed, 022, 0644, 0644},
        {"an executable target", Temporary::Unnamed, 022, 0755, 0755},
        {"without unnamed files: a new file", Temporary::Named, 0, {}, 0666},
        {"without unnamed files: a private target", Temporary::Named, 0, 0600, 0600},
        {"without unnamed files: a target others may read", Temporary::Named, 022, 0644, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proves);
        TemporaryFolder folder;
        const fs::path path = folder / "shot.jpg";
        if (c.target)
            writeFile(path, pattern(3000, 5), *c.target);
        // Taken in the parent before the save, and used in the child to tell what is new in the
        // folder. An existing target is thus not reported.
        const auto before = namesIn(folder.path());
        const Bytes bytes = pattern(4000);

        // The child has a copy of the parent's memory, so path, bytes and before are there, but
        // what it changes in them stays its own. The files are shared, which lets the parent check
        // the finished save on disk. The umask is set in the child and needs no restoring.
        const ChildEnd end = inChild({c.temporary == Temporary::Named}, [&] {
            ::umask(c.umask);
            AtomicFile file(path.string());
            // While the bytes are written: the temporary file's mode, and whether it shows in
            // the folder.
            std::string seen = openFileModeIn(folder.path());
            // A new hidden name adds " hidden" to the mode, and any other new name is added as it
            // is, so the comparison below would show it. Expected is "0600" for a file without a
            // name and "0600 hidden" for one with a name, whatever the final mode will be.
            for (const std::string& name : namesIn(folder.path()))
                if (std::find(before.begin(), before.end(), name) == before.end())
                    seen += name.rfind(".morvane-", 0) == 0 ? " hidden" : " " + name;
            file.commit(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            return seen;
        });
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.report, c.temporary == Temporary::Named ? "0600 hidden" : "0600");
        EXPECT_TRUE(readFile(path) == bytes) << "the file differs from the bytes";
        EXPECT_EQ(modeOf(path), c.final);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"shot.jpg"});
    }
}

// The hidden files in the folder (not below it), taken out of its snapshot.
std::vector<std::string> takeHidden(testfolder::Snapshot& snapshot) {
    // Changes the caller's map: what remains afterwards can be compared with an earlier snapshot.
    // erase() returns the entry that follows, so the loop steps forward by hand only when nothing
    // was removed. The prefix must stand at the start of the key, hence a hidden file in a
    // subfolder stays in.
    std::vector<std::string> hidden;
    for (auto entry = snapshot.begin(); entry != snapshot.end();) {
        if (entry->first.rfind(".morvane-", 0) == 0) {
            hidden.push_back(entry->first);
            entry = snapshot.erase(entry);
        } else {
            ++entry;
        }
    }
    return hidden;
}

// Saves `bytes` to `path` in a child that is killed as `kill` says; returns the hidden files it
// left.
std::vector<std::string> killedSave(const fs::path& folder, const fs::path& path,
                                    const Bytes& bytes, Temporary temporary, Kill kill) {
    const ChildEnd end = inChild({temporary == Temporary::Named, kill}, [&] {
        AtomicFile file(path.string());
        file.commit(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        return std::string("the save ended without being killed");
    });
    // If the save was not stopped, the signal is 0 and the report says why: the sentence returned
    // by the work, the refused rules or an exception.
    EXPECT_EQ(end.signal, SIGKILL) << end.report;
    auto after = snapshot(folder);
    return takeHidden(after);
}

// The program killed after the temporary file is written, before it takes the target's place:
// the target is as it was, and at most a hidden file stays beside it, which the next save of the
// same target removes.
TEST(AtomicFile, SaveKilledBeforeItTakesTheTargetsPlaceLeavesNothingTheNextSaveKeeps) {
    if (const std::string refusal = childRulesRefusal(); !refusal.empty())
        GTEST_SKIP() << refusal;
    struct Case {
        const char* proves;
        Temporary temporary;
        Kill kill;
        std::function<fs::path(const TemporaryFolder&)> prepare; // returns the path to write
        bool leavesHidden;
    };
    // The three situations the kills are tried on; each returns the path to write. They are shared
    // because the same situation is used with different kinds of temporary file and different
    // moments of the kill.
    const auto newFile = [](const TemporaryFolder& f) { return f / "new.jpg"; };
    const auto existingFile = [](const TemporaryFolder& f) {
        writeFile(f / "old.jpg", pattern(3000, 5), 0640);
        return f / "old.jpg";
    };
    const auto linkedFile = [](const TemporaryFolder& f) {
        fs::create_directory(f / "b");
        writeFile(f / "b/real.jpg", pattern(3000, 5), 0640);
        fs::create_symlink("b/real.jpg", f / "link.jpg");
        return f / "link.jpg";
    };
    const Case cases[] = {
        {"a new file never appears", Temporary::Unnamed, Kill::BeforeNaming, newFile, false},
        {"an existing file stays as it was, with nothing beside it", Temporary::Unnamed,
         Kill::BeforeNaming, existingFile, false},
        {"a linked file and its link stay", Temporary::Unnamed, Kill::BeforeNaming, linkedFile,
         false},
        {"killed between the hidden name and the rename: the hidden file goes with the next save",
         Temporary::Unnamed, Kill::BeforeRename, existingFile, true},
        {"without unnamed files: only a hidden file, never under the target's name",
         Temporary::Named, Kill::BeforeNaming, newFile, true},
        {"without unnamed files: the existing file stays as it was", Temporary::Named,
         Kill::BeforeNaming, existingFile, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proves);
        TemporaryFolder folder;
        const Umask mask(022);
        const fs::path path = c.prepare(folder);
        const auto before = snapshot(folder.path());
        const Bytes bytes = pattern(200000);

        // Hidden files are counted separately and then taken out of the second snapshot, so what
        // is left must equal the state before the killed save, old bytes and modes included.
        const std::vector<std::string> hidden =
            killedSave(folder.path(), path, bytes, c.temporary, c.kill);
        auto after = snapshot(folder.path());
        takeHidden(after);
        EXPECT_EQ(after, before);
        ASSERT_EQ(hidden.size(), c.leavesHidden ? 1u : 0u);

        // An ordinary save in the test process, without any rules. Its seed and size differ from
        // the killed save's, so bytes left from that one would be noticed.
        const Bytes next = pattern(5000, 3);
        ASSERT_EQ(save(path, next).message, "");
        EXPECT_TRUE(readFile(path) == next) << "the file differs from the bytes";
        after = snapshot(folder.path());
        EXPECT_EQ(takeHidden(after), std::vector<std::string>{}) << "a hidden file stays";
        // Apart from the file that got the bytes, everything is as it was.
        const std::string written =
            fs::canonical(path).lexically_relative(fs::canonical(folder.path())).string();
        after.erase(written);
        // The written file is left out on both sides since its content has changed. Its key is
        // found through the resolved path: for link.jpg it is "b/real.jpg", so the link itself
        // stays in the comparison. For a new file the earlier snapshot has no such key, and
        // erasing it does nothing.
        auto expected = before;
        expected.erase(written);
        EXPECT_EQ(after, expected);
    }
}

// A hidden file under the name a killed save would leave is removed only when that save made
// it and has ended: anything else there stays as it is, and the save goes on beside it.
TEST(AtomicFile, NextSaveRemovesOnlyAHiddenFileAKilledSaveMade) {
    if (const std::string refusal = childRulesRefusal(); !refusal.empty())
        GTEST_SKIP() << refusal;
    // The extended attribute that a save puts on its hidden file. The first case copies its value,
    // so the name has to match the one the program uses.
    constexpr char Mark[] = "user.morvane.save";
    struct Case {
        const char* proves;
        // Puts something else in the place of the killed save's file `hidden`; returns what
        // the next save must leave there, open.
        std::function<int(const fs::path& hidden)> replace;
    };
    // The descriptor is kept open until the checks are done. While it is open the system cannot
    // give the file's inode number to another file, so equal numbers further down really mean the
    // same file.
    const auto openFile = [](const fs::path& at) {
        return ::open(at.c_str(), O_RDONLY | O_CLOEXEC);
    };
    const Case cases[] = {
        {"a copy of it, its mark included, as cp -a makes one",
         [&](const fs::path& hidden) {
             // The copy gets the same bytes and the same mark, then takes the hidden name by a
             // rename. What still differs is that it is another file, with an inode of its own.
             char mark[512];
             const ssize_t size = ::getxattr(hidden.c_str(), Mark, mark, sizeof mark);
             EXPECT_GT(size, 0) << "the killed save's file is not marked";
             const fs::path copy = hidden.parent_path() / "copy";
             writeFile(copy, readFile(hidden), 0640);
             EXPECT_EQ(::setxattr(copy.c_str(), Mark, mark, std::size_t(size), 0), 0);
             fs::rename(copy, hidden);
             return openFile(hidden);
         }},
        {"a file of the user's by that name",
         [&](const fs::path& hidden) {
             fs::remove(hidden);
             writeFile(hidden, pattern(700, 8), 0644);
             return openFile(hidden);
         }},
        {"the file of a save that still runs (its lock is held)",
         [&](const fs::path& hidden) {
             // The killed child's lock ended with it, so this one is free to take. A flock belongs
             // to the open descriptor that is returned, so it is held until the test closes it
             // after the save, and a lock tried through another open of the file conflicts even
             // within one process.
             const int fd = openFile(hidden);
             EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
             return fd;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proves);
        TemporaryFolder folder;
        writeFile(folder / "old.jpg", pattern(3000, 5), 0640);
        const fs::path path = folder / "old.jpg";
        // Killed between the hidden name and the rename, which leaves exactly one hidden file; its
        // name cannot be known in advance and is taken from the result.
        const std::vector<std::string> hidden = killedSave(folder.path(), path, pattern(200000),
                                                           Temporary::Unnamed, Kill::BeforeRename);
        ASSERT_EQ(hidden.size(), 1u);
        const fs::path left = folder / hidden.front();
        const int kept = c.replace(left);
        ASSERT_GE(kept, 0);
        const Bytes keptBytes = readFile(left);
        struct stat keptStatus {};
        ::fstat(kept, &keptStatus);

        const Bytes next = pattern(5000, 3);
        EXPECT_EQ(save(path, next).message, "");
        EXPECT_TRUE(readFile(path) == next) << "the file differs from the bytes";
        // Three separate checks: the name still exists, it still leads to the file held open, and
        // its bytes are unchanged. In the list of names the hidden one comes first because '.'
        // sorts before letters.
        struct stat now {};
        EXPECT_EQ(::lstat(left.c_str(), &now), 0) << "removed";
        EXPECT_EQ(now.st_ino, keptStatus.st_ino) << "replaced";
        EXPECT_TRUE(readFile(left) == keptBytes) << "changed";
        EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{hidden.front(), "old.jpg"}));
        ::close(kept);
    }
}

// ---------------------------------------------------------------------------------------------

using Mounts = std::vector<std::unique_ptr<Mount>>;

// Why mounts cannot be made here; empty when they can.
std::string mountRefusal() {
    if (!isRoot())
        return "mounting needs root";
    // Being root is not enough in some containers, so a small mount is tried. The returned Mount
    // is a temporary that ends with the condition, so it is undone before the probe folder is
    // removed.
    TemporaryFolder probe;
    if (!Mount::tmpfs(probe.path(), "size=4k"))
        return "mount is not permitted here";
    return {};
}

// Called with the result of a mount just tried, so errno still holds its reason. The failure is
// recorded without stopping the case, and a null entry in the list does no harm.
void keep(Mounts& mounts, std::unique_ptr<Mount> mount) {
    if (!mount)
        ADD_FAILURE() << "mount failed: " << std::strerror(errno);
    mounts.push_back(std::move(mount));
}

// A folder on a read-only mount, holding one file, old.jpg.
fs::path readOnlyFolder(const TemporaryFolder& f, Mounts& mounts) {
    // The file has to be written before the folder is bound onto itself read-only; afterwards
    // nothing can be created in it.
    fs::create_directory(f / "ro");
    writeFile(f / "ro/old.jpg", pattern(3000, 9), 0640);
    keep(mounts, Mount::bind(f / "ro", f / "ro", true));
    return f / "ro";
}

// A 64 KiB file system, holding one file, old.jpg.
fs::path smallDisk(const TemporaryFolder& f, Mounts& mounts) {
    // Here the mount comes first, since a file written before it would lie hidden beneath. The old
    // file of 8000 bytes fits into the 64 KiB, while the 256 KiB the full-disk cases save do not.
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
        // Declared after the folder and so destroyed before it: the mounts are undone before the
        // folder is cleared away, which a read-only mount would prevent.
        Mounts mounts;
        const fs::path path = c.prepare(folder, mounts);
        // Taken after the situation is built, mounts included, so that the comparison after the
        // failed save covers the files on them too.
        const auto before = snapshot(folder.path());

        const Outcome outcome = save(path, pattern(c.size));
        EXPECT_EQ(outcome.step, c.step) << "0: succeeded, 1: create, 2: write";
        EXPECT_EQ(outcome.message, c.step == Outcome::Create ? createMessage(path, c.error)
                                                             : writeMessage(path, c.error));
        EXPECT_EQ(snapshot(folder.path()), before);
    }
}

TEST(AtomicFile, FailureNamesThePathAndTheReasonAndChangesNothing) {
    // Most rows end at construction with the errno the system gives for such a path. The too-long
    // names are 252 + 4 and 2 + 125 * 2 + 4 bytes, both 256. The rows with a folder as target hold
    // files or links whose survival the snapshot checks.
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
        {"256 bytes in two-byte letters are too long",
         [](const TemporaryFolder& f, Mounts&) {
             return f / ("nn" + twoByteLetters(125) + ".jpg");
         },
         Outcome::Create, ENAMETOOLONG},
    });
}

TEST(AtomicFile, FailureOnAReadOnlyOrFullMountChangesNothing) {
    if (const std::string refusal = mountRefusal(); !refusal.empty())
        GTEST_SKIP() << refusal;
    // A read-only mount refuses root as well, which permission bits do not, so these cases work in
    // the very process that has the right to mount. On the small disk construction succeeds and
    // the error comes from the commit, hence the step Write.
    expectFailures({
        {"a new file in a folder on a read-only mount",
         [](const TemporaryFolder& f, Mounts& m) { return readOnlyFolder(f, m) / "new.jpg"; },
         Outcome::Create, EROFS},
        {"an existing file in a folder on a read-only mount stays",
         [](const TemporaryFolder& f, Mounts& m) { return readOnlyFolder(f, m) / "old.jpg"; },
         Outcome::Create, EROFS},
        {"the message keeps a non-ASCII name whole",
         [](const TemporaryFolder& f, Mounts& m) {
             // The literal is split because a hex escape takes in each hex digit that follows:
             // "\x9F" directly before the "e" would be read as one longer number, and likewise
             // before the "b".
             return readOnlyFolder(f, m) / "Stra\xC3\x9F"
                                           "e \xC3\x9C"
                                           "bersicht \xE6\x88\xAA\xE5\x9B\xBE.jpg";
         },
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
// it; the save runs in a child bound by the permission bits, so that a file may be written but
// not read.
struct InPlaceCase {
    const char* proves;
    std::size_t oldSize, newSize;
    bool onSmallDisk; // the file lives on a 64 KiB file system
    mode_t mode;      // 0200: the file may be written but not read
    bool commit;
    Outcome::Step step;
    std::string reason = {}; // what the message says after the path
};

// Builds a target that can be written while its folder cannot, and runs the save in a child
// without root's power over permission bits. Two outcomes are told apart: a file that can be read
// is rewritten and, on failure, restored from its old bytes; one that cannot be read is refused at
// construction, since there would be nothing to restore it from.
TEST(AtomicFile, FileInAFolderThatTakesNoNewFileIsRewrittenInPlaceOnlyIfItCanBePutBack) {
    if (const std::string refusal = mountRefusal(); !refusal.empty())
        GTEST_SKIP() << refusal;
    if (const std::string refusal = childRulesRefusal(); !refusal.empty())
        GTEST_SKIP() << refusal;
    // Both texts start with the system's reason but differ in the errno: the full disk for a write
    // that failed, the read-only folder for a file that was refused before.
    const std::string putBack = systemReason(ENOSPC) +
                                ". The file is as it was: its folder takes no new file, so it was "
                                "rewritten in place and then put back";
    const std::string unreadable = systemReason(EROFS) +
                                   ": its folder takes no new file, and the file, which could "
                                   "only be rewritten in place, cannot be read, so it could not "
                                   "be put back if the write failed";
    const InPlaceCase cases[] = {
        {"a longer file replaces the old bytes", 3000, 9000, false, 0640, true, Outcome::Succeeded},
        {"a shorter file leaves nothing of the longer old one", 9000, 3000, false, 0640, true,
         Outcome::Succeeded},
        {"an empty file", 3000, 0, false, 0640, true, Outcome::Succeeded},
        {"no commit, no change", 3000, 9000, false, 0640, false, Outcome::Succeeded},
        {"readable, a full disk: the old bytes are put back, and the message says so", 8000,
         256 * 1024, true, 0640, true, Outcome::Write, putBack},
        {"not readable: refused before a byte is written", 3000, 9000, false, 0200, true,
         Outcome::Create, unreadable},
        {"not readable, a full disk: refused before a byte is written", 8000, 256 * 1024, true,
         0200, true, Outcome::Create, unreadable},
    };
    for (const InPlaceCase& c : cases) {
        SCOPED_TRACE(c.proves);
        TemporaryFolder folder;
        Mounts mounts;
        fs::create_directory(folder / "store");
        // Mounted before the file is written, so that the file and its later growth count against
        // the 64 KiB.
        if (c.onSmallDisk)
            keep(mounts, Mount::tmpfs(folder / "store", "size=64k"));
        fs::create_directory(folder / "ro");
        const Bytes old = pattern(c.oldSize, 11);
        writeFile(folder / "store/old.jpg", old, c.mode);
        writeFile(folder / "ro/old.jpg", {}, 0640); // the mount point
        writeFile(folder / "ro/other.jpg", pattern(100), 0644);
        // The order matters. The empty mount point must exist before the folder becomes read-only,
        // and the writable file is bound over it afterwards, because binding the folder onto
        // itself would not carry a mount inside it along.
        keep(mounts, Mount::bind(folder / "ro", folder / "ro", true));
        keep(mounts, Mount::bind(folder / "store/old.jpg", folder / "ro/old.jpg", false));
        const fs::path path = folder / "ro/old.jpg";
        struct stat before {};
        ::stat(path.c_str(), &before);
        // Guards the setup: if the folder took new files, the save could go the ordinary way and
        // the case would prove nothing about rewriting in place.
        ASSERT_NE(::access((folder / "ro").c_str(), W_OK), 0) << "the folder should refuse";

        const Bytes bytes = pattern(c.newSize);
        // No filters here, only the permission bits made binding. With mode 0200 even root as the
        // owner may write the file but not read it.
        const ChildEnd end = inChild({false, Kill::Never, true}, [&] {
            if (!c.commit) {
                AtomicFile file(path.string()); // and gone again
                return std::string("0\n");
            }
            const Outcome outcome = save(path, bytes);
            // Step and message travel as one text, for example "0\n" for a success, which the
            // branch without a commit imitates. The parent builds the same form from the table and
            // compares once.
            return std::to_string(outcome.step) + "\n" + outcome.message;
        });
        const std::string message =
            c.reason.empty() ? ""
            : c.step == Outcome::Create
                ? "Cannot create file \"" + path.string() + "\". " + c.reason
                : "Cannot write file \"" + path.string() + "\". " + c.reason;
        EXPECT_EQ(end.report, std::to_string(c.step) + "\n" + message);
        // In the other cases the old bytes are expected, whether the file was never touched or was
        // put back. The parent has kept its root rights and so can read the 0200 file.
        const bool written = c.commit && c.step == Outcome::Succeeded;
        EXPECT_TRUE(readFile(path) == (written ? bytes : old))
            << "the file holds " << readFile(path).size() << " bytes";
        struct stat after {};
        ::stat(path.c_str(), &after);
        // An equal inode number shows that the content was rewritten within the existing file. A
        // replacement by rename would bring a new one.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a new one";
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        // Untouched times prove that nothing was written, not even the same bytes again. The case
        // that is put back after a full disk is left out, since writing to the file changes its
        // time.
        if (!c.commit || c.step == Outcome::Create) {
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "written to";
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "written to";
        }
        // Both folders are looked at, the one the path names and the one where the file really
        // lives, so a temporary file or backup left in either is found.
        EXPECT_EQ(namesIn(folder / "ro"), (std::vector<std::string>{"old.jpg", "other.jpg"}));
        EXPECT_EQ(namesIn(folder / "store"), std::vector<std::string>{"old.jpg"});
    }
}

} // namespace
