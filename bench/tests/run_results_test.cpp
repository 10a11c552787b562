// Which report of a benchmark the ratio summaries take, over reports shaped as
// the library hands them to its display under the various flags, and the
// ratio lines made from them.
#include "support/run_results.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Report = bench::RunResults::Run;

constexpr int kRepetitions = 3;
constexpr benchmark::IterationCount kIterations = 1000;

// A successful single run, as run_type is left at the library's default. The time is stored as a
// total: 2e-3 s over 1000 iterations is 2 s, which figureOf has to bring back to 2e-3.
Report plain(const std::string& function, double seconds, double ratio)
{
    Report run;
    run.run_name.function_name = function;
    run.run_name.args = "size_code:2";
    run.time_unit = benchmark::kMillisecond;  // the figure is in seconds whatever the display unit
    run.iterations = kIterations;
    run.real_accumulated_time = seconds * static_cast<double>(kIterations);
    run.counters["ratio"] = ratio;
    return run;
}

// An aggregate over repetitions, as the library fills it: its time is per
// repetition, rescaled so that dividing by the repetitions gives per iteration.
Report aggregate(const std::string& function, const char* statistic, double value, double ratio,
                 benchmark::StatisticUnit unit = benchmark::kTime)
{
    Report run = plain(function, value, ratio);
    run.run_type = Report::RT_Aggregate;
    run.aggregate_name = statistic;
    run.aggregate_unit = unit;
    run.iterations = kRepetitions;
    // With 3 repetitions a value of 3e-3 is stored as 9e-3, and dividing by iterations gives 3e-3
    // again.
    run.real_accumulated_time = value * kRepetitions;
    return run;
}

// Time, iterations and counter stay filled in, so only the error flag can make add() drop the
// report.
Report failed(Report run)
{
    run.error_occurred = true;
    return run;
}

// The reports of one benchmark, in the library's order: repetitions, then
// mean, median, stddev, cv and any statistic the benchmark adds.
std::vector<Report> repeated(const std::string& function)
{
    // The plain times are out of order, and the mean differs from the median, so a test can tell
    // which of the two was taken. The "min" aggregate is in time units like them and can be told
    // apart only by its name.
    return {plain(function, 4e-3, 0.4),
            plain(function, 2e-3, 0.2),
            plain(function, 3e-3, 0.3),
            aggregate(function, "mean", 3.5e-3, 0.35),
            aggregate(function, "median", 3e-3, 0.3),
            aggregate(function, "stddev", 1e-3, 0.1),
            aggregate(function, "cv", 0.29, 0.29, benchmark::kPercentage),
            aggregate(function, "min", 2e-3, 0.2)};
}

// Gives what remains when only aggregates are reported.
std::vector<Report> withoutRepetitions(std::vector<Report> runs)
{
    std::erase_if(runs, [](const Report& r) { return r.run_type == Report::RT_Iteration; });
    return runs;
}

// Plain runs have an empty aggregate name, so they stay whichever statistic is removed.
std::vector<Report> without(std::vector<Report> runs, const std::string& statistic)
{
    std::erase_if(runs, [&](const Report& r) { return r.aggregate_name == statistic; });
    return runs;
}

