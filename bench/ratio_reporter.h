// Console output of a benchmark program plus, once the runs are over, each library figure
// divided by its peer's: rows name the two benchmark functions, the peer and the goal.
// Runs timed in real time (UseRealTime) are compared in real time, the others in CPU time;
// with repetitions, medians.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lmvx::bench {

struct RatioRow {
  std::string library;
  std::string peer;
  std::string peerText;
  double goal;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<RatioRow> rows) : rows_(std::move(rows)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // With repetitions, the median stands for the benchmark.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      times_[run.run_name.function_name] =
          run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const RatioRow& row : rows_) {
      const auto library = times_.find(row.library);
      const auto peer = times_.find(row.peer);
      if (library == times_.end() || peer == times_.end() || peer->second <= 0) continue;
      std::printf("%s: library / %s = %.2f (goal: at most %.1f)\n", row.library.c_str(), row.peerText.c_str(),
                  library->second / peer->second, row.goal);
    }
  }

 private:
  std::vector<RatioRow> rows_;
  std::map<std::string, double> times_;
};

}  // namespace lmvx::bench
