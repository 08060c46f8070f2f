// main() for the benchmark executables. Options beyond Google Benchmark's own:
//   --vemra_table=FILE   also write the markdown table of medians to FILE
#include "bench_main.h"

#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace vemra::bench {
namespace {

// Function-local, because declarations arrive from static initializers in other source files,
// which may run before this file's own globals exist.
std::map<std::string, std::vector<std::string>>& tableColumns() {
  static std::map<std::string, std::vector<std::string>> columns;
  return columns;
}

std::map<std::string, std::vector<std::string>>& tableNotes() {
  static std::map<std::string, std::vector<std::string>> notes;
  return notes;
}

std::string familyOf(const std::string& name) { return name.substr(0, name.find('/')); }

// Keeps about three significant digits: 123.4 gives 123, 12.34 gives 12.3, 1.234 gives 1.23.
std::string format(double value) {
  char text[32];
  const double magnitude = value < 0 ? -value : value;
  std::snprintf(text, sizeof text, magnitude >= 100 ? "%.0f" : magnitude >= 10 ? "%.1f" : "%.3g",
                value);
  return text;
}

// The console report as usual, and the medians kept for the table: of the
// repetitions when there are several, else of the single run.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A benchmark that called SkipWithError, for example for want of the model, gets no row.
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || single) rows_.push_back(run);
    }
  }

  std::string table() const {
    std::ostringstream out;
    std::string family;
    std::vector<std::string> columns;
    // A family's end shows only when the next one starts or the rows run out, so this is called in
    // both places; before the first family it does nothing.
    auto closeFamily = [&] {
      if (family.empty()) return;
      for (const std::string& note : tableNotes()[family]) out << "\n" << note << "\n";
      out << "\n";
    };
    for (const Run& run : rows_) {
      // UseManualTime makes the library append this suffix to the name; it would only clutter the
      // row label.
      std::string name = run.run_name.str();
      const std::string manual = "/manual_time";
      if (name.size() > manual.size() &&
          name.compare(name.size() - manual.size(), manual.size(), manual) == 0) {
        name.resize(name.size() - manual.size());
      }
      // A header is written whenever the family differs from the previous row's, so a family's
      // rows must be adjacent or its header and notes appear twice.
      if (familyOf(name) != family) {
        closeFamily();
        family = familyOf(name);
        const auto declared = tableColumns().find(family);
        columns.clear();
        if (declared != tableColumns().end()) {
          columns = declared->second;
        } else {
          // The counters sit in a sorted map, hence the alphabetical order; the family's first run
          // decides the columns for all its rows.
          for (const auto& counter : run.counters) columns.push_back(counter.first);
        }
        out << "| " << family << " |";
        for (const std::string& c : columns) out << " " << c << " |";
        out << "\n|---|";
        for (size_t i = 0; i < columns.size(); ++i) out << "---:|";
        out << "\n";
      }
      out << "| " << name.substr(name.find('/') == std::string::npos ? name.size() : name.find('/') + 1)
          << " |";
      for (const std::string& c : columns) {
        // A counter the run lacks leaves an empty cell, which keeps the later cells under their
        // own headings.
        const auto counter = run.counters.find(c);
        out << " " << (counter == run.counters.end() ? "" : format(counter->second.value)) << " |";
      }
      out << "\n";
    }
    closeFamily();
    return out.str();
  }

 private:
  std::vector<Run> rows_;
};

}  // namespace

// A second declaration for a family replaces the first, whereas notes accumulate.
void declareTableColumns(const std::string& family, std::vector<std::string> counters) {
  tableColumns()[family] = std::move(counters);
}

void declareTableNote(const std::string& family, const std::string& note) {
  tableNotes()[family].push_back(note);
}

}  // namespace vemra::bench

int main(int argc, char** argv) {
  std::string tablePath;
  // Our option is taken out by closing up argv in place, since ReportUnrecognizedArguments would
  // reject it. With the arguments `--vemra_table=t.md --benchmark_filter=X`, the filter moves to
  // argv[1] and argc becomes 2.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* prefix = "--vemra_table=";
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
      tablePath = argv[i] + std::strlen(prefix);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string allocator = vemra::bench::allocatorState();
  benchmark::AddCustomContext("allocator", allocator);

  vemra::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Must follow the run, as table() reads the rows that ReportRuns collected. Printing comes
  // before the file is tried, so a path that cannot be opened still leaves the table on the
  // console.
  const std::string table = "Allocator: " + allocator + ".\n\n" + reporter.table();
  std::cout << "\n" << table;
  if (!tablePath.empty()) {
    std::ofstream file(tablePath);
    file << table;
    if (!file) {
      std::cerr << "cannot write " << tablePath << "\n";
      return 1;
    }
  }
  return 0;
}
