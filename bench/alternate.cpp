#include "alternate.h"

namespace bench {

namespace {

void add(const std::string& name, const Side& side) {
    auto* benchmark = benchmark::RegisterBenchmark(name.c_str(), side.run);
    benchmark->Iterations(side.iterations)->Unit(benchmark::kMillisecond);
    if (side.manualTime)
        benchmark->UseManualTime();
    if (side.realTime)
        benchmark->UseRealTime();
}

} // namespace

void alternate(const std::string& pair, const Side& figure, const Side& limit, int rounds) {
    // Google Benchmark runs what was registered in the order it was registered.
    for (int round = 0; round < rounds; ++round) {
        add(pair + "/figure@" + std::to_string(round), figure);
        add(pair + "/limit@" + std::to_string(round), limit);
    }
}

} // namespace bench
