/*
 * Finds an output by file identity first and by normalised path second, and written() uses the
 * same lookup to keep the first input. Each newly noted output gets a path entry, plus an identity
 * entry if the file exists or an _unseen entry if not.
 */
#include "TavaExportOutputs.h"

#include <filesystem>
#include <system_error>

std::string TavaExportOutputs::_key(const char* path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path whole = fs::absolute(path, ec);
  if (ec)
    return fs::path(path).lexically_normal().string();
  const fs::path resolved = fs::weakly_canonical(whole, ec);
  return (ec ? whole.lexically_normal() : resolved).string();
}

const char* TavaExportOutputs::writtenFrom(const char* path) const {
  if (const auto file = TavaFileIdentity::of(path)) {
    if (const auto it = _byFile.find(*file); it != _byFile.end())
      return it->second.c_str();
    // Written since it was noted: its identity tells its other names.
    for (const paths_t::const_iterator& noted : _unseen)
      if (TavaFileIdentity::of(noted->first.c_str()) == file)
        return noted->second.c_str();
  }
  const auto it = _byPath.find(_key(path));
  return it == _byPath.end() ? nullptr : it->second.c_str();
}

void TavaExportOutputs::written(const char* path, const char* input) {
  if (writtenFrom(path))
    return;
  // Map iterators survive later insertions and nothing is erased, so _unseen can hold this one.
  const paths_t::const_iterator noted = _byPath.emplace(_key(path), input).first;
  if (const auto file = TavaFileIdentity::of(path))
    _byFile.emplace(*file, input);
  else
    _unseen.push_back(noted);
}
