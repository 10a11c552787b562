// The results of one benchmark run as the library reports them, the one
// figure per benchmark that the ratio summaries take from them, and the ratio
// lines printed from those figures.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// What one report (a plain run or an aggregate) says about a benchmark.
struct Figure {
    double seconds = 0;  // real time per iteration
    std::map<std::string, double> counters;
};

class RunResults {
public:
    using Run = benchmark::BenchmarkReporter::Run;

    void add(const Run& run);

    // The figure of a benchmark named by function and arguments
    // ("SendPath/size_code:2"): its median over repetitions, else their mean,
    // else its plain run; never a spread (stddev, cv) or another statistic.
    // Empty when the benchmark did not run (filtered out) or failed.
    std::optional<Figure> figure(const std::string& name) const;

private:
    struct Reports {
        std::optional<Figure> median, mean;
        std::vector<Figure> plain;
    };
    std::map<std::string, Reports> byName_;
};

// A ratio of two figures, or the benchmarks whose figures were missing.
struct Ratio {
    std::optional<double> value;
    std::vector<std::string> missing;
};

// Time per iteration of one benchmark over that of another.
Ratio timeRatio(const RunResults& results, const std::string& over, const std::string& under);

// A ratio a benchmark measured itself, as the named counter.
Ratio counterRatio(const RunResults& results, const std::string& name, const std::string& counter);

// "  label = 0.123 note", or the line saying why the ratio cannot be computed.
std::string ratioLine(std::string_view label, const Ratio& ratio, std::string_view note = {});

// "(goal at most 0.25: met)" or "... NOT MET" for a ratio that should not
// exceed `goal`; empty when the ratio could not be computed.
std::string goalVerdict(const Ratio& ratio, double goal);

}  // namespace bench
