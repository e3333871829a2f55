#pragma once
// MedianReporter: the console reporter, keeping besides the time per
// iteration of each benchmark (by function name, in seconds): the median of
// its repetitions when they are asked for (--benchmark_repetitions), the last
// run otherwise. Benchmarks print their ratios from it after the run.
// One thread (the benchmark runner's).

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") m_medians[name] = seconds;
            } else {
                m_last[name] = seconds;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of the benchmark; 0 when it did not run.
    double seconds(const std::string& name) const {
        if (auto it = m_medians.find(name); it != m_medians.end()) return it->second;
        if (auto it = m_last.find(name); it != m_last.end()) return it->second;
        return 0;
    }

  private:
    std::map<std::string, double> m_medians;
    std::map<std::string, double> m_last;
};
