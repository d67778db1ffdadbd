// A file this test process cannot read, for the tests of what a program
// says of one. Root reads every file whatever its access rights, so a
// process of root's runs as "nobody" (its effective user id only) while
// the object lives; the real user id stays root's, which gives the
// effective one back. The folders on the file's way must let others pass.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

class UnreadableFile {
 public:
  // Writes `content` to path with no access rights for anyone.
  UnreadableFile(const std::string& path, const std::string& content = "") {
    std::ofstream(path) << content;
    EXPECT_EQ(::chmod(path.c_str(), 0), 0) << path;
    if (::geteuid() == 0) {
      _wasRoot = true;
      EXPECT_EQ(::seteuid(kNobody), 0) << "as nobody";
    }
  }
  ~UnreadableFile() {
    if (_wasRoot) {
      EXPECT_EQ(::seteuid(0), 0) << "back to root";
    }
  }
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  bool _wasRoot = false;
};
