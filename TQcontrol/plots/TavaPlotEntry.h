// TavaPlotEntry: what the monitor's preferences hold for one cell of the
// plot area under its cell number i: "plottype[i]", "plotdata[i]",
// "plottitle[i]", "plotunits[i]" and, per axis a, "plotaxistitle[i][a]",
// "plotaxismode[i][a]", "plotaxismin[i][a]" and "plotaxismax[i][a]". The
// values are kept as the stored texts, so an entry read under one number
// is written under another exactly as it was.
// User-interface thread only.
#pragma once

#include <FL/Fl_Preferences.H>

#include <string>
#include <utility>
#include <vector>

class TavaPlotEntry {
 public:
  // The keys of cell i that the preferences hold; empty when none.
  static TavaPlotEntry read(Fl_Preferences& prefs, int cell);
  // Every key of cell i removed.
  static void erase(Fl_Preferences& prefs, int cell);
  // This entry under cell i: its keys written, the other keys of cell i
  // removed.
  void write(Fl_Preferences& prefs, int cell) const;

  bool empty() const { return _texts.empty(); }
  void clear() { _texts.clear(); }

 private:
  std::vector<std::pair<unsigned, std::string>> _texts;  // key number, stored text
};
