#include "TavaStorage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "File64.h"

namespace {

// How often the folders and the open files' names are checked, and the CSV
// export's rows handed to its file, in the application's clock.
constexpr int64_t kCheckInterval = 1000000;

// Seconds of a setting as microseconds, truncated; a value that is not a
// number counts as 0.
int64_t micros(double seconds) {
  if (!std::isfinite(seconds))
    return 0;
  return int64_t(std::clamp(seconds, -9.2e12, 9.2e12) * 1e6);
}

// The set's first record in the order rev 0, bps 0, ..., rev 3, bps 3; null
// for an empty set.
const TavaData* firstRecord(const TavaData::set_t& set) {
  for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k) {
    if (set.revData[k])
      return &set.revData[k];
    if (set.bpsData[k])
      return &set.bpsData[k];
  }
  return nullptr;
}

bool exists(const UtilString& path) {
  struct stat st;
  return ::lstat(path.text(), &st) == 0;
}

// A folder of its own, not a link that could lead elsewhere.
bool isRealDir(const UtilString& path) {
  struct stat st;
  return ::lstat(path.text(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Bytes of a regular file (followed as the folder's used space counts it).
uint64_t fileSize(const UtilString& path) {
  struct stat st;
  return ::stat(path.text(), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
}

// A data-file name with "-n" behind its board name, the piece before its
// date part: start time and extension stay where readers look for them.
UtilString withSuffix(const UtilString& name, unsigned n) {
  index_t at = name.len();
  for (int dots = 0; at > 0 && dots < 3;)
    if (name[--at] == '.')
      ++dots;
  UtilString result(UtilToken(name.str(), at));
  result += UtilString(0, "-%u", n);
  result += UtilToken(name.str() + at, name.len() - at);
  return result;
}

// The path in dir for name, or for the first suffixed form of it, that
// names nothing yet (also not as a file being written); empty when none of
// a thousand is free.
UtilString freePath(const UtilString& dir, const UtilString& name) {
  if (name.len() == 0)
    return UtilString();
  for (unsigned n = 0; n < 1000; ++n) {
    const UtilString path = File64::makeName(dir, n ? withSuffix(name, n) : name);
    if (!exists(path) && !exists(path + ".temp"))
      return path;
  }
  return UtilString();
}

UtilString baseName(const UtilString& path) { return UtilString(File64::baseName(path, "")); }

// Keeps the list ordered by start time; equal times keep their order.
void insertByTime(std::vector<TavaStorage::file_t>& list, const UtilString& name) {
  TavaStorage::file_t entry{name, TavaFile::time(name)};
  auto at =
      std::upper_bound(list.begin(), list.end(), entry,
                       [](const TavaStorage::file_t& a, const TavaStorage::file_t& b) { return a.start < b.start; });
  list.insert(at, std::move(entry));
}

// The data files of a folder, oldest first by the start time in their names.
std::vector<TavaStorage::file_t> scanByTime(const UtilString& dir) {
  TavaFile::namelist_t names;
  TavaFile::scan(dir, names, nullptr);
  std::vector<TavaStorage::file_t> list;
  list.reserve(names.size());
  for (index_t i = 0; i < names.size(); ++i)
    insertByTime(list, names[i]);
  return list;
}

}  // namespace

TavaStorage::TavaStorage(const char* root) : _root(root) {}

TavaStorage::~TavaStorage() { close(); }

// ---------------------------------------------------------------- setup

void TavaStorage::setup(app_t* app) {
  close();
  _app = app;
  const TavaConfig& c = app->config();
  const TavaConfig::storage_t& s = c.storage();
  const index_t host = app->configRole();
  _setup(_fullRate, c, host, "fullrate", s.fullRateDuration, s.fullRateNumFiles, 0, s.fullRateScopeInterval);
  _setup(_mediumTerm, c, host, "mediumterm", s.mediumTermDuration, s.mediumTermNumFiles, s.mediumTermRevInterval,
         s.mediumTermScopeInterval);
  _setup(_longTerm, c, host, "longterm", s.longTermDuration, s.longTermNumFiles, s.longTermRevInterval,
         s.longTermScopeInterval);
  _setup(_transient, c, host, "transient", 0, 0, 0, s.fullRateScopeInterval);
  _setup(_manual, c, host, "manual", -1, 0, 0, s.fullRateScopeInterval);
  _fullRate.manual = &_manual;
  _fullRate.transient = &_transient;
  _transient.manual = &_manual;
  _manual.transient = &_transient;
  _transient.maxSpace = s.startStopDiskUsage > 0 ? uint64_t(std::min(s.startStopDiskUsage, 1.8e19)) : 0;
  _manual.maxSpace = s.manualDiskUsage > 0 ? uint64_t(std::min(s.manualDiskUsage, 1.8e19)) : 0;
  _manual.nextFileStart = ~uint64_t(0);
}

void TavaStorage::_setup(folder_t& f, const TavaConfig& config, index_t host, const char* name, double duration,
                         int numFiles, double bpsInterval, double revInterval) {
  f = folder_t();
  f.config = &config;
  f.hostIndex = host;
  f.path = File64::makeName(_root, name);
  f.duration = micros(duration);
  f.partLength = numFiles > 0 ? f.duration / numFiles : 0;
  f.bpsUpdate = micros(bpsInterval);
  f.revUpdate = micros(revInterval);
  f.enabled = f.active = numFiles > 0;
  _scan(f);
  if (f.active)
    _prune(f);
}

void TavaStorage::_scan(folder_t& f) {
  f.identity = TavaFileIdentity::of(f.path.text());
  f.filesPresent = scanByTime(f.path);
  const UtilString links = File64::makeName(f.path, "localtime");
  f.linksPresent.clear();
  if (isRealDir(links))
    f.linksPresent = scanByTime(links);
  File64::getUsedSpace(f.path, f.usedSpace, false);
  // The file being written is counted, and listed, when it is finished
  // under its own name.
  if (f.fp) {
    const UtilString temp = f.fp->name() + ".temp";
    std::erase_if(f.filesPresent, [&](const file_t& file) { return file.name == temp; });
    f.usedSpace -= std::min(f.usedSpace, fileSize(temp));
  }
}

// ---------------------------------------------------------------- recording

void TavaStorage::dispatch(const TavaData::set_t& set) {
  const bool check = _secondPassed();
  if (check)
    _checkFolders();
  _manual.enabled = _recordProcessed(check);
  _transient.enabled = _recordTransient(set);
  // An event folder's own file (full-rate folder off) ends when the folder
  // no longer receives the sets.
  folder_t* receiver = nullptr;
  if (!_fullRate.enabled)
    receiver = _transient.enabled ? &_transient : _manual.enabled ? &_manual : nullptr;
  for (folder_t* f : {&_transient, &_manual})
    if (f->fp && f != receiver)
      _close(*f, false);
  // Every folder with a file open now receives this set.
  if (check)
    _checkNames();
  _dispatch(_fullRate, set);
  _dispatch(_mediumTerm, set);
  _dispatch(_longTerm, set);
  _dispatchCsv(set, check);
}

// Sets come many times a second, whatever a folder's intervals: a file
// removed with its folder is given up within about a second, not at its
// folder's next write, which may be a minute away.
bool TavaStorage::_secondPassed() {
  const UtilTime64 now = _app->now();
  if (_checked != 0 && now >= _checked && now - _checked < kCheckInterval)
    return false;
  _checked = now;
  return true;
}

// A folder removed with no file open would otherwise keep the count of
// what it held: an event refused for files that are gone, or a file
// pruned for them as soon as it is linked.
void TavaStorage::_checkFolders() {
  for (folder_t* f : {&_fullRate, &_mediumTerm, &_longTerm, &_transient, &_manual})
    if (TavaFileIdentity::of(f->path.text()) != f->identity)
      _scan(*f);
}

// Closing says what became of the file.
void TavaStorage::_checkNames() {
  for (folder_t* f : {&_fullRate, &_mediumTerm, &_longTerm, &_transient, &_manual})
    if (f->fp && !f->fp->named())
      _close(*f, true);
}

bool TavaStorage::_recordProcessed(bool check) {
  if (!_app->recordProcessed()) {
    _spaceRefusalReported = false;
    return false;
  }
  folder_t& f = _manual;
  // Files removed by hand make room: the count is read from disk before
  // recording is refused, and again once a second while it is.
  if (f.usedSpace > f.maxSpace && (check || !_spaceRefusalReported))
    _scan(f);
  if (f.usedSpace <= f.maxSpace) {
    _spaceRefusalReported = false;
    return true;
  }
  if (!_spaceRefusalReported) {
    const UtilString text(0,
                          "Recording folder %s: processed recording refused: %llu bytes used, over its limit of %llu",
                          f.path.text(), (unsigned long long)f.usedSpace, (unsigned long long)f.maxSpace);
    _app->onWarning(text.text());
    _spaceRefusalReported = true;
  }
  return false;
}

bool TavaStorage::_recordTransient(const TavaData::set_t& set) {
  const TavaConfig::storage_t& s = _app->config().storage();
  if (!s.startStopEnable)
    return false;
  const TavaData* first = firstRecord(set);
  const UtilTime64 t = first ? (*first)->time : UtilTime64(0);
  const double rpm = first ? first->speed() * 60 : 0;
  if (_transientStop == 0 && s.startMinSpeed <= rpm && rpm <= s.startMaxSpeed) {
    _transientStop = t + micros(s.startStopEventLength);
    return true;
  }
  if (s.stopMinSpeed <= rpm && rpm <= s.stopMaxSpeed)
    return _transientStop < t ? false : _transient.enabled;
  _transientStop = 0;
  return false;
}

bool TavaStorage::_nextFile(const folder_t* f, UtilTime64 t) const {
  if (!f)
    return false;
  if (f->active != f->enabled)
    return true;
  // A folder without a boundary (an event folder's own file) is cut only
  // by the changes above.
  if (!f->fp || f->duration < 0 || f->nextFileStart == 0)
    return false;
  return t >= f->nextFileStart;
}

void TavaStorage::_dispatch(folder_t& f, const TavaData::set_t& set) {
  if (!f.enabled) {
    if (_enabled(f.transient))
      _dispatch(*f.transient, set);
    else if (_enabled(f.manual))
      _dispatch(*f.manual, set);
    return;
  }
  const TavaData* first = firstRecord(set);
  if (!first)
    return;
  const UtilTime64 t = (*first)->time;
  if (_nextFile(&f, t)) {
    _close(f, true);
    _dispatch(f, set);
    return;
  }
  // A companion's change, or a file that refused a record, ends the file
  // now: the next one starts at this set.
  if (_nextFile(f.transient, t) || _nextFile(f.manual, t) || (f.fp && f.writeFailed)) {
    f.nextFileStart = 0;
    _close(f, true);
    _dispatch(f, set);
    return;
  }
  if (!f.fp && !_create(f, t))
    return;
  _accumulate(f, set);
}

bool TavaStorage::_create(folder_t& f, UtilTime64 t) {
  // A file that follows a boundary is named by it, unless the data resume
  // only after a later part has begun.
  UtilTime64 start = t;
  if (f.nextFileStart != 0 && f.nextFileStart <= t && (f.partLength == 0 || t - f.nextFileStart < f.partLength))
    start = f.nextFileStart;
  const UtilString path = freePath(f.path, TavaFile::name(*f.config, f.hostIndex, start, "qrx"));
  f.fp = path.len() ? TavaFile::create(*f.config, path) : nullptr;
  if (!f.fp) {
    _report(f.failureReported, f.path, "cannot create", path.len() ? path : f.path);
    return false;
  }
  f.failureReported = false;
  std::printf("Created new file: %s\n", path.text());
  std::fflush(stdout);
  if (f.partLength)
    f.nextFileStart = (uint64_t(t) / uint64_t(f.partLength) + 1) * uint64_t(f.partLength);
  f.nextBpsWrite = f.nextRevWrite = 0;
  f.monitorData = TavaData::set_t();
  return true;
}

void TavaStorage::_accumulate(folder_t& f, const TavaData::set_t& set) {
  UtilTime64 e = 0;
  for (unsigned k = 0; k < TavaData::NUM_CHANNELS; ++k) {
    if (set.revData[k]) {
      f.monitorData.revData[k] += set.revData[k];
      e = set.revData[k]->time;
    }
    if (set.bpsData[k]) {
      f.monitorData.bpsData[k] += set.bpsData[k];
      e = set.bpsData[k]->time;
    }
  }
  const bool bps = e >= f.nextBpsWrite, revs = e >= f.nextRevWrite;
  if (bps) {
    _writeBps(f);
    f.nextBpsWrite = e + f.bpsUpdate;
  }
  if (revs) {
    _writeRevs(f);
    f.nextRevWrite = e + f.revUpdate;
  }
  // The interval's records of every channel reach the file together: a
  // server killed after them loses none of them.
  if (bps || revs)
    _flush(f);
}

void TavaStorage::_writeBps(folder_t& f) {
  for (TavaData& d : f.monitorData.bpsData)
    if (d) {
      _write(f, d);
      d = TavaData();
    }
}

void TavaStorage::_writeRevs(folder_t& f) {
  for (TavaData& d : f.monitorData.revData)
    if (d) {
      _write(f, d.compressRev());
      d = TavaData();
    }
}

void TavaStorage::_write(folder_t& f, const TavaData& data) {
  if (f.fp && !f.writeFailed && !f.fp->write(data))
    _refused(f);
}

void TavaStorage::_flush(folder_t& f) {
  if (f.fp && !f.writeFailed && !f.fp->flush())
    _refused(f);
}

void TavaStorage::_refused(folder_t& f) {
  f.writeFailed = true;
  f.writeError = errno;
}

void TavaStorage::_report(bool& reported, const UtilString& folder, const char* what, const UtilString& name) {
  const int error = errno;
  if (reported)
    return;
  reported = true;
  const UtilString text(0, "Recording folder %s: %s %s: %s", folder.text(), what, name.text(), std::strerror(error));
  _app->onWarning(text.text());
}

void TavaStorage::_fileLost(folder_t& f, const UtilString& name, const TavaFile::finished_t& left, bool followed) {
  if (left.nameLost) {
    _nameLost(f, name, left.moved, followed);
  } else {
    UtilString text(0, "Recording folder %s: cannot %s %s: %s; ", f.path.text(), f.writeFailed ? "write" : "finish",
                    name.text(), std::strerror(f.writeFailed ? f.writeError : left.error));
    if (left.name.len() == 0)
      text += "removed, it held no whole record";
    else if (left.complete)
      text += UtilString(0, "kept as %s", left.name.text());
    else
      text += "kept unfinished up to its last whole record";
    _app->onWarning(text.text());
    if (left.name.len())
      _addFile(f, left.name, fileSize(left.name));
  }
  f.writeFailed = false;
}

void TavaStorage::_nameLost(folder_t& f, const UtilString& name, bool moved, bool followed) {
  UtilString text(
      0, "Recording folder %s: cannot write %s: %s", f.path.text(), name.text(),
      moved ? "no longer under its name (moved away)" : "removed while being written; its records are lost");
  if (followed)
    text += moved ? "; a new file follows" : ", a new file follows";
  _app->onWarning(text.text());
  _scan(f);  // the folder may be gone, or moved away, with all it held
}

// ---------------------------------------------------------------- closing

void TavaStorage::close() {
  _close(_fullRate, false);
  _close(_mediumTerm, false);
  _close(_longTerm, false);
  if (_transient.fp)
    _close(_transient, false);
  if (_manual.fp)
    _close(_manual, false);
  _closeCsv(false);
}

void TavaStorage::_close(folder_t& f, bool followed) {
  if (f.fp) {
    _writeBps(f);
    _writeRevs(f);
    f.monitorData = TavaData::set_t();
    const UtilString name = f.fp->name();
    const TavaFile::finished_t left = f.fp->finish();
    delete f.fp;
    f.fp = nullptr;
    if (f.writeFailed || left.name != name) {
      _fileLost(f, name, left, followed);
      _prune(f);
    } else {
      // The finished size, time index included: what pruning will subtract.
      const uint64_t size = fileSize(name);
      _addFile(f, name, size);
      _localTime(f, name);
      _prune(f);
      if (_active(f.transient))
        _linkFile(f.transient, name, size);
      if (_active(f.manual))
        _linkFile(f.manual, name, size);
    }
  }
  f.active = f.enabled;
  if (f.transient)
    f.transient->active = f.transient->enabled;
  if (f.manual)
    f.manual->active = f.manual->enabled;
}

void TavaStorage::_addFile(folder_t& f, const UtilString& name, uint64_t size) {
  insertByTime(f.filesPresent, name);
  f.usedSpace += size;
}

void TavaStorage::_linkFile(folder_t* f, const UtilString& name, uint64_t size) {
  File64::mkdir(f->path.text());
  const UtilString link = freePath(f->path, baseName(name));
  if (link.len() == 0 || ::link(name.text(), link.text()) != 0)
    return;
  std::printf("Hard linked %s to %s\n", name.text(), link.text());
  std::fflush(stdout);
  _addFile(*f, link, size);
  _prune(*f);
  _localTime(*f, link);
}

void TavaStorage::_localTime(folder_t& f, const UtilString& name) {
  const UtilString dir = File64::makeName(f.path, "localtime");
  const UtilTime64 t = TavaFile::time(name);
  if (t == 0 || !isRealDir(dir))
    return;
  const int64_t zone = UtilTime64::systemTimeZone(_app->now());
  const UtilString link = freePath(dir, TavaFile::name(*f.config, f.hostIndex, t - zone, "qrx"));
  const UtilString target = UtilString("../") + baseName(name);
  if (link.len() && ::symlink(target.text(), link.text()) == 0)
    insertByTime(f.linksPresent, link);
}

void TavaStorage::_prune(folder_t& f) {
  if (f.duration < 0)
    return;
  const int64_t oldest = int64_t(uint64_t(_app->now())) - f.duration;
  size_t n = 0;
  for (; n < f.filesPresent.size(); ++n) {
    const file_t& file = f.filesPresent[n];
    if (f.duration != 0 ? int64_t(uint64_t(file.start)) >= oldest : f.usedSpace < f.maxSpace)
      break;
    f.usedSpace -= std::min(f.usedSpace, fileSize(file.name));
    ::unlink(file.name.text());
  }
  f.filesPresent.erase(f.filesPresent.begin(), f.filesPresent.begin() + ptrdiff_t(n));
  n = 0;
  while (n < f.linksPresent.size() && !File64::readable(f.linksPresent[n].name.text()))
    ::unlink(f.linksPresent[n++].name.text());
  f.linksPresent.erase(f.linksPresent.begin(), f.linksPresent.begin() + ptrdiff_t(n));
}

// ---------------------------------------------------------------- CSV

void TavaStorage::_dispatchCsv(const TavaData::set_t& set, bool check) {
  if (!_app->recordCsv()) {
    _closeCsv(false);
    return;
  }
  if (check && _csvFile && !_csvFile->named())
    _closeCsv(true);
  const TavaConfig& config = _app->config();
  for (const TavaData& b : set.bpsData) {
    if (!b)
      continue;
    if (!_csvFile) {
      File64::mkdir(_manual.path.text());
      const UtilString path = freePath(_manual.path, TavaFile::name(config, _app->configRole(), b->time, "csv"));
      _csvFile = path.len() ? TavaExport::create(config, path.text(), false) : nullptr;
      if (!_csvFile) {
        _report(_csvFailureReported, _manual.path, "cannot create", path.len() ? path : _manual.path);
        return;
      }
      _csvFailureReported = false;
    }
    if (!_csvFile->write(b))
      _report(_csvFailureReported, _manual.path, "cannot write", _manual.path);
  }
  // The export gathers its rows in memory: a killed server keeps all but
  // the last second of them, as it keeps the data files' records.
  if (check && _csvFile && !_csvFile->flush())
    _report(_csvFailureReported, _manual.path, "cannot write", _manual.path);
}

void TavaStorage::_closeCsv(bool followed) {
  if (!_csvFile)
    return;
  const UtilString name = _csvFile->name();
  const bool named = _csvFile->named(), moved = !named && _csvFile->linked();
  delete _csvFile;  // writes the pending scan
  _csvFile = nullptr;
  if (!named)
    _nameLost(_manual, name, moved, followed);
}
