// Writes the client tests' recordings into a folder (see
// TavaClientRecording.h): the recording itself, an older one of the same
// configuration holding only the last revolution, and a newer ".temp" file
// that is still being written (garbage: opening it fails). Prints the path
// of the recording the client must open.
#include "TavaClientRecording.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  using namespace clientrecording;
  const std::string folder = argv[1];
  const UtilTime64 start = UtilTime64(uint64_t(1767323045) * 1000000);  // 2026-01-02 03:04:05 UTC
  const int64_t hour = int64_t(3600) * 1000000;
  std::vector<TavaData> all = records();
  std::vector<TavaData> last(all.end() - 3, all.end());
  std::string path = write(folder, start, all);
  if (path.empty() || write(folder, start - hour, last).empty()) {
    std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], folder.c_str());
    return 1;
  }
  UtilString newer = TavaFile::name(UtilToken(folder.c_str()), config(), 0, start + hour, "qrx");
  std::ofstream(std::string(newer.text()) + ".temp") << "still being written";
  std::printf("%s\n", path.c_str());
  return 0;
}
