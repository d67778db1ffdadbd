#pragma once

#include "UtilString.h"

#include <FL/Fl_Preferences.H>

#include <vector>

// A text preference read whole, however long (a fixed buffer would cut a
// long path or list of names, and the cut value would be written back at
// exit); empty when the entry is missing.
UtilString preferenceText(Fl_Preferences& prefs, const char* key);

// The numbered entries of a list ("configfile[%d]" with "numconfigs", and
// the like) that the group holds: the indices n, in increasing order, below
// the count stored under countKey for which the entry named by pattern (one
// %d) with n exists. Found in one walk over the group's entries, so a
// hand-edited store with a huge count and many other entries makes start-up
// look up only the entries that are there.
std::vector<int> preferenceIndices(Fl_Preferences& prefs, const char* countKey, const char* pattern);
