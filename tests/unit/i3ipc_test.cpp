/*
 * Runs an i3 command against a real Unix socket in a temporary folder and checks both the result
 * and the time taken. A background thread accepts connections one after another and hands them to
 * the case's script, which answers well, wrongly, too slowly or not at all; other cases put a full
 * queue, a FIFO, a plain file or nothing at the path. Scripts that would go on forever watch a
 * stop flag, which the server's destructor sets before it joins the thread, so they end once the
 * client's result has been checked.
 */
#include "platform/windows/i3ipc.h"

#include "common/folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testfolder::TemporaryFolder;

// Handed to the client as its time limit, and also the least time that the cases ending at the
// limit must take.
constexpr std::chrono::milliseconds Limit = 500ms;
// Only a hang breaks this: a loaded machine is slow, never ten times the limit.
constexpr std::chrono::seconds Hang(5);

// Builds a message as i3 frames it: 6 bytes of magic, then payload length and type 0 as 32-bit
// words in the machine's own byte order. The 18 bytes of [{"success":true}] thus become 32.
std::string reply(const std::string& payload) {
    std::string message = "i3-ipc";
    const std::uint32_t header[2] = {std::uint32_t(payload.size()), 0};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    return message + payload;
}

// Sends what it can of `bytes` until `stop`; false once the client has gone.
bool sendSome(int fd, const std::string& bytes, const std::atomic<bool>& stop) {
    for (std::size_t done = 0; done < bytes.size() && !stop;) {
        // Waiting in 50 ms steps lets the loop notice `stop` even when the client reads nothing
        // and the socket buffer stays full.
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        // Without MSG_NOSIGNAL, writing to a client that has already hung up would raise SIGPIPE
        // and end the whole test process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    // Also reached when `stop` cut the sending short, so looping callers test `stop` themselves.
    return true;
}

// Reads the client's one request: its header and payload.
std::string readRequest(int fd, const std::atomic<bool>& stop) {
    std::string request;
    char buffer[4096];
    while (!stop) {
        // The header is 6 + 4 + 4 = 14 bytes with the length at offset 6, so a 34-byte payload is
        // complete at 48. A stream may deliver it in pieces, hence the check before every read.
        if (request.size() >= 14) {
            std::uint32_t length = 0;
            std::memcpy(&length, request.data() + 6, sizeof length);
            if (request.size() >= 14 + length)
                break;
        }
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, std::size_t(n));
    }
    return request;
}

// An i3 IPC socket played by a thread: `serve` gets each accepted connection.
class Server {
public:
    using Serve = std::function<void(int connection, const std::atomic<bool>& stop)>;

    // backlog: the queue of connections not yet accepted. Without `serve` none is accepted.
    Server(const std::string& path, int backlog, Serve serve) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The zeroed address and the size less one keep the path terminated; a longer path would
        // be cut.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, backlog) != 0)
            ADD_FAILURE() << "cannot listen at " << path << ": " << std::strerror(errno);
        if (serve)
            thread_ = std::thread([this, serve] {
                while (!stop_) {
                    // A bare accept would block with no client coming, and the destructor's join
                    // would then wait forever.
                    pollfd ready{listener_, POLLIN, 0};
                    if (::poll(&ready, 1, 50) <= 0)
                        continue;
                    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (connection < 0)
                        continue;
                    // Runs on this thread, and the connection is closed as soon as it returns: a
                    // script that wants to keep the client waiting must not return.
                    serve(connection, stop_);
                    ::close(connection);
                }
            });
    }
    ~Server() {
        // The flag comes first, or the join would not end; the descriptors are closed after it
        // because the thread still polls the listener until then.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const int fd : clients_)
            ::close(fd);
        ::close(listener_);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Connects other clients until the queue is full: the next connection must wait.
    void fillQueue(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        for (int i = 0; i < 64; ++i) {
            // Non-blocking, so that a full queue shows as EAGAIN instead of stalling the test
            // here.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                if (errno == EAGAIN)
                    return;
                ADD_FAILURE() << "connect: " << std::strerror(errno);
                return;
            }
            clients_.push_back(fd);
        }
        ADD_FAILURE() << "the queue never filled";
    }

private:
    int listener_ = -1;
    // Set by the test's thread and read by the server's, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<int> clients_;
};

struct Ending {
    bool succeeded;
    Clock::duration took;
};

Ending run(const std::string& path) {
    const Clock::time_point start = Clock::now();
    const bool succeeded = morvane::runI3Command(QByteArray::fromStdString(path),
                                                 "[id=\"42\"] fullscreen enable global", Limit);
    return {succeeded, Clock::now() - start};
}

