// TavaTriggerLog: the debug log of the once-per-revolution tags an A/D board
// delivers ("/tmp/TQtriggers.log"), and the count of tag messages printed.
// Both belong to the process: the log is created (replacing an older one)
// when the first board block is examined, is written until it is finished,
// and is never opened again in the same process.
//
// The log is opened without following a symbolic link, created with mode
// 0644, and replaced only when it is a regular file of this user; a log
// that cannot be opened is left out and tags are found without it.
//
// One board thread uses the process's log at a time; no lock.
#pragma once

#include <cstdio>
#include <string>

class TavaTriggerLog {
 public:
  enum { PRINTED_TAGS = 10 };  // tag messages printed per process

  explicit TavaTriggerLog(std::string path);
  ~TavaTriggerLog();
  TavaTriggerLog(const TavaTriggerLog&) = delete;
  TavaTriggerLog& operator=(const TavaTriggerLog&) = delete;

  // The process's log, "/tmp/TQtriggers.log".
  static TavaTriggerLog& process();

  // Another path for a log not opened yet (tests keep the process's log
  // out of /tmp).
  void redirect(std::string path);
  // Creates the log at the first call; nothing later.
  void begin();
  // The open file, null when the log is not open.
  std::FILE* file() const { return _file; }
  // Closes the log for the rest of the process.
  void finish();
  // True for each of the process's first PRINTED_TAGS recorded tags.
  bool mayPrintTag() { return _printed < PRINTED_TAGS && ++_printed; }

 private:
  enum state_t { CLOSED, OPEN, FINISHED };

  std::string _path;
  state_t _state = CLOSED;
  std::FILE* _file = nullptr;
  unsigned _printed = 0;
};
