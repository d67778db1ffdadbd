// UtilSemaphore: a counting semaphore local to this process.
//
// Built on the POSIX unnamed semaphore on purpose: wait() is a cancellation
// point, so a thread blocked in it can still be ended by UtilThread::kill.
// post() may be called from any thread, wait() from any thread. Destroy the
// semaphore only when no thread waits on it.
#pragma once

#include <semaphore.h>

class UtilSemaphore {
 public:
  // The initial count is clipped to 0 .. 2^30.
  explicit UtilSemaphore(int count = 0);
  ~UtilSemaphore();
  UtilSemaphore(const UtilSemaphore&) = delete;
  UtilSemaphore& operator=(const UtilSemaphore&) = delete;

  // False when the system could not create the semaphore; post() and wait()
  // then do nothing and return false.
  bool initialized() const { return _initted; }
  // Adds one to the count; false when not initialised or the count is at
  // its system maximum.
  bool post();
  // Blocks until the count is positive, then takes one. Interruptions by
  // signals are waited through. False only when not initialised.
  bool wait();

 private:
  sem_t _sysSemaphore;
  bool _initted;
};
