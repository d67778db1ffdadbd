// UtilThread: base of the named worker threads (the server's pipeline
// threads, the client library's event-loop thread).
//
// A subclass implements _run(), which loops while _active() is true. The
// owner starts the thread, asks it to stop (a command flag that _run polls)
// and waits for it with kill(grace), which cancels the thread only when it
// is still running after its grace period.
//
// Contract:
// - start(), kill(), priority(p) and the destructor belong to the owner
//   thread (the one that started the thread); stop(), state(), running(),
//   stopped() and failed() may be called from any thread.
// - The system thread is always joined, never left behind: kill() and the
//   destructor return only once it has ended, so nothing it touches is freed
//   under it.
// - A subclass must stop its thread in its OWN destructor (kill(grace)):
//   by the time this base destructor runs, the subclass part that _run uses
//   is already gone.
// - Leaving _run early (stop() or _error() from the thread itself, _exit())
//   unwinds the thread's stack by an exception caught in the start routine,
//   so destructors of _run's locals run. Catch blocks in _run must not
//   swallow it: rethrow from catch (...).
// - Cancellation after the grace period is deferred: it takes effect at the
//   thread's next cancellation point (sleeps, UtilSemaphore::wait, poll,
//   read, write, pthread_testcancel) and also unwinds the stack. A thread
//   that ignores the command and never reaches such a point cannot be
//   ended; kill() then waits for it.
// - The message is written only by the thread; read error() and warning()
//   from other threads only after the thread has ended.
// - The name is not copied: the text must outlive the object.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <mutex>

class UtilThread {
 public:
  enum priority_t : uint8_t {
    PRI_LOWEST = 0,
    PRI_BELOW_NORMAL = 1,
    PRI_NORMAL = 2,
    PRI_ABOVE_NORMAL = 3,
    PRI_HIGHEST = 4,
    PRI_REAL_TIME = 5,
  };
  // Used for both the state and the command.
  enum state_t : uint8_t {
    STAT_STOPPED = 0,
    STAT_STARTED = 1,
    STAT_RUNNING = 2,
    STAT_FAILED = 3,
  };
  enum : unsigned { MESSAGE_SIZE = 960, MESSAGE_MAX_LENGTH = 955 };

  explicit UtilThread(const char* name);
  // Ends a still running thread with a grace period of 100 ms. Called on the
  // thread itself (a thread deleting its own object) it prints a complaint,
  // leaves the thread at once without touching the object again and lets
  // the thread release itself; it throws to do so, hence noexcept(false).
  virtual ~UtilThread() noexcept(false);
  UtilThread(const UtilThread&) = delete;
  UtilThread& operator=(const UtilThread&) = delete;

  // False when already running or when the system cannot create a thread
  // (the object then stays stopped). A thread that has ended is joined
  // first, so an object can be started again.
  virtual bool start();
  // Asks the thread to stop; called on the thread itself it leaves _run at
  // once.
  virtual void stop();
  // stop(), then waits until the thread ends, at most us microseconds
  // (negative: without limit); a thread still running then is cancelled
  // and "Terminated uncooperative thread '<name>'" goes to standard error.
  // Returns once the thread has ended and been joined.
  virtual void kill(long us);
  // Stores the level (an unknown value is stored as PRI_NORMAL) and applies
  // it to a running thread within its scheduling policy's range.
  virtual void priority(priority_t p);
  priority_t priority() const { return priority_t(_priority.load()); }

  bool running() const;
  state_t state() const { return state_t(_state.load()); }
  bool stopped() const { return state() == STAT_STOPPED; }
  bool failed() const { return state() == STAT_FAILED; }
  // The message when the thread failed, else null.
  const char* error() const { return failed() ? _message : nullptr; }
  // The last error or warning text (empty when none).
  const char* warning() const { return _message; }
  const char* name() const { return _name; }

  // The system priority of level p in a policy range lo .. hi.
  static int priorityLevel(priority_t p, int lo, int hi);

 protected:
  // The thread's work; loop while _active().
  virtual void _run() = 0;
  // True while the owner has not asked the thread to stop.
  bool _active() const { return _command.load(std::memory_order_acquire) == STAT_RUNNING; }
  // From the thread only: leave _run now.
  [[noreturn]] void _exit();
  // From the thread only: set the message (cut to 955 characters), state
  // STAT_FAILED, and leave _run.
  [[noreturn]] void _error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // From the thread only: set the message; the state stays.
  void _warning(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

 private:
  struct exit_t {};  // thrown by _exit, caught only by the start routine

  static void* _start(void* self);
  void _finish();
  bool _onOwnThread() const;
  void _join();
  void _format(const char* fmt, va_list ap);
  bool _waitForEnd(long us);

  pthread_t _sysThread{};
  bool _joinable = false;  // owner only: a system thread awaits its join
  const char* _name;
  std::atomic<uint8_t> _priority{PRI_NORMAL};
  std::atomic<uint8_t> _state{STAT_STOPPED};
  std::atomic<uint8_t> _command{STAT_STOPPED};
  std::mutex _endMutex;  // with _ended: lets kill wake as soon as the thread ends
  std::condition_variable _ended;
  char _message[MESSAGE_SIZE];
};
