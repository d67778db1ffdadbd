#include "UtilThread.h"

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {
// The object whose start routine runs on this thread, and whether that
// object has been destroyed by the thread itself.
thread_local UtilThread* t_current = nullptr;
thread_local bool t_objectGone = false;

constexpr long kDestructorGraceUs = 100000;
}  // namespace

UtilThread::UtilThread(const char* name) : _name(name) { std::memset(_message, 0, sizeof _message); }

UtilThread::~UtilThread() noexcept(false) {
  if (_onOwnThread()) {
    std::fprintf(stderr, "Thread '%s' called its own destructor\n", _name);
    std::fprintf(stderr, "Dazed and confused, but attempting to clean up as best as possible\n");
    // Nobody is left to join this thread: it releases itself, and its start
    // routine must not touch the object any more.
    t_objectGone = true;
    pthread_detach(pthread_self());
    if (std::uncaught_exceptions() == 0)
      throw exit_t{};
    return;  // already unwinding towards the start routine
  }
  kill(kDestructorGraceUs);
}

bool UtilThread::start() {
  if (running())
    return false;
  _join();
  std::memset(_message, 0, sizeof _message);
  _state = STAT_STARTED;
  _command = STAT_RUNNING;
  // The new thread waits for this lock, so the handle is stored before it
  // can do anything, even destroy its own object.
  std::lock_guard<std::mutex> lock(_endMutex);
  if (pthread_create(&_sysThread, nullptr, &UtilThread::_start, this) != 0) {
    _state = STAT_STOPPED;
    _command = STAT_STOPPED;
    return false;
  }
  _joinable = true;
  return true;
}

bool UtilThread::running() const {
  uint8_t s = _state.load();
  return s == STAT_STARTED || s == STAT_RUNNING;
}

void UtilThread::stop() {
  if (!running())
    return;
  _command = STAT_STOPPED;
  if (_onOwnThread())
    _exit();
}

void UtilThread::kill(long us) {
  if (running()) {
    stop();
    if (!_waitForEnd(us)) {
      pthread_cancel(_sysThread);
      _join();
      std::fprintf(stderr, "Terminated uncooperative thread '%s'\n", _name);
    }
  }
  _join();
}

// True when the thread ended within us microseconds (negative: no limit).
bool UtilThread::_waitForEnd(long us) {
  auto ended = [this] { return !running(); };
  std::unique_lock<std::mutex> lock(_endMutex);
  if (us < 0) {
    _ended.wait(lock, ended);
    return true;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  return _ended.wait_until(lock, deadline, ended);
}

void UtilThread::_join() {
  if (!_joinable)
    return;
  pthread_join(_sysThread, nullptr);
  _joinable = false;
  // A cancelled thread never reached the end of its start routine normally.
  uint8_t s = _state.load();
  if (s == STAT_STARTED || s == STAT_RUNNING)
    _state = STAT_STOPPED;
}

int UtilThread::priorityLevel(priority_t p, int lo, int hi) {
  switch (p) {
    case PRI_LOWEST:
      return lo;
    case PRI_BELOW_NORMAL:
      return (hi + 4 * lo) / 5;
    case PRI_ABOVE_NORMAL:
      return (3 * hi + 2 * lo) / 5;
    case PRI_HIGHEST:
      return (4 * hi + lo) / 5;
    case PRI_REAL_TIME:
      return hi;
    default:
      return (2 * hi + 3 * lo) / 5;
  }
}

void UtilThread::priority(priority_t p) {
  if (p > PRI_REAL_TIME)
    p = PRI_NORMAL;
  _priority = p;
  if (!running())
    return;
  pthread_t handle = _onOwnThread() ? pthread_self() : _sysThread;
  int policy;
  sched_param param;
  if (pthread_getschedparam(handle, &policy, &param) != 0)
    return;
  param.sched_priority = priorityLevel(p, sched_get_priority_min(policy), sched_get_priority_max(policy));
  pthread_setschedparam(handle, policy, &param);
}

bool UtilThread::_onOwnThread() const { return t_current == this; }

void* UtilThread::_start(void* arg) {
  auto* self = static_cast<UtilThread*>(arg);
  t_current = self;
  t_objectGone = false;
  // Runs on every way out, cancellation included (it unwinds the stack).
  struct finish_t {
    UtilThread* thread;
    ~finish_t() {
      if (!t_objectGone)
        thread->_finish();
    }
  } finish{self};
  { std::lock_guard<std::mutex> wait(self->_endMutex); }  // start() is done
  self->_state = STAT_RUNNING;
  self->priority(self->priority());
  try {
    self->_run();
  } catch (const exit_t&) {
  }
  return nullptr;
}

void UtilThread::_finish() {
  {
    std::lock_guard<std::mutex> lock(_endMutex);
    uint8_t running = STAT_RUNNING;
    _state.compare_exchange_strong(running, STAT_STOPPED);
  }
  _ended.notify_all();
}

void UtilThread::_exit() { throw exit_t{}; }

void UtilThread::_format(const char* fmt, va_list ap) {
  std::memset(_message, 0, sizeof _message);
  std::vsnprintf(_message, MESSAGE_MAX_LENGTH + 1, fmt, ap);
}

void UtilThread::_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  _format(fmt, ap);
  va_end(ap);
  _state = STAT_FAILED;
  _exit();
}

void UtilThread::_warning(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  _format(fmt, ap);
  va_end(ap);
}
