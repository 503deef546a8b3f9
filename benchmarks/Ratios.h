// The console report, then how the cases of one run compare: a goal is a
// ratio of two cases' real times, measured on the same machine in the same
// run, so that it holds whatever the machine.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // Seconds, whatever unit the case prints in.
      seconds_[run.benchmark_name()] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // "case / base = ratio (goal at most limit)"; nothing when either case
  // was not run.
  void PrintRatio(const std::string& what, const std::string& base, double limit) const {
    auto a = seconds_.find(what);
    auto b = seconds_.find(base);
    if (a == seconds_.end() || b == seconds_.end() || b->second <= 0) return;
    const double ratio = a->second / b->second;
    std::printf("%-28s / %-28s = %7.2f (goal at most %g)%s\n", what.c_str(), base.c_str(), ratio,
                limit, ratio <= limit ? "" : "  MISSED");
  }

 private:
  std::map<std::string, double> seconds_;
};

// A benchmark program's main: the cases, then print(reporter) with their
// times known.
inline int RunWithRatios(int argc, char** argv,
                         const std::function<void(const RatioReporter&)>& print) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print(reporter);
  return 0;
}

}  // namespace bench
