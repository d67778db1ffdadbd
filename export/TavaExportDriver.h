// The export tool's driver: reads the command line and converts each input
// in command-line order, printing progress on out and problems on err.
// Single-threaded: no event loop, no network.
#pragma once

#include <cstdio>

class TavaExportDriver {
 public:
  // The whole program: returns the exit status (0 every input converted,
  // else the number of failed inputs up to 255; 1 for a command-line error
  // or an output that cannot be made).
  static int main(int argc, char* const argv[], std::FILE* out, std::FILE* err);
};
