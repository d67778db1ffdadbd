// The identities (device and inode) of the input files, so that no output
// is ever made over an input: the same file reached through another name, a
// hard link or a symbolic link is still caught.
#pragma once

#include <set>
#include <vector>

#include "TavaFileIdentity.h"

class TavaExportInputs {
 public:
  TavaExportInputs() = default;
  // Inputs that cannot be looked up (missing files) are left out: nothing
  // can be written over them.
  explicit TavaExportInputs(const std::vector<const char*>& names);
  // Whether path names an existing file that is one of the inputs.
  bool contains(const char* path) const;

 private:
  std::set<TavaFileIdentity> _files;
};
