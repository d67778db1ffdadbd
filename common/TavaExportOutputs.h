// The output files written in one export run, each with the input it was
// written from. Several inputs can give one output name (a recording's
// full-rate, medium- and long-term files are named alike); a later one must
// not replace what an earlier one wrote. An output left from an earlier run
// is no concern of this: it is replaced as before.
//
// Paths are compared made absolute and normalised, with the symbolic links
// of their existing parts resolved, so one file reached by two spellings is
// one output. One thread uses an object.
#pragma once

#include <map>
#include <string>

class TavaExportOutputs {
 public:
  // The input that path was written from in this run; null when none. The
  // text stays valid as long as this object.
  const char* writtenFrom(const char* path) const;
  // Notes that path was written from input; an output noted before keeps
  // its first input.
  void written(const char* path, const char* input);

 private:
  static std::string _key(const char* path);

  std::map<std::string, std::string> _inputs;  // normalised output path -> input
};
