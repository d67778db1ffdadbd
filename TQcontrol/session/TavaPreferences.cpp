/*
 * Reads single texts and numbered lists out of a preference group, turning missing entries into
 * empty results.
 */
#include "TavaPreferences.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

UtilString preferenceText(Fl_Preferences& prefs, const char* key) {
  char* text = nullptr;
  prefs.get(key, text, "");
  UtilString value(text ? text : "");
  // get() allocates the text with malloc, so it is freed here once the string has its copy.
  std::free(text);
  return value;
}

std::vector<int> preferenceIndices(Fl_Preferences& prefs, const char* countKey, const char* pattern) {
  int count = 0;
  prefs.get(countKey, count, 0);
  const char* hole = std::strstr(pattern, "%d");
  const size_t prefix = size_t(hole - pattern);
  std::vector<int> indices;
  for (int e = 0; e < prefs.entries(); ++e) {
    const char* name = prefs.entry(e);
    if (std::strncmp(name, pattern, prefix) != 0)
      continue;
    // strtol() reports overflow only through errno and does not clear an earlier error.
    errno = 0;
    const long n = std::strtol(name + prefix, nullptr, 10);
    // Only the name the index itself gives ("configfile[7]", not
    // "configfile[07]"): the one the list is read and written under.
    if (errno || n < 0 || n >= count || std::strcmp(name, Fl_Preferences::Name(pattern, int(n))) != 0)
      continue;
    indices.push_back(int(n));
  }
  // Entries come in the store's order, where 10 may precede 2; unique() also needs equal indices
  // side by side.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}
