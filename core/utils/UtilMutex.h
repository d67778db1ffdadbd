// UtilMutex: a plain, non-recursive mutex with default attributes.
//
// lock() and unlock() may be called from any thread; the thread that locked
// must be the one that unlocks. It also meets the standard BasicLockable
// requirements, so std::lock_guard<UtilMutex> works. Destroy it only while
// it is unlocked.
#pragma once

#include <mutex>

class UtilMutex {
 public:
  UtilMutex() = default;
  UtilMutex(const UtilMutex&) = delete;
  UtilMutex& operator=(const UtilMutex&) = delete;

  void lock();
  void unlock();

 private:
  std::mutex _sysMutex;
};
