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

client_t* TavaClientHandles::find(unsigned long handle) noexcept {
  if (handle == 0 || handle % 4 != 0)
    return nullptr;
  std::lock_guard<std::mutex> lock(handlesMutex);
  if (!handles.count(handle))
    return nullptr;
  client_t* client = reinterpret_cast<client_t*>(handle);
  return client->magic == client_t::TAG ? client : nullptr;
}

client_t* TavaClientHandles::remove(unsigned long handle) noexcept {
  client_t* client = find(handle);
  if (!client)
    return nullptr;
  std::lock_guard<std::mutex> lock(handlesMutex);
  return handles.erase(handle) ? client : nullptr;
}
