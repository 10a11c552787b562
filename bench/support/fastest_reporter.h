// A console reporter that also keeps, per benchmark (name and arguments), the
// fastest time per iteration over its repetitions and the smallest "ratio"
// counter: on a busy machine the fastest run is the one disturbed least.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace bench {

class FastestReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const std::string name =
                run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            keepSmallest(seconds_, name, run.real_accumulated_time / static_cast<double>(run.iterations));
            if (const auto ratio = run.counters.find("ratio"); ratio != run.counters.end())
                keepSmallest(ratios_, name, ratio->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // 0 when the benchmark did not run (filtered out, or failed).
    double seconds(const std::string& name) const { return find(seconds_, name); }
    double ratio(const std::string& name) const { return find(ratios_, name); }

private:
    static void keepSmallest(std::map<std::string, double>& m, const std::string& name, double v)
    {
        const auto [it, added] = m.emplace(name, v);
        if (!added)
            it->second = std::min(it->second, v);
    }
    static double find(const std::map<std::string, double>& m, const std::string& name)
    {
        const auto it = m.find(name);
        return it == m.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> seconds_, ratios_;
};

}  // namespace bench
