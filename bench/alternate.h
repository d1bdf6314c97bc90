#pragma once

#include <benchmark/benchmark.h>
#include <functional>
#include <string>

namespace bench {

// One side of an alternation: the benchmark and how each of its runs is made.
struct Side {
    std::function<void(benchmark::State&)> run;
    int iterations = 1;
    bool manualTime = false; // the benchmark sets each iteration's time itself
    bool realTime = false;   // wall-clock time, for benchmarks that wait on other processes
};

// Registers a figure and its limit to run by turns, `rounds` runs each: figure, limit, figure,
// limit... so that whatever else loads the machine meanwhile weighs on both alike. The runs are
// named PAIR/figure@R and PAIR/limit@R; bench/report.py pairs them by R and takes the median of
// the rounds' ratios.
void alternate(const std::string& pair, const Side& figure, const Side& limit, int rounds);

} // namespace bench
