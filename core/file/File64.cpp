/*
 * Wraps a C stream in an object that closes it on destruction, and adds path and file-system
 * helpers. Name and mode are stored first and fopen() works from them; both are locked while the
 * file is open. Stream methods check for an open file and return a failure value or do nothing
 * without one. The path helpers share lastWord(), which finds the last non-empty element, and
 * fopen() uses them with mkdir() to create missing folders for files to be written.
 */
#include "File64.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

static_assert(sizeof(off_t) >= 8, "File64 needs 64-bit file offsets");

namespace {

// The process's umask still takes bits away: with a umask of 022 new folders get 0755.
constexpr mode_t kFolderMode = 0775;

// Backslash and colon count as well as the slash, so paths written in the Windows manner split
// too, but a colon inside a Unix file name also divides it.
bool isSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The last word of `text` between characters that `isSep` accepts, trimmed,
// skipping words that are empty after trimming. `start` receives the index
// where the untrimmed word begins. Gives an empty token when there is none.
template <class Sep>
UtilToken lastWord(const UtilToken& text, Sep isSep, index_t& start) {
  // Scans backwards. For "a/b/" the first word, after the final slash, is empty; end then moves to
  // 3, and the second pass finds "b" with start = 2.
  index_t end = text.len();
  for (;;) {
    start = end;
    while (start > 0 && !isSep(text[start - 1]))
      --start;
    const UtilToken word = UtilToken(text.str() + start, end - start).trimSpace();
    if (!word.isEmpty() || start == 0)
      return word;
    end = start - 1;
  }
}

// The extension of the last path element and the index of the dot before
// it; false when the element has no dot before its last word.
bool findExtension(const UtilToken& fname, UtilToken& ext, index_t& dot) {
  if (fname.isEmpty())
    return false;
  // The search is confined to the last element, so a dot in a folder name does not count:
  // "dir.d/name" has no extension.
  index_t element = fname.len();
  while (element > 0 && !isSeparator(fname[element - 1]))
    --element;
  const UtilToken last(fname.str() + element, fname.len() - element);
  index_t start = 0;
  ext = lastWord(
      last, [](char c) { return c == '.'; }, start);
  if (ext.isEmpty() || start == 0)
    return false;
  // start is relative to the element, so its offset is added. "a.tar.gz" gives the extension "gz"
  // and dot = 5.
  dot = element + start - 1;
  return true;
}

UtilString zeroTerminated(const UtilToken& t) { return UtilString(t); }

}  // namespace

File64::File64(UtilString fname, const char* fmode) {
  name(fname);
  mode(fmode);
  fopen();
}

// Moving and copying are the same operation here, since the assignment already takes the stream
// away from its source.
File64::File64(File64&& source) { *this = static_cast<const File64&>(source); }

File64::~File64() { fclose(); }

File64& File64::operator=(const File64& source) {
  if (&source == this)
    return *this;
  // An open file of our own would otherwise be lost without being closed.
  fclose();
  _name = source._name;
  memcpy(_mode, source._mode, sizeof _mode);
  _fileData = source._fileData;
  // The stream changes hands even though source is const, so that one object alone closes it. The
  // source keeps its name and mode and can be opened again.
  source._fileData = nullptr;
  return *this;
}

bool File64::name(UtilString fname) {
  if (opened())
    return false;
  _name = fname;
  return true;
}

bool File64::mode(const char* fmode) {
  if (opened())
    return false;
  memset(_mode, 0, sizeof _mode);
  // One byte less than the array holds is copied, so the zero from memset() remains as terminator;
  // a longer mode is cut off.
  if (fmode)
    strncpy(_mode, fmode, sizeof _mode - 1);
  return true;
}

bool File64::fopen() {
  if (opened())
    return true;
  if (_name.len() == 0 || _mode[0] == 0)
    return false;
  _fileData = ::fopen(_name.text(), _mode);
  if (_fileData)
    return true;
  // Just the writing and appending modes go on to create the folder and try again. A failed open
  // for reading returns at once, which also leaves errno intact for fopenToRead().
  if (_mode[0] != 'w' && _mode[0] != 'a')
    return false;
  const UtilToken dir = dirName(_name);
  if (dir.isEmpty() || dir == UtilToken(_name))
    return false;
  if (!mkdir(zeroTerminated(dir).text()))
    return false;
  _fileData = ::fopen(_name.text(), _mode);
  return _fileData != nullptr;
}

