// What every benchmark executable shares: its main() (bench_main.cpp) prints the
// allocator state it ran with and, after the usual report, a markdown table of the
// medians of every benchmark's counters.
#ifndef VEMRA_BENCH_MAIN_H
#define VEMRA_BENCH_MAIN_H

#include <string>
#include <vector>

namespace vemra::bench {

// The counters of the benchmarks named `family`/..., in the order the table shows
// them; without a declaration every counter is shown, in alphabetical order.
void declareTableColumns(const std::string& family, std::vector<std::string> counters);

// A line printed under the family's table.
void declareTableNote(const std::string& family, const std::string& note);

}  // namespace vemra::bench

#endif  // VEMRA_BENCH_MAIN_H
