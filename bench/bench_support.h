// What the benchmarks share: reporters that keep each benchmark's figure for the closing
// "<what> vs <peer>: R" lines, and the ratio those lines print.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

// Keeps each benchmark's median real time per iteration, in its own unit (run with repetitions).
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

// Keeps each benchmark's best real-time factor: the seconds of audio one iteration renders, over the
// seconds it took.
class FactorReporter : public benchmark::ConsoleReporter {
 public:
  explicit FactorReporter(std::function<double()> audioSeconds) : audioSeconds_(std::move(audioSeconds)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      double& best = factors[run.run_name.function_name];
      if (seconds > 0 && audioSeconds_() / seconds > best) best = audioSeconds_() / seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> factors;

 private:
  std::function<double()> audioSeconds_;
};

inline double Ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0.0; }

}  // namespace bench_support
