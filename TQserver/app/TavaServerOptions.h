// The acquisition server's command line:
//   TQserver [-v] [-s] [-l] [-m<amp>] [<serial port>] [-f cfgfile cfgrole datafile]
// "-v" verbose, "-s" simulated acquisition, "-l" legacy rack timing,
// "-m<n>" multiplexed amplifier n (0..11), a bare number the rack's serial
// port "/dev/ttyS<n>", "-f" file mode. Words are read first to last; any
// other word is taken as the port (-1 when it is no number: no rack).
#pragma once

#include "TavaRackControl.h"
#include "UtilString.h"

struct TavaServerOptions {
  bool verbose = false;
  bool simulated = false;
  TavaRackControl::options_t rack;
  // File mode: all three set by "-f", which alone decides the mode (an
  // empty data file name still means file mode).
  UtilString configFile;
  int role = -1;
  UtilString dataFile;
  bool file = false;

  bool fileMode() const { return file; }
  // False after writing the usage lines to standard error ("-f" with fewer
  // than three words after it).
  bool parse(int argc, const char* const* argv);
};
