#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// The command as the argument vector exec takes: pointers into the strings, ending in null.
inline std::vector<char*> argvOf(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A program started in the background with its output in a log file. When the object goes, a
// program still running is asked to end (SIGTERM), then killed, and always reaped.
class Child {
public:
    // Throws std::runtime_error when the program cannot be started.
    Child(const std::vector<std::string>& command, const std::string& log);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Just before the program was started.
    std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }
    // A field of the program's /proc status in kB, such as VmRSS or RssShmem; -1 once it has
    // ended or when it has no such field.
    long statusKb(const std::string& field) const;
    // Waits for the program to end by itself: its exit status, or -1 when it is still running
    // after `timeout` or was killed by a signal.
    int wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point startedAt_;
};

} // namespace bench
