/*
 * Carries a benchmark from its command line to its exit status. The arguments are copied without
 * the program's name and passed to the measuring function, whose figures and failure text are
 * joined in one JSON object. An exception while measuring becomes that text, but one while writing
 * the file ends the run with 1.
 */
#include "outside.h"

#include "jsonfile.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

namespace bench {

Arguments::Arguments(int argc, char** argv) : values_(argv + std::min(argc, 1), argv + argc) {}

int Arguments::count(std::size_t n, int fallback) const {
    if (n >= values_.size())
        return fallback;
    // Text without a leading number reads as 0, so "abc", "0" and "-3" all give the fallback.
    const int value = std::atoi(values_[n].c_str());
    return value > 0 ? value : fallback;
}

int runOutside(int argc, char** argv, const char* usage, std::size_t required, std::size_t output,
               const std::function<Measured(const Arguments&)>& measure) {
    const std::string name =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string("bench");
    const Arguments arguments(argc, argv);
    if (arguments.size() < required) {
        std::fprintf(stderr, "usage: %s %s\n", name.c_str(), usage);
        return 2;
    }
    Measured measured;
    try {
        measured = measure(arguments);
    } catch (const std::exception& e) {
        measured.failure = e.what();
    }
    QJsonObject results = measured.figures;
    // Inserted even when empty, so the key is there after a full run too.
    results.insert(QStringLiteral("failure"), text(measured.failure));
    try {
        writeJsonFile(arguments[output], results);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
        return 1;
    }
    if (!measured.failure.empty())
        std::fprintf(stderr, "%s: %s\n", name.c_str(), measured.failure.c_str());
    return measured.failure.empty() ? 0 : 1;
}

} // namespace bench
