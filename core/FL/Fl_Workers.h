#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads kept for drawing work that splits into independent tasks
// (a plot's curves reduced at once). run() hands tasks 0 to n - 1 out to the
// workers and to the calling thread and returns when every one has ended;
// with no workers the caller does them all. Tasks must not call run() on
// the same workers, and must share nothing they write. The first exception
// a task throws is thrown again by run(), the tasks not yet started being
// skipped. run() may be called from any thread, one run at a time.
class Fl_Workers {
 public:
  explicit Fl_Workers(unsigned threads);
  // Joins the workers: no run may be going on.
  ~Fl_Workers();
  Fl_Workers(const Fl_Workers&) = delete;
  Fl_Workers& operator=(const Fl_Workers&) = delete;

  void run(unsigned n, const std::function<void(unsigned)>& task);
  unsigned threads() const { return static_cast<unsigned>(_threads.size()); }

  // The toolkit's workers, started on first use: one fewer than the
  // processors the program may run on.
  static Fl_Workers& shared();

 private:
  void _serve();
  // Does tasks of the run `generation` while it has any left; called and
  // returns with the lock held.
  void _work(std::unique_lock<std::mutex>& lock, uint64_t generation);

  std::mutex _runLock;  // one run at a time
  std::mutex _mutex;
  std::condition_variable _wake, _done;
  // The current run, under _mutex: tasks handed out and ended.
  const std::function<void(unsigned)>* _task = nullptr;
  unsigned _n = 0, _next = 0, _ended = 0;
  uint64_t _generation = 0;
  std::exception_ptr _error;
  bool _stop = false;
  std::vector<std::thread> _threads;
};
