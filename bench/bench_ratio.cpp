/*
 * Runs the registered benchmarks with a console reporter that also stores their times by name,
 * then divides the stored times pair by pair and prints each ratio beside its goal. A missed goal
 * changes the printed word, not the return value.
 */
#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace vexo::bench {

namespace {

// Remembers each benchmark's time per iteration while printing as usual.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Repetitions overwrite one another; the median, reported after them, replaces the last one.
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int run_with_ratios(int argc, char** argv, const std::vector<Ratio>& ratios) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const Ratio& r : ratios) {
    auto m = reporter.times_.find(r.measured);
    auto ref = reporter.times_.find(r.reference);
    // A pair is skipped when one side did not run, for example because a filter left it out.
    if (m == reporter.times_.end() || ref == reporter.times_.end() || ref->second <= 0) continue;
    double ratio = m->second / ref->second;
    std::printf("%s: %.2fx (goal <= %.2fx) %s\n", r.label.c_str(), ratio, r.goal,
                ratio <= r.goal ? "ok" : "OVER GOAL");
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace vexo::bench
