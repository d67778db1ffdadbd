/*
 * Registers client objects by address under one mutex, checks the handles a thread's cached
 * look-up could not answer, and gives a removed object to just one caller.
 */
#include "TavaClientHandles.h"

#include "client_t.h"

#include <mutex>
#include <new>
#include <unordered_set>

namespace {

std::mutex handlesMutex;
std::unordered_set<unsigned long> handles;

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

client_t* TavaClientHandles::_find(unsigned long handle) noexcept {
  if (handle == 0 || handle % 4 != 0)
    return nullptr;
  std::lock_guard<std::mutex> lock(handlesMutex);
  client_t* client = reinterpret_cast<client_t*>(handle);
  // The set is asked first, so magic is read only through an address that add() put there.
  if (!handles.count(handle) || client->magic != client_t::TAG)
    return nullptr;
  // The count read under the lock: a removal after it makes the entry stale.
  _cached = {handle, _removals.load(std::memory_order_relaxed), client};
  return client;
}

client_t* TavaClientHandles::remove(unsigned long handle) noexcept {
  // Must come before the lock: find() may take the same non-recursive mutex.
  if (!find(handle))
    return nullptr;
  std::lock_guard<std::mutex> lock(handlesMutex);
  // Two threads closing one handle can both get past find(); the erase decides which one receives
  // the object.
  if (!handles.erase(handle))
    return nullptr;
  _removals.fetch_add(1, std::memory_order_release);
  return reinterpret_cast<client_t*>(handle);
}
