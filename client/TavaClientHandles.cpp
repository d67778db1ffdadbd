#include "TavaClientHandles.h"

#include "client_t.h"

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

std::mutex handlesMutex;
std::unordered_set<unsigned long> handles;
// Raised by every removal: a thread's cached look-up is good only while
// nothing has been removed since, so a closed handle is never taken from it.
std::atomic<uint64_t> removals{0};

// The last handle this thread found live, and when.
struct cached_t {
  unsigned long handle = 0;
  uint64_t removals = 0;
};
thread_local cached_t cached;

}  // namespace

bool TavaClientHandles::add(client_t* client) noexcept {
  std::lock_guard<std::mutex> lock(handlesMutex);
  try {
    handles.insert(reinterpret_cast<unsigned long>(client));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Every accessor call looks its handle up: the thread's cache spares the
// lock and the hash while the same handle is used over and over.
client_t* TavaClientHandles::find(unsigned long handle) noexcept {
  if (handle == 0 || handle % 4 != 0)
    return nullptr;
  uint64_t now = removals.load(std::memory_order_acquire);
  if (cached.handle != handle || cached.removals != now) {
    std::lock_guard<std::mutex> lock(handlesMutex);
    if (!handles.count(handle))
      return nullptr;
    cached = {handle, removals.load(std::memory_order_relaxed)};
  }
  client_t* client = reinterpret_cast<client_t*>(handle);
  return client->magic == client_t::TAG ? client : nullptr;
}

client_t* TavaClientHandles::remove(unsigned long handle) noexcept {
  if (!find(handle))
    return nullptr;
  std::lock_guard<std::mutex> lock(handlesMutex);
  if (!handles.erase(handle))
    return nullptr;
  removals.fetch_add(1, std::memory_order_release);
  return reinterpret_cast<client_t*>(handle);
}
