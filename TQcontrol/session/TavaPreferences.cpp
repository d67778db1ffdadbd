#include "TavaPreferences.h"

#include <algorithm>
#include <cstdlib>

UtilString preferenceText(Fl_Preferences& prefs, const char* key) {
  char* text = nullptr;
  prefs.get(key, text, "");
  UtilString value(text ? text : "");
  std::free(text);
  return value;
}

int preferenceCount(Fl_Preferences& prefs, const char* key) {
  int count = 0;
  prefs.get(key, count, 0);
  return std::clamp(count, 0, prefs.entries());
}
