// Two passes over the same work timed in turn, each on its own, so that
// both meet the same load from others on a shared machine: a figure that
// compares them is far steadier than one from two runs minutes apart.
#pragma once

#include <time.h>

#include <string>

#include <benchmark/benchmark.h>

class in_turn_t {
 public:
  // One pass of each, the reference first.
  template <class reference_t, class measured_t>
  void run(reference_t&& reference, measured_t&& measured) {
    _timed(_reference, reference);
    _timed(_measured, measured);
  }
  // The reference's real and CPU time over the measured pass's: the
  // measured pass's rate as a share of the reference's, as the counters
  // "<prefix>_rate_share" and "<prefix>_cpu_share".
  void report(benchmark::State& state, const char* prefix) const {
    const std::string p = prefix;
    state.counters[p + "_rate_share"] = _measured[0] > 0 ? _reference[0] / _measured[0] : 0;
    state.counters[p + "_cpu_share"] = _measured[1] > 0 ? _reference[1] / _measured[1] : 0;
  }

 private:
  static double _seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
  }
  template <class pass_t>
  static void _timed(double* sums, pass_t&& pass) {
    const double real = _seconds(CLOCK_MONOTONIC), cpu = _seconds(CLOCK_THREAD_CPUTIME_ID);
    pass();
    sums[0] += _seconds(CLOCK_MONOTONIC) - real;
    sums[1] += _seconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
  }

  double _reference[2] = {}, _measured[2] = {};  // real, CPU seconds
};
