// The main of every benchmark: runs the benchmarks with the display the flags
// ask for (console, JSON, CSV; aggregates or not), keeps their results, and
// then prints the benchmark's ratio summary from them.
#pragma once

#include "support/run_results.h"

#include <ostream>
#include <string_view>

namespace bench {

// Writes the ratio lines (see ratioLine) of one benchmark executable.
using PrintRatios = void (*)(const RunResults& results, std::ostream& out);

// The summary follows a console table on standard output; beside JSON or CSV
// it goes to standard error, so that the table stays machine-readable.
int runWithRatioSummary(int argc, char** argv, std::string_view title, PrintRatios print);

}  // namespace bench
