// The export tool's command line: options, input names and the usage text.
#pragma once

#include <string>

#include "TavaExportSettings.h"

class TavaExportCommandLine {
 public:
  enum result_t { RUN, USAGE, ERROR };

  // The usage text, one line per entry, null after the last.
  static const char* const usage[];

  // Reads the words after the program name into settings. RUN: settings
  // are complete. USAGE: "-h" or "-?" was met before any error. ERROR:
  // message() says what was wrong. The settings keep pointers into argv.
  result_t parse(int argc, char* const argv[], TavaExportSettings& settings);
  const std::string& message() const { return _message; }

 private:
  result_t _error(const std::string& message);
  result_t _value(const char* option, const char* word, TavaExportSettings& settings);

  std::string _message;
};
