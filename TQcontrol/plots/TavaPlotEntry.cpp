/*
 * Carries the stored texts of one plot cell between the preferences and memory unchanged, so that
 * an entry can be written back, even under another cell number.
 */
#include "TavaPlotEntry.h"

#include <cstdlib>

namespace {

constexpr const char* kCellKeys[] = {"plottype[%d]", "plotdata[%d]", "plottitle[%d]", "plotunits[%d]"};
constexpr const char* kAxisKeys[] = {"plotaxistitle[%d][%d]", "plotaxismode[%d][%d]", "plotaxismin[%d][%d]",
                                     "plotaxismax[%d][%d]"};
constexpr unsigned kCellCount = 4, kAxes = 3;
constexpr unsigned kKeys = kCellCount + kAxes * 4;

// Key k of cell i: the cell's own keys first, then the four of each axis.
Fl_Preferences::Name keyName(unsigned k, int cell) {
  if (k < kCellCount)
    return Fl_Preferences::Name(kCellKeys[k], cell);
  // For k = 9 this gives axis 1, and 5 % 4 = 1 picks the plotaxismode key.
  const unsigned a = (k - kCellCount) / 4;
  return Fl_Preferences::Name(kAxisKeys[(k - kCellCount) % 4], cell, int(a));
}

}  // namespace

TavaPlotEntry TavaPlotEntry::read(Fl_Preferences& prefs, int cell) {
  TavaPlotEntry entry;
  for (unsigned k = 0; k < kKeys; ++k) {
    Fl_Preferences::Name key = keyName(k, cell);
    // A missing key is left out, so write() does not create it as an empty one.
    if (!prefs.entryExists(key))
      continue;
    char* text = nullptr;
    prefs.get(key, text, "");
    entry._texts.emplace_back(k, text ? text : "");
    std::free(text);
  }
  return entry;
}

void TavaPlotEntry::erase(Fl_Preferences& prefs, int cell) {
  for (unsigned k = 0; k < kKeys; ++k)
    prefs.deleteEntry(keyName(k, cell));
}

void TavaPlotEntry::write(Fl_Preferences& prefs, int cell) const {
  // Removes keys this entry lacks, which would otherwise survive from the cell's former entry.
  erase(prefs, cell);
  for (const auto& [k, text] : _texts)
    prefs.set(keyName(k, cell), text.c_str());
}
