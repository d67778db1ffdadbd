#include "TavaExportInputs.h"

#include <sys/stat.h>

TavaExportInputs::TavaExportInputs(const std::vector<const char*>& names) {
  struct stat st;
  for (const char* name : names)
    if (::stat(name, &st) == 0)
      _files.emplace(st.st_dev, st.st_ino);
}

bool TavaExportInputs::contains(const char* path) const {
  struct stat st;
  return ::stat(path, &st) == 0 && _files.count({st.st_dev, st.st_ino}) != 0;
}
