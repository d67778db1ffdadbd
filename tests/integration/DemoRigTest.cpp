// The end of both demonstrations (scripts/demo-rig, sourced by scripts/demo
// and scripts/demo-gui): stopping the rig says how the server ended, and
// the list of recordings names the data files and nothing else. The
// listing reads /var/lib/qhx, so it runs in a sandbox of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct result_t {
  std::string out;
  int status;
};

// A bash script run with scripts/demo-rig sourced, from the top folder as
// the demos run it.
result_t withDemoRig(const std::string& script, const std::string& sandbox = "") {
  const std::string top = TQ_SOURCE_DIR;
  const std::string command = "cd '" + top + "' && " + sandbox + "bash -c '. scripts/demo-rig; " + script + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  result_t r{"", -1};
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    r.out.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(DemoRig, StoppingSaysHowTheServerEnded) {
  for (int status : {0, 3}) {
    SCOPED_TRACE(status);
    // The stand-in rack starts before SIGTERM is ignored; the stand-in
    // server inherits the ignored signal and so ends with its own status,
    // whether the signal comes before or after it exits.
    const result_t r = withDemoRig("sleep 300 & demo_rack=$!; trap \"\" TERM; sh -c \"exit " + std::to_string(status) +
                                   "\" & demo_server=$!; demo_stop_rig; echo \"returned $?\"; wait $demo_rack; "
                                   "echo \"rack ended: $?\"");
    EXPECT_NE(r.out.find("TQserver ended with status " + std::to_string(status) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("returned " + std::to_string(status) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("rack ended: 143\n"), std::string::npos) << r.out;
  }
}

TEST(DemoRig, ListsFinishedAndUnfinishedDataFilesOnly) {
  const fs::path data = fs::temp_directory_path() / ("tqdemorig." + std::to_string(getpid()));
  fs::remove_all(data);
  const char* const files[] = {
      "fullrate/Demo_rig.0000.board0.2026-12-18.10-00-00.qrx",       // listed
      "fullrate/Demo_rig.0000.board0.2026-12-18.10-10-00.qrx.temp",  // listed
      "mediumterm/Demo_rig.0000.board0.2026-12-18.10-00-00.qrx",     // listed
      "fullrate/Demo_rig.0000.board0.2026-12-18.10-00-00.qrx.csv",   // an export beside its input
      "manual/Demo_rig.0000.board0.2026-12-18.10-00-00.csv",
      "raw/Demo_rig.board0.2026-12-18.10-00-00.raw",
      "config/vantrel2.cfg",
      "TQserver.log",
  };
  for (const char* name : files) {
    fs::create_directories((data / name).parent_path());
    std::ofstream(data / name) << "12345";
  }
  const result_t r = withDemoRig("demo_list_recordings",
                                 "'" + std::string(TQ_SOURCE_DIR) + "/tests/sandbox' -d '" + data.string() + "' ");
  fs::remove_all(data);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "== recordings (build/release/export/TQexport converts them to CSV)\n"
            "fullrate/Demo_rig.0000.board0.2026-12-18.10-00-00.qrx  5 bytes\n"
            "fullrate/Demo_rig.0000.board0.2026-12-18.10-10-00.qrx.temp  5 bytes\n"
            "mediumterm/Demo_rig.0000.board0.2026-12-18.10-00-00.qrx  5 bytes\n");
}

}  // namespace
