// The output files written in one export run, each with the input it was
// written from. Several inputs can give one output name (a recording's
// full-rate, medium- and long-term files are named alike); a later one must
// not replace what an earlier one wrote. An output left from an earlier run
// is no concern of this: it is replaced as before.
//
// An output that exists is known by its identity (device and inode), so one
// file reached by any name, a hard link among them, is one output. One that
// does not exist yet is known by its path, made absolute and normalised,
// with the symbolic links of its existing parts resolved; once it has been
// written, its other names are caught as well. One thread uses an object.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "TavaFileIdentity.h"

class TavaExportOutputs {
 public:
  // The input that path was written from in this run; null when none. The
  // text stays valid as long as this object.
  const char* writtenFrom(const char* path) const;
  // Notes that path was written from input; an output noted before keeps
  // its first input.
  void written(const char* path, const char* input);

 private:
  using paths_t = std::map<std::string, std::string>;  // normalised output path -> input

  static std::string _key(const char* path);

  paths_t _byPath;
  std::map<TavaFileIdentity, std::string> _byFile;  // outputs that existed when noted -> input
  std::vector<paths_t::const_iterator> _unseen;     // outputs that did not exist when noted
};
