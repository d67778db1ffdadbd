#pragma once

#include "UtilString.h"

#include <FL/Fl_Preferences.H>

// A text preference read whole, however long (a fixed buffer would cut a
// long path or list of names, and the cut value would be written back at
// exit); empty when the entry is missing.
UtilString preferenceText(Fl_Preferences& prefs, const char* key);

// A count of numbered entries ("numconfigs" and the like) clipped to
// 0 .. the number of entries the group holds: a hand-edited store must not
// make start-up walk billions of names.
int preferenceCount(Fl_Preferences& prefs, const char* key);
