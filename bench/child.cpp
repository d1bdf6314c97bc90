/*
 * Spawns a program with its output appended to a log, and tracks it by pid_ until it is reaped.
 * wait() polls and, once the program has ended, sets pid_ to -1. The destructor and statusKb()
 * test that mark, so a number the system may have given to another process is not signalled or
 * read.
 */
#include "child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace bench {

Child::Child(const std::vector<std::string>& command, const std::string& log) {
    std::vector<char*> argv = argvOf(command);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    startedAt_ = std::chrono::steady_clock::now();
    // posix_spawn does not search PATH, so the command's first word must be a path.
    const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + command.front() + ": " + std::strerror(error));
    }
}

Child::~Child() {
    if (pid_ < 0)
        return;
    ::kill(pid_, SIGTERM);
    // -1 also stands for death by a signal; only a pid_ still set shows that the program is
    // running.
    if (wait(std::chrono::milliseconds(2000)) == -1 && pid_ >= 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

int Child::wait(std::chrono::milliseconds timeout) {
    if (pid_ < 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        // waitpid gives 0 while the program runs; an interrupted call is retried, other errors
        // count as ended.
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            const bool exited = done == pid_ && WIFEXITED(status);
            pid_ = -1;
            return exited ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

long Child::statusKb(const std::string& field) const {
    if (pid_ < 0)
        return -1;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string name;
    long kb = 0;
    while (status >> name) {
        if (name == field + ":" && status >> kb)
            return kb;
        // Skips the rest of the line, so that the next word read is a field name.
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

} // namespace bench
