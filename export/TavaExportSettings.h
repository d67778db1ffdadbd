// What the export tool's command line sets, read by the driver and the
// converters.
#pragma once

#include <vector>

struct TavaExportSettings {
  enum oformat_t { FORMAT_CSV = 0, FORMAT_QRX = 1 };

  std::vector<const char*> inputs;  // input file names in command-line order
  const char* output = nullptr;     // "-o": one output file for all inputs
  int oformat = FORMAT_CSV;
  bool merge = false;    // "-m"
  double bpsrate = 0;    // clearance reporting interval, s; 0 or less = every set
  double revrate = 0;    // scope reporting interval, s; 0 or less = every set
  double limit = 0;      // sigma threshold of the rejection filter; 0 = off
  double filter = 0.01;  // the rejection filter's weight of a new value
};
