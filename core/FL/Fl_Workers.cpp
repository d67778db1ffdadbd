#include "Fl_Workers.h"

#include <algorithm>
#include <utility>

#ifdef __linux__
#include <sched.h>
#endif

namespace {

// The processors this program may run on: a program started under taskset
// or in a container gets fewer than the machine has.
unsigned processors() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
#endif
  return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace

Fl_Workers::Fl_Workers(unsigned threads) {
  for (unsigned t = 0; t < threads; ++t)
    _threads.emplace_back([this] { _serve(); });
}

Fl_Workers::~Fl_Workers() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stop = true;
  }
  _wake.notify_all();
  for (std::thread& t : _threads)
    t.join();
}

Fl_Workers& Fl_Workers::shared() {
  static Fl_Workers workers(processors() - 1);
  return workers;
}

void Fl_Workers::run(unsigned n, const std::function<void(unsigned)>& task) {
  if (_threads.empty() || n < 2) {
    for (unsigned i = 0; i < n; ++i)
      task(i);
    return;
  }
  std::lock_guard<std::mutex> running(_runLock);
  std::unique_lock<std::mutex> lock(_mutex);
  _task = &task;
  _n = n;
  _next = _ended = 0;
  _error = nullptr;
  const uint64_t generation = ++_generation;
  _wake.notify_all();
  _work(lock, generation);
  // A worker woken late finds nothing left, however long the system kept
  // it waiting: only the tasks' ends are waited for.
  _done.wait(lock, [&] { return _ended == _n; });
  _task = nullptr;
  if (std::exception_ptr error = std::exchange(_error, nullptr))
    std::rethrow_exception(error);
}

void Fl_Workers::_serve() {
  std::unique_lock<std::mutex> lock(_mutex);
  // From the first run on, even one begun before this thread got here.
  uint64_t seen = 0;
  for (;;) {
    _wake.wait(lock, [&] { return _stop || _generation != seen; });
    if (_stop)
      return;
    seen = _generation;
    _work(lock, seen);
  }
}

void Fl_Workers::_work(std::unique_lock<std::mutex>& lock, uint64_t generation) {
  while (_generation == generation && _next < _n) {
    const unsigned i = _next++;
    const std::function<void(unsigned)>& task = *_task;
    lock.unlock();
    std::exception_ptr error;
    try {
      task(i);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !_error) {
      _error = error;
      _ended += _n - _next;  // skipped
      _next = _n;
    }
    if (++_ended == _n)
      _done.notify_all();
  }
}
