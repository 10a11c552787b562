/*
 * Sorts the library's reports by benchmark name, picks one figure for each, and forms ratios and
 * text lines from those figures. add() must have seen the reports before figure() is asked. A
 * missing figure travels on as a name in Ratio::missing, which ratioLine turns into an
 * explanation, so callers need no error handling of their own.
 */
#include "support/run_results.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// The name without the suffixes the library adds for repetitions set in the
// code, so that one name finds a benchmark however it was repeated.
std::string nameOf(const benchmark::BenchmarkName& name)
{
    return name.function_name + (name.args.empty() ? "" : "/" + name.args);
}

Figure figureOf(const RunResults::Run& run)
{
    Figure f;
    // The adjusted time is per iteration in the display unit, so 2 ms divided by the multiplier
    // 1000 gives 0.002 s.
    f.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    for (const auto& [name, counter] : run.counters)
        f.counters.emplace(name, counter.value);
    return f;
}

}  // namespace

void RunResults::add(const Run& run)
{
    // Dropped before byName_ is touched, so a benchmark with only failed runs looks the same as
    // one that never ran.
    if (run.error_occurred || run.iterations == 0)
        return;
    Reports& reports = byName_[nameOf(run.run_name)];
    // Other aggregates match no branch. A name that has only those keeps an entry without a usable
    // figure, and figure() returns empty for it.
    if (run.run_type == Run::RT_Iteration)
        reports.plain.push_back(figureOf(run));
    else if (run.aggregate_unit == benchmark::kTime && run.aggregate_name == "median")
        reports.median = figureOf(run);
    else if (run.aggregate_unit == benchmark::kTime && run.aggregate_name == "mean")
        reports.mean = figureOf(run);
}

std::optional<Figure> RunResults::figure(const std::string& name) const
{
    const auto found = byName_.find(name);
    if (found == byName_.end())
        return std::nullopt;
    const Reports& r = found->second;
    if (r.median)
        return r.median;
    if (r.mean)
        return r.mean;
    if (r.plain.empty())
        return std::nullopt;
    // Several plain runs come without aggregates only when all but one
    // repetition failed; the middle one by time stands for them.
    std::vector<Figure> plain = r.plain;
    // Index size / 2 is the middle of three and the upper of two. nth_element reorders its input,
    // hence the copy.
    const auto middle = plain.begin() + static_cast<std::ptrdiff_t>(plain.size() / 2);
    std::nth_element(plain.begin(), middle, plain.end(),
                     [](const Figure& a, const Figure& b) { return a.seconds < b.seconds; });
    return *middle;
}

Ratio timeRatio(const RunResults& results, const std::string& over, const std::string& under)
{
    const auto a = results.figure(over), b = results.figure(under);
    Ratio r;
    if (!a)
        r.missing.push_back(over);
    // A time of zero counts as missing, which rules out a division by zero.
    if (!b || b->seconds <= 0)
        r.missing.push_back(under);
    if (r.missing.empty())
        r.value = a->seconds / b->seconds;
    return r;
}

Ratio counterRatio(const RunResults& results, const std::string& name, const std::string& counter)
{
    Ratio r;
    if (const auto f = results.figure(name)) {
        // A benchmark that ran without this counter is reported under its own name, like one that
        // did not run.
        if (const auto found = f->counters.find(counter); found != f->counters.end()) {
            r.value = found->second;
            return r;
        }
    }
    r.missing.push_back(name);
    return r;
}

std::string ratioLine(std::string_view label, const Ratio& ratio, std::string_view note)
{
    std::string line = "  " + std::string(label);
    if (ratio.value) {
        char number[32];
        std::snprintf(number, sizeof number, " = %.3f", *ratio.value);
        line += number;
        if (!note.empty())
            line += " " + std::string(note);
        return line + "\n";
    }
    line += ": cannot be computed, no result from";
    for (size_t i = 0; i < ratio.missing.size(); ++i)
        line += (i == 0 ? " " : " or ") + ratio.missing[i];
    return line + " (filtered out or failed)\n";
}

// Compares the unrounded value: 0.2504 prints as 0.250 in ratioLine, yet is NOT MET against a goal
// of 0.25.
std::string goalVerdict(const Ratio& ratio, double goal)
{
    if (!ratio.value)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "(goal at most %.2f: %s)", goal, *ratio.value <= goal ? "met" : "NOT MET");
    return text;
}

}  // namespace bench
