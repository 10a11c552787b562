#include "support/ratio_summary.h"

#include <vector>

namespace bench {

namespace {

// Hands every report on to the library's display unchanged and keeps it.
class KeepingReporter : public benchmark::BenchmarkReporter {
public:
    explicit KeepingReporter(benchmark::BenchmarkReporter& shown) : shown_(shown) {}

    bool ReportContext(const Context& context) override
    {
        started_ = true;
        return shown_.ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            results_.add(run);
        shown_.ReportRuns(runs);
    }
    void Finalize() override { shown_.Finalize(); }

    bool started() const { return started_; }
    const RunResults& results() const { return results_; }
    std::ostream& summaryStream() const
    {
        const bool text = dynamic_cast<const benchmark::ConsoleReporter*>(&shown_) != nullptr;
        return text ? shown_.GetOutputStream() : shown_.GetErrorStream();
    }

private:
    benchmark::BenchmarkReporter& shown_;
    RunResults results_;
    bool started_ = false;
};

}  // namespace

int runWithRatioSummary(int argc, char** argv, std::string_view title, PrintRatios print)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The library keeps the default display for the whole process.
    KeepingReporter reporter(*benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Nothing started when the filter matched nothing or only the list was asked for.
    if (reporter.started()) {
        std::ostream& out = reporter.summaryStream();
        out << '\n' << title << '\n';
        print(reporter.results(), out);
        out.flush();
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
