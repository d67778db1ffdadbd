// Pieces shared by the data-file tests: a small configuration, the stored
// bytes of a record, whole-file reads and writes, and typed access to the
// bytes of a file image.
#pragma once

#include "TavaConfig.h"
#include "TavaData.h"
#include "UtilScanner.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// Configuration "cfg", revision 3, hosts Daq1 (on Host1) and Daq2 (on Host2).
inline TavaConfig makeFileConfig(const char* name = "cfg", int revision = 3) {
  TavaConfig c;
  c.name(UtilString(name));
  c.insertDaq(0, UtilToken("Host1"));
  c.insertDaq(1, UtilToken("Host2"));
  UtilString text(0, "Begin Configuration\nrevision = %d\nEnd Configuration\n", revision);
  UtilScanner scanner(text);
  c.load(scanner);
  return c;
}

// A record as a data file stores it: from its size field on.
inline std::string storedBytes(const TavaData& d) {
  return std::string(reinterpret_cast<const char*>(&*d) + 4, d->size - 4);
}

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

template <class V>
V get(const std::string& bytes, size_t at) {
  V v;
  std::memcpy(&v, bytes.data() + at, sizeof(v));
  return v;
}

template <class V>
void put(std::string& bytes, size_t at, V v) {
  std::memcpy(bytes.data() + at, &v, sizeof(v));
}
