#pragma once
// Buffered file with a stored name and mode, 64-bit sizes and positions, and
// the system's path and file-system functions.
//
// Every operation on a closed file does nothing and returns its failure value
// (false, 0, -1 or null), so callers need no checks of their own. Failures are
// reported only through results; nothing is printed and the runtime's error
// state is left as it is.
//
// A File64 belongs to one thread at a time; the static functions keep no
// state and may be called from any thread.

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "UtilString.h"
#include "UtilTime64.h"
#include "UtilToken.h"

class File64 {
 public:
  using filedata_t = std::FILE*;

  File64() = default;
  // Stores name and mode and opens at once; a failed open leaves it closed.
  File64(UtilString fname, const char* fmode);
  // Takes the source's name, mode and open file; the source is left closed.
  File64(File64&& source);
  File64(const File64&) = delete;
  ~File64();

  // Closes this file, then takes the source's name, mode and open file;
  // the source no longer holds the file (it is closed but keeps its name).
  File64& operator=(const File64& source);
  File64& operator=(File64&& source) { return *this = static_cast<const File64&>(source); }

  // Name and mode change only while closed (false while open). At most 7
  // characters of the mode are kept; null or empty gives an empty mode.
  bool name(UtilString fname);
  UtilString name() const { return _name; }
  bool mode(const char* fmode);
  const char* mode() const { return _mode; }

  bool opened() const { return _fileData != nullptr; }
  // Opens with the stored name and mode (true when already open). Writing
  // and appending modes create missing parent folders (mode 0775 before the
  // process's umask); reading never creates anything.
  bool fopen();
  bool fopen(UtilString fname, const char* fmode);
  // Opens fname for reading ("rb"), refusing a folder, which the C library
  // opens only to fail at the first read. False, the file closed, with the
  // reason in why: the system's text for the failed open (strerror), or
  // "is a directory".
  bool fopenToRead(UtilString fname, UtilString& why);
  // True when it was closed already or closed without error.
  bool fclose();

  size_t fread(void* ptr, size_t size, size_t nmemb);
  size_t fwrite(const void* ptr, size_t size, size_t nmemb);
  // Up to n bytes at an absolute position, straight from the file: the
  // stream's buffer and position are neither used nor changed. Returns the
  // bytes read, fewer only at the end of the file or on an error.
  size_t pread(void* ptr, size_t n, uint64_t position);
  bool fputs(const char* buf);
  bool fprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  char* fgets(char* buf, size_t len);
  int fgetc();
  int fputc(int ch);
  bool ungetc(int ch);
  // Hands the stream's buffered output to the system; false on a write
  // error (and for a closed file).
  bool fflush();
  // Absolute position; false for positions beyond the 63-bit range.
  bool fseek(uint64_t position);
  int64_t ftell();
  // Size of the open file, output written so far included; -1 on failure.
  int64_t fsize();
  // Modification time in whole seconds (as microseconds); 0 on failure.
  UtilTime64 ftime();
  // The open file is still reachable under its name (the name leads to
  // this very file); false once it was removed, moved or replaced, also
  // with its folder, and for a closed file. A stat of each, nothing more.
  bool named() const;
  // The open file still has a name somewhere (a link count above 0): true
  // for one moved away, false once every name of it was removed and for a
  // closed file. One stat.
  bool linked() const;
  // The same two for a stream opened under name (false for a null one).
  static bool named(std::FILE* stream, const char* name);
  static bool linked(std::FILE* stream);
  void rewind();
  void clearerr();
  bool feof();
  bool ferror();

  // Path functions. Results that are tokens point into the argument.
  // Separators are '\\', '/' and ':'.
  //
  // The folder with its last separator: the text up to where the last
  // non-empty word begins; empty when there is none.
  static UtilToken dirName(const UtilToken& fname);
  // The last non-empty word between separators, trimmed (the whole of
  // fname when there is none), without `ext` when `ext` is not empty and
  // ends it byte for byte.
  static UtilToken baseName(const UtilToken& fname, const UtilToken& ext);
  static UtilToken baseName(const UtilToken& fname, const char* ext);
  // The text after the last '.' of the last path element (empty words
  // between dots skipped); empty when that element has no dot before its
  // last word.
  static UtilToken extension(const UtilToken& fname);
  // fname without its extension and the dot before it, then "." and ext.
  static UtilString setExtension(const UtilToken& fname, const UtilToken& ext);
  // dir and name joined by exactly one '/'; name alone when dir is empty.
  static UtilString makeName(const UtilToken& dir, const UtilToken& name);

  static bool isDir(const char* fname);
  static bool readable(const char* fname);
  // Does not test anything: true for any path.
  static bool writable(const char* fname);
  // Size in bytes; 0 when it cannot be queried.
  static uint64_t fsize(const char* name);
  // Creates the folder and its missing parents with mode 0775 (before the
  // process's umask). True when it exists as a folder afterwards.
  static bool mkdir(const char* dir);
  // Total, used and free bytes (free: available to unprivileged users) of
  // the file system holding path; false and all three 0 on failure.
  static bool fileSystemInfo(const UtilToken& path, uint64_t& total, uint64_t& used, uint64_t& free);
  // Bytes of the regular files in the folder, and with `recursive` of its
  // sub-folders (symbolic links to folders are not followed). False when
  // the folder cannot be read.
  static bool getUsedSpace(const UtilToken& path, uint64_t& used, bool recursive);
  // "5.00Bytes", "0.98kB", "1.00MB"...; `zero` (or "0" when null) for 0.
  static UtilString formatSize(uint64_t size, const char* zero);
  // Folder of the running program without a trailing separator, written
  // into path (at most buffer_size bytes with the terminator; empty when it
  // does not fit or cannot be found).
  static void getExecutablePath(char* path, int buffer_size);

 private:
  UtilString _name;
  char _mode[8] = {};
  // Mutable: assignment from a const source takes the file over.
  mutable filedata_t _fileData = nullptr;
};