bool File64::fopen(UtilString fname, const char* fmode) {
  // Has to come first, because name() and mode() refuse changes while a file is open.
  fclose();
  name(fname);
  mode(fmode);
  return fopen();
}

bool File64::fopenToRead(UtilString fname, UtilString& why) {
  // Checked here because fopen() turns an empty name away without a system call, which would leave
  // an old errno to report.
  if (!fname.len()) {
    why = std::strerror(ENOENT);
    return false;
  }
  if (!fopen(fname, "rb")) {
    why = std::strerror(errno);
    return false;
  }
  // On Linux, opening a directory with "rb" succeeds and only reading fails, so the type is
  // checked on the open stream.
  struct stat st;
  if (::fstat(::fileno(_fileData), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose();
    why = "is a directory";
    return false;
  }
  return true;
}

bool File64::fclose() {
  if (!opened())
    return true;
  const int result = ::fclose(_fileData);
  _fileData = nullptr;
  return result == 0;
}

size_t File64::fread(void* ptr, size_t size, size_t nmemb) {
  return opened() ? ::fread(ptr, size, nmemb, _fileData) : 0;
}

// Reads at an absolute position through the descriptor, leaving the stream's own position and
// buffer alone. Output still waiting in that buffer is not seen until it is flushed.
size_t File64::pread(void* ptr, size_t n, uint64_t position) {
  if (!opened() || position > static_cast<uint64_t>(INT64_MAX))
    return 0;
  const int fd = ::fileno(_fileData);
  char* out = static_cast<char*>(ptr);
  size_t done = 0;
  while (done < n) {
    // The system may deliver less than asked, so the loop continues behind what has arrived. A
    // signal only repeats the call; end of file or an error stops it, and the count so far is
    // returned.
    const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += size_t(got);
  }
  return done;
}

size_t File64::fwrite(const void* ptr, size_t size, size_t nmemb) {
  return opened() ? ::fwrite(ptr, size, nmemb, _fileData) : 0;
}

bool File64::fputs(const char* buf) { return opened() && buf && ::fputs(buf, _fileData) >= 0; }

bool File64::fprintf(const char* fmt, ...) {
  if (!opened() || !fmt)
    return false;
  va_list ap;
  va_start(ap, fmt);
  const int result = ::vfprintf(_fileData, fmt, ap);
  va_end(ap);
  return result >= 0;
}

char* File64::fgets(char* buf, size_t len) {
  if (!opened() || !buf || len == 0)
    return nullptr;
  // The C function takes an int, so larger buffers are used only up to INT_MAX bytes.
  return ::fgets(buf, static_cast<int>(len > INT_MAX ? INT_MAX : len), _fileData);
}

int File64::fgetc() { return opened() ? ::fgetc(_fileData) : -1; }

int File64::fputc(int ch) { return opened() ? ::fputc(ch, _fileData) : -1; }

bool File64::ungetc(int ch) { return opened() && ::ungetc(ch, _fileData) != EOF; }

bool File64::fflush() { return opened() && ::fflush(_fileData) == 0; }

bool File64::fseek(uint64_t position) {
  if (!opened() || position > static_cast<uint64_t>(INT64_MAX))
    return false;
  return ::fseeko(_fileData, static_cast<off_t>(position), SEEK_SET) == 0;
}

int64_t File64::ftell() { return opened() ? static_cast<int64_t>(::ftello(_fileData)) : -1; }

int64_t File64::fsize() {
  if (!opened())
    return -1;
  // Bytes still in the stream's buffer belong to the file for the caller.
  if (__fpending(_fileData) > 0 && ::fflush(_fileData) != 0)
    return -1;
  // The size comes from the descriptor, so the stream's position does not move and no seek to the
  // end is needed.
  struct stat st;
  if (::fstat(::fileno(_fileData), &st) != 0)
    return -1;
  return static_cast<int64_t>(st.st_size);
}

UtilTime64 File64::ftime() {
  struct stat st;
  if (!opened() || ::fstat(::fileno(_fileData), &st) != 0 || st.st_mtime < 0)
    return UtilTime64(0);
  // Whole seconds become microseconds: 2 s gives 2000000. Any fraction of a second in the file's
  // time is dropped.
  return UtilTime64(static_cast<uint64_t>(st.st_mtime) * 1000000u);
}

bool File64::named() const { return named(_fileData, _name.text()); }

bool File64::linked() const { return linked(_fileData); }

// Device and inode together identify a file, so the result turns false when the name has been
// deleted or now leads to another file, although the stream still works on the old one.
bool File64::named(std::FILE* stream, const char* name) {
  struct stat held, found;
  return stream && ::fstat(::fileno(stream), &held) == 0 && ::stat(name, &found) == 0 && held.st_dev == found.st_dev &&
         held.st_ino == found.st_ino;
}

bool File64::linked(std::FILE* stream) {
  struct stat held;
  // The link count falls to 0 once the last name is deleted, while the open stream keeps the
  // contents alive.
  return stream && ::fstat(::fileno(stream), &held) == 0 && held.st_nlink > 0;
}

void File64::rewind() {
  if (opened())
    ::rewind(_fileData);
}

void File64::clearerr() {
  if (opened())
    ::clearerr(_fileData);
}

bool File64::feof() { return opened() && ::feof(_fileData); }

bool File64::ferror() { return opened() && ::ferror(_fileData); }

UtilToken File64::dirName(const UtilToken& fname) {
  index_t start = 0;
  if (lastWord(fname, isSeparator, start).isEmpty())
    return UtilToken();
  // The separator stays at the end: "/data/run1.dat" gives "/data/", and so does "/data/runs/". A
  // plain "run1.dat" gives an empty token.
  return UtilToken(fname.str(), start);
}

UtilToken File64::baseName(const UtilToken& fname, const UtilToken& ext) {
  index_t start = 0;
  UtilToken base = lastWord(fname, isSeparator, start);
  if (base.isEmpty())
    base = fname;
  // The suffix is compared byte by byte, so case matters and the dot must be part of ext:
  // "run1.dat" with ".dat" gives "run1". A name equal to ext becomes empty.
  if (!ext.isEmpty() && ext.len() <= base.len() &&
      memcmp(base.str() + base.len() - ext.len(), ext.str(), ext.len()) == 0)
    base = UtilToken(base.str(), base.len() - ext.len());
  return base;
}

UtilToken File64::baseName(const UtilToken& fname, const char* ext) { return baseName(fname, UtilToken(ext)); }

UtilToken File64::extension(const UtilToken& fname) {
  UtilToken ext;
  index_t dot = 0;
  return findExtension(fname, ext, dot) ? ext : UtilToken();
}

UtilString File64::setExtension(const UtilToken& fname, const UtilToken& ext) {
  UtilToken old;
  index_t dot = 0;
  // Cuts before the old dot, and ext is given without one: "a.tar.gz" with "zip" becomes
  // "a.tar.zip", while "dir.d/name" becomes "dir.d/name.zip".
  UtilString result(findExtension(fname, old, dot) ? UtilToken(fname.str(), dot) : fname);
  result += ".";
  result += ext;
  return result;
}

UtilString File64::makeName(const UtilToken& dir, const UtilToken& name) {
  if (dir.isEmpty())
    return UtilString(name);
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  index_t dirEnd = dir.len();
  while (dirEnd > 0 && slash(dir[dirEnd - 1]))
    --dirEnd;
  index_t nameStart = 0;
  while (nameStart < name.len() && slash(name[nameStart]))
    ++nameStart;
  // Exactly one slash joins the parts: "/data//" and "/run" give "/data/run". For the root folder
  // dirEnd reaches 0, and the slash added next restores it.
  UtilString result(UtilToken(dir.str(), dirEnd));
  result += "/";
  result += UtilToken(name.str() + nameStart, name.len() - nameStart);
  return result;
}

bool File64::isDir(const char* fname) {
  struct stat st;
  return fname && ::stat(fname, &st) == 0 && S_ISDIR(st.st_mode);
}

bool File64::readable(const char* fname) { return fname && ::access(fname, R_OK) == 0; }

bool File64::writable(const char*) { return true; }

uint64_t File64::fsize(const char* name) {
  struct stat st;
  if (!name || ::stat(name, &st) != 0 || st.st_size < 0)
    return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool File64::mkdir(const char* dir) {
  if (!dir || !*dir)
    return false;
  struct stat st;
  // An existing folder counts as success; any other kind of file with that name is a failure.
  if (::stat(dir, &st) == 0)
    return S_ISDIR(st.st_mode);
  const UtilToken self(dir);
  // Each parent is shorter than its child, so the recursion ends at an existing folder or an empty
  // parent. For "a/b/c" with only "a/" present, "a/b/" is made first.
  const UtilToken parent = dirName(self);
  if (parent == self)
    return false;
  // An empty parent is the current folder, which exists.
  if (!parent.isEmpty()) {
    const UtilString parentName(parent);
    if (!isDir(parentName.text()) && !mkdir(parentName.text()))
      return false;
  }
  if (::mkdir(dir, kFolderMode) == 0)
    return true;
  // Another process may have made it meanwhile.
  return errno == EEXIST && isDir(dir);
}

bool File64::fileSystemInfo(const UtilToken& path, uint64_t& total, uint64_t& used, uint64_t& free) {
  total = used = free = 0;
  std::error_code ec;
  // Passing ec selects the overload that reports failure through it instead of throwing.
  const fs::space_info info = fs::space(zeroTerminated(path).text(), ec);
  if (ec)
    return false;
  total = info.capacity;
  free = info.available;
  // Space reserved for the superuser counts as used, because available leaves it out: capacity 100
  // with 60 free but 55 available gives 45 used.
  used = total - free;
  return true;
}

bool File64::getUsedSpace(const UtilToken& path, uint64_t& used, bool recursive) {
  used = 0;
  std::error_code ec;
  fs::directory_iterator it(zeroTerminated(path).text(), ec);
  if (ec)
    return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const UtilString entry = makeName(path, it->path().filename().c_str());
    struct stat st;
    // Follows links, so a link to a regular file adds its target's size. An entry that cannot be
    // examined, such as a dangling link, is skipped.
    if (::stat(entry.text(), &st) != 0)
      continue;
    if (S_ISREG(st.st_mode)) {
      // Adds file lengths, not allocated blocks, so a sparse file counts in full.
      used += static_cast<uint64_t>(st.st_size);
    } else if (recursive && S_ISDIR(st.st_mode)) {
      // A linked folder may lead back up the tree: never followed.
      struct stat lst;
      // The nested call resets its output to 0, so it needs a variable of its own; a subfolder
      // that cannot be opened adds nothing.
      uint64_t below = 0;
      if (::lstat(entry.text(), &lst) == 0 && S_ISDIR(lst.st_mode) && getUsedSpace(entry, below, true))
        used += below;
    }
  }
  return true;
}

UtilString File64::formatSize(uint64_t size, const char* zero) {
  if (size == 0)
    return UtilString(zero ? zero : "0");
  static const char* const units[] = {"Bytes", "kB", "MB", "GB", "TB"};
  constexpr int lastUnit = 4;
  double value = static_cast<double>(size);
  int unit = 0;
  int precision;
  for (;;) {
    // The limits keep about three significant digits: 5 gives "5.00Bytes" and 1536 gives "1.50kB".
    // Anything above 999 moves to the next unit, so 1000 becomes "0.98kB"; in the last unit the
    // number simply grows.
    if (value <= 9.99)
      precision = 2;
    else if (value <= 99.9)
      precision = 1;
    else if (value <= 999 || unit == lastUnit)
      precision = 0;
    else {
      value /= 1024;
      ++unit;
      continue;
    }
    break;
  }
  // Fixed notation in the C locale, whatever the process locale.
  char buf[64];
  // One byte is held back for the terminating zero, which to_chars does not write.
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, precision);
  *r.ptr = 0;
  UtilString result(buf);
  result += units[unit];
  return result;
}

void File64::getExecutablePath(char* path, int buffer_size) {
  if (!path || buffer_size <= 0)
    return;
  path[0] = 0;
  char exe[PATH_MAX];
  // readlink() adds no terminating zero, so the code below works with the length n alone.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0)
    return;
  index_t end = static_cast<index_t>(n);
  // Cuts the program's name, then the slashes before it: "/usr/bin/prog" becomes "/usr/bin". A
  // program directly in the root folder gives an empty path.
  while (end > 0 && exe[end - 1] != '/')
    --end;
  while (end > 1 && exe[end - 1] == '/')
    --end;
  if (end == 1 && exe[0] == '/')
    end = 0;
  // A folder that does not fit with its zero byte leaves path empty instead of cut short.
  if (end >= static_cast<index_t>(buffer_size))
    return;
  memcpy(path, exe, end);
  path[end] = 0;
}
