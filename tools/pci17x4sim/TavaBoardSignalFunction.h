// TavaBoardSignalFunction: a signal given scan by scan by a function of the
// scan number and the sample rate (tests, small tools).
#pragma once

#include <functional>
#include <utility>

#include "TavaBoardSignal.h"

class TavaBoardSignalFunction : public TavaBoardSignal {
 public:
  using function_t = std::function<void(uint64_t scan, double rate, analog_t& out)>;
  explicit TavaBoardSignalFunction(function_t f) : _f(std::move(f)) {}
  void sample(uint64_t first, unsigned count, double rate, analog_t* out) override {
    for (unsigned i = 0; i < count; ++i)
      _f(first + i, rate, out[i]);
  }

 private:
  function_t _f;
};
