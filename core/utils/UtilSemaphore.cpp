/*
 * Wraps the POSIX calls; _initted records whether sem_init succeeded and gates posting, waiting
 * and destruction.
 */
#include "UtilSemaphore.h"

#include <cassert>
#include <cerrno>

#include "Util.h"

UtilSemaphore::UtilSemaphore(int count) {
  unsigned int initial = unsigned(Util::clip(count, 0, 1 << 30));
  _initted = sem_init(&_sysSemaphore, 0, initial) == 0;
}

UtilSemaphore::~UtilSemaphore() {
  if (_initted)
    sem_destroy(&_sysSemaphore);
}

bool UtilSemaphore::post() {
  assert(initialized());
  return _initted && sem_post(&_sysSemaphore) == 0;
}

bool UtilSemaphore::wait() {
  assert(initialized());
  if (!_initted)
    return false;
  // A signal handler can end sem_wait with EINTR before a count is taken, hence the retry.
  while (sem_wait(&_sysSemaphore) != 0)
    if (errno != EINTR)
      return false;
  return true;
}
