// Console output as usual, keeping each benchmark's rate (one per
// repetition, or the median aggregate) for ratios printed at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class rate_reporter_t : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      for (const auto& [name, value] : run.counters)
        if (run.run_type == Run::RT_Iteration)
          _counters[run.run_name.function_name][name].push_back(value);
        else if (run.aggregate_name == "median")
          _medianCounters[run.run_name.function_name][name] = value;
      if (run.run_type == Run::RT_Iteration)
        _cpuTimes[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end())
        continue;
      if (run.run_type == Run::RT_Iteration)
        _rates[run.run_name.function_name].push_back(it->second);
      else if (run.aggregate_name == "median")
        _medians[run.run_name.function_name] = it->second;
    }
  }
  double median(const std::string& name) {
    if (_medians.count(name))
      return _medians[name];
    std::vector<double>& r = _rates[name];
    if (r.empty())
      return 0;
    return _median(r);
  }
  // The median of a counter over the benchmark's runs (or its median
  // aggregate); 0 when it has none.
  double counter(const std::string& name, const std::string& counter) {
    if (_medianCounters[name].count(counter))
      return _medianCounters[name][counter];
    return _median(_counters[name][counter]);
  }
  // The median CPU time of one iteration over the benchmark's runs, in its
  // time unit; 0 when it has none. On a shared machine the CPU time holds
  // where the real time grows with the others' load.
  double cpuTime(const std::string& name) { return _median(_cpuTimes[name]); }

 private:
  static double _median(std::vector<double>& r) {
    if (r.empty())
      return 0;
    std::sort(r.begin(), r.end());
    return r[r.size() / 2];
  }

  std::map<std::string, std::vector<double>> _rates;
  std::map<std::string, std::vector<double>> _cpuTimes;
  std::map<std::string, std::map<std::string, std::vector<double>>> _counters;
  std::map<std::string, std::map<std::string, double>> _medianCounters;
  std::map<std::string, double> _medians;
};
