// Whole processes from screen to JPEG file, each started fresh for every iteration: the
// program's parts (screentojpeg) by turns with scrot, maim and ImageMagick's import at quality 90.
// Usage: process_bench SCREENTOJPEG OUTPUT_FOLDER [benchmark flags]
#include "alternate.h"
#include "child.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int Rounds = 6;

// Runs a command to the end with its output thrown away; true when it succeeded.
bool run(const std::vector<std::string>& command) {
    std::vector<char*> argv = bench::argvOf(command);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void shot(benchmark::State& state, std::vector<std::string> command, std::string output) {
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(output.c_str());
        state.ResumeTiming();
        if (!run(command)) {
            state.SkipWithError("the command failed");
            return;
        }
    }
    struct stat info {};
    if (stat(output.c_str(), &info) != 0 || info.st_size == 0)
        state.SkipWithError("no file written");
    else
        state.counters["file_bytes"] = double(info.st_size);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SCREENTOJPEG OUTPUT_FOLDER [benchmark flags]\n", argv[0]);
        return 2;
    }
    const std::string program = argv[1];
    const std::string folder = argv[2];
    const auto file = [&](const char* name) { return folder + "/" + name; };
    struct Command {
        std::vector<std::string> words;
        std::string output;
    };
    const auto shotOf = [](const Command& command) {
        return [command](benchmark::State& state) { shot(state, command.words, command.output); };
    };
    const Command ours{{program, file("morvane.jpg")}, file("morvane.jpg")};
    const std::vector<std::pair<const char*, Command>> peers{
        // -o overwrites rather than numbering a second file.
        {"shot.scrot", {{"scrot", "-o", "-q", "90", file("scrot.jpg")}, file("scrot.jpg")}},
        // maim's quality runs from 1 to 10 and is multiplied by ten for JPEG; -u leaves the
        // cursor out, as the others do.
        {"shot.maim", {{"maim", "-u", "-f", "jpg", "-m", "9", file("maim.jpg")}, file("maim.jpg")}},
        {"shot.import",
         {{"import", "-silent", "-window", "root", "-quality", "90", file("import.jpg")},
          file("import.jpg")}},
    };
    // Ours and each peer by turns, one process a run: the machine's load weighs on both alike.
    for (const auto& [name, peer] : peers)
        bench::alternate(name, bench::Side{shotOf(ours), 1, false, true},
                         bench::Side{shotOf(peer), 1, false, true}, Rounds);
    argc -= 2;
    argv += 2;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
