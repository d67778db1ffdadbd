/*
 * Turns the command-line words into option fields, one word at a time, so a later word overrides
 * what an earlier one set.
 */
#include "TavaServerOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool TavaServerOptions::parse(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    int value = 0;
    if (!std::strcmp(word, "-v")) {
      verbose = true;
    } else if (!std::strcmp(word, "-s")) {
      simulated = true;
    } else if (!std::strcmp(word, "-l")) {
      rack.legacy = true;
    } else if (std::sscanf(word, "-m%d", &value) == 1) {
      // Numbers outside 0 to 11 become -1: "-m11" is kept, "-m12" is not.
      rack.multiplex = value >= 0 && value <= 11 ? value : -1;
    } else if (!std::strcmp(word, "-f")) {
      // The count includes "-f" itself, so 4 means that three words follow.
      if (argc - i < 4) {
        std::fputs("Too few arguments for '-f' option\n", stderr);
        std::fputs("Usage: TQserver -f cfgfile cfgrole datafile\n", stderr);
        return false;
      }
      configFile = argv[i + 1];
      role = int(std::strtol(argv[i + 2], nullptr, 10));
      dataFile = argv[i + 3];
      file = true;
      i += 3;
    } else if (std::sscanf(word, "%d", &value) == 1) {
      rack.port = value;
    } else {
      rack.port = -1;
    }
  }
  return true;
}