// i3's socket as named on the root window, which any client may set: whatever is there, the
// whole exchange, the connection included, ends by the limit.
TEST(I3Ipc, EveryExchangeEndsByTheLimit) {
    enum class Ends { Answered, AtTheLimit }; // at once with its answer, or at the limit
    struct Case {
        const char* proves;
        std::function<std::unique_ptr<Server>(const std::string& path)> make;
        bool succeeds;
        Ends ends;
    };
    // Returns a maker of servers. The payload is captured by value at both levels, since the
    // script runs later, on the server's thread.
    const auto answering = [](const std::string& payload) {
        return [payload](const std::string& path) {
            return std::make_unique<Server>(path, 4, [payload](int fd, const auto& stop) {
                readRequest(fd, stop);
                sendSome(fd, reply(payload), stop);
            });
        };
    };
    const Case cases[] = {
        {"i3 that runs the command", answering("[{\"success\":true}]"), true, Ends::Answered},
        {"i3 that refuses it", answering("[{\"success\":false,\"error\":\"no\"}]"), false,
         Ends::Answered},
        {"a socket whose queue is full, never accepting (listen(0))",
         [](const std::string& path) {
             // With no script there is no accepting thread, so nothing drains the queue once it is
             // filled.
             auto server = std::make_unique<Server>(path, 0, nullptr);
             server->fillQueue(path);
             return server;
         },
         false, Ends::AtTheLimit},
        {"a server that takes the connection and says nothing",
         [](const std::string& path) {
             return std::make_unique<Server>(path, 4, [](int, const auto& stop) {
                 while (!stop)
                     std::this_thread::sleep_for(20ms);
             });
         },
         false, Ends::AtTheLimit},
        {"a flood of bytes that are no answer",
         [](const std::string& path) {
             return std::make_unique<Server>(path, 4, [](int fd, const auto& stop) {
                 const std::string junk(65536, 'x');
                 while (!stop && sendSome(fd, junk, stop)) {
                 }
             });
         },
         false, Ends::Answered},
        {"an answer that announces more than it sends",
         [](const std::string& path) {
             return std::make_unique<Server>(path, 4, [](int fd, const auto& stop) {
                 readRequest(fd, stop);
                 // Sends the 14-byte header and 986 of the 60000 bytes it announces, then holds
                 // the connection open so the client sees no end of stream.
                 sendSome(fd, reply(std::string(60000, ' ')).substr(0, 1000), stop);
                 while (!stop)
                     std::this_thread::sleep_for(20ms);
             });
         },
         false, Ends::AtTheLimit},
        {"an answer dripped a byte at a time, too slowly",
         [](const std::string& path) {
             return std::make_unique<Server>(path, 4, [](int fd, const auto& stop) {
                 readRequest(fd, stop);
                 // 32 bytes at 100 ms apiece take about 3.2 s. A limit that started afresh with
                 // every byte would let this answer succeed, which the case rules out.
                 for (const char c : reply("[{\"success\":true}]")) {
                     if (stop || !sendSome(fd, std::string(1, c), stop))
                         return;
                     std::this_thread::sleep_for(100ms);
                 }
             });
         },
         false, Ends::AtTheLimit},
        {"a FIFO",
         [](const std::string& path) {
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return nullptr;
         },
         false, Ends::Answered},
        {"a regular file",
         [](const std::string& path) {
             EXPECT_EQ(::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
             return nullptr;
         },
         false, Ends::Answered},
        {"nothing there", [](const std::string&) { return nullptr; }, false, Ends::Answered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proves);
        // Declared before the server, so the server is stopped and closed before its folder goes.
        TemporaryFolder folder;
        const std::string path = (folder / "ipc").string();
        // The socket is already listening when this returns, so the client can connect even before
        // the thread first runs.
        const std::unique_ptr<Server> server = c.make(path);
        const Ending ending = run(path);
        EXPECT_EQ(ending.succeeded, c.succeeds);
        EXPECT_LT(ending.took, Hang) << "a hang";
        // Only these cases have a lower bound; the others are just held to the hang check, as a
        // loaded machine may be slow to answer.
        if (c.ends == Ends::AtTheLimit) {
            EXPECT_GE(ending.took, Limit) << "given up before the limit";
        }
    }
}

TEST(I3Ipc, APathLongerThanASocketTakesIsRefused) {
    // 10000 characters, far beyond what sun_path holds; cutting the path to fit would name a
    // different socket.
    const Ending ending = run("/" + std::string(9999, 'a'));
    EXPECT_FALSE(ending.succeeded);
    EXPECT_LT(ending.took, Hang);
}

} // namespace
