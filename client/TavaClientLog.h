// TavaClientLog: the connect log, a text file that each connect attempt
// appends its steps to: "clientconnect.log" in the folder named by the
// environment variable TEMP, else in /tmp.
//
// The file is opened on the first write, for appending, with mode 0600,
// never through a symbolic link and only when it is a regular file of this
// user; a message that cannot be written is dropped. Every write is flushed.
// Closed by close() or by the destructor. One thread uses an object.
#pragma once

#include <cstdio>

class TavaClientLog {
 public:
  TavaClientLog() = default;
  TavaClientLog(const TavaClientLog&) = delete;
  TavaClientLog& operator=(const TavaClientLog&) = delete;
  ~TavaClientLog() { close(); }

  void write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void close();

 private:
  bool _open();
  FILE* _stream = nullptr;
};