TEST(RunResults, TakesTheMedianOrMeanOverRepetitionsAndThePlainRunOtherwise)
{
    // Empty seconds and ratio mean that no figure is expected. The flags text only labels a
    // failing case.
    struct Case {
        const char* flags;
        std::vector<Report> runs;
        std::optional<double> seconds, ratio;
    };
    const std::string f = "SendPath";
    // With the median removed the mean wins, 3.5e-3, although plain runs are there as well. When
    // two of three repetitions fail, the one left is both first and middle, so 2e-3 is expected.
    // SendPathOther shows that a longer name with the same beginning does not match.
    const Case cases[] = {
        {"no flags", {plain(f, 2e-3, 0.25)}, 2e-3, 0.25},
        {"repetitions", repeated(f), 3e-3, 0.3},
        {"repetitions, aggregates only", withoutRepetitions(repeated(f)), 3e-3, 0.3},
        {"a median missing", without(repeated(f), "median"), 3.5e-3, 0.35},
        {"only spreads and other statistics", without(without(withoutRepetitions(repeated(f)), "median"), "mean"),
         std::nullopt, std::nullopt},
        {"a failed run", {failed(plain(f, 2e-3, 0.25))}, std::nullopt, std::nullopt},
        {"all but one repetition failed",
         {failed(plain(f, 1e-3, 0.1)), plain(f, 2e-3, 0.2), failed(plain(f, 5e-3, 0.5))},
         2e-3,
         0.2},
        {"filtered out", {plain("SendPathOther", 2e-3, 0.25)}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        bench::RunResults results;
        for (const Report& run : c.runs)
            results.add(run);
        const auto figure = results.figure("SendPath/size_code:2");
        // Stops the test on a mismatch, so both optionals hold a value once the check below has
        // passed.
        ASSERT_EQ(figure.has_value(), c.seconds.has_value()) << c.flags;
        if (!figure)
            continue;
        EXPECT_DOUBLE_EQ(figure->seconds, *c.seconds) << c.flags;
        EXPECT_DOUBLE_EQ(figure->counters.at("ratio"), *c.ratio) << c.flags;
    }
}

TEST(RunResults, NamesAreFunctionAndArgumentsWhateverTheRepetitionsInTheCode)
{
    bench::RunResults results;
    for (const Report& run : repeated("SendPath"))
        results.add(run);
    Report repeatsInName = plain("CopyPicture", 1e-3, 0);
    // The library keeps the repetitions in a field apart from the arguments. The lookup below
    // succeeds only if that field stays out of the key.
    repeatsInName.run_name.repetitions = "repeats:5";
    results.add(repeatsInName);
    ASSERT_TRUE(results.figure("CopyPicture/size_code:2"));
    EXPECT_DOUBLE_EQ(results.figure("SendPath/size_code:2")->seconds, 3e-3);
    // Keys match as a whole: neither another argument nor the bare function name finds the entry.
    EXPECT_FALSE(results.figure("SendPath/size_code:5"));
    EXPECT_FALSE(results.figure("SendPath"));
}

TEST(Ratios, ComeFromTheChosenFiguresOrSayWhichBenchmarkIsMissing)
{
    bench::RunResults results;
    for (const Report& run : repeated("SendPath"))
        results.add(run);
    // This benchmark has aggregates only, so the ratio below pairs a median found beside plain
    // runs with one found without them.
    for (const Report& run : withoutRepetitions(repeated("JpegCompress")))
        results.add(run);
    results.add(plain("CopyPicture", 1.5e-3, 0));

    // Both medians are 3e-3, hence exactly 1. The later ratio is 1.5e-3 / 3e-3 = 0.5.
    const bench::Ratio same = bench::timeRatio(results, "SendPath/size_code:2", "JpegCompress/size_code:2");
    ASSERT_TRUE(same.value);
    EXPECT_DOUBLE_EQ(*same.value, 1.0);
    EXPECT_EQ(bench::ratioLine("send / jpeg", same, "(target at most 0.5)"),
              "  send / jpeg = 1.000 (target at most 0.5)\n");
    EXPECT_DOUBLE_EQ(*bench::timeRatio(results, "CopyPicture/size_code:2", "SendPath/size_code:2").value, 0.5);
    EXPECT_DOUBLE_EQ(*bench::counterRatio(results, "SendPath/size_code:2", "ratio").value, 0.3);

    // Only the divisor is absent, so the line names that one benchmark and not the one that ran.
    const bench::Ratio noBaseline = bench::timeRatio(results, "SendPath/size_code:2", "JpegDecompress/size_code:2");
    EXPECT_FALSE(noBaseline.value);
    EXPECT_EQ(bench::ratioLine("receive / jpeg", noBaseline, "(target at most 1.0)"),
              "  receive / jpeg: cannot be computed, no result from JpegDecompress/size_code:2 (filtered out or "
              "failed)\n");
    // With both absent the names come in argument order, first the one divided and then the
    // divisor.
    const bench::Ratio neither = bench::timeRatio(results, "ReceivePath/size_code:2", "JpegDecompress/size_code:2");
    EXPECT_EQ(neither.missing, (std::vector<std::string>{"ReceivePath/size_code:2", "JpegDecompress/size_code:2"}));
    // The benchmark is there but the counter is not, which also leaves the value empty.
    EXPECT_FALSE(bench::counterRatio(results, "SendPath/size_code:2", "no_such_counter").value);
    EXPECT_FALSE(bench::counterRatio(results, "ReceivePath/size_code:2", "ratio").value);
}

}  // namespace
