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
  const auto it = _inputs.find(_key(path));
  return it == _inputs.end() ? nullptr : it->second.c_str();
}

void TavaExportOutputs::written(const char* path, const char* input) { _inputs.emplace(_key(path), input); }
