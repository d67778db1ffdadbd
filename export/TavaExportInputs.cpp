/*
 * The names are looked up once, at construction; contains() then compares identities, and a failed
 * lookup counts as no input.
 */
#include "TavaExportInputs.h"

TavaExportInputs::TavaExportInputs(const std::vector<const char*>& names) {
  for (const char* name : names)
    if (const auto file = TavaFileIdentity::of(name))
      _files.insert(*file);
}

bool TavaExportInputs::contains(const char* path) const {
  const auto file = TavaFileIdentity::of(path);
  return file && _files.count(*file) != 0;
}
