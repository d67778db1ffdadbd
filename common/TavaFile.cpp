#include "TavaFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "UtilScanner.h"
#include "UtilSort.h"

namespace {

using Format = TavaFileFormat;

constexpr index_t kMaxPieces = 32;
constexpr size_t kBufferSize = 256 * 1024;
// Reads fill the page-aligned buffer from page-aligned file offsets: the
// kernel copies whole pages, and never to a few bytes past where it reads
// modulo 4 KiB, where the processor takes its loads for reloads of the
// stores just made and the copy runs up to 4 times slower.
constexpr size_t kPage = 4096;
// The smallest record a file can hold (single bps of no blade), as stored:
// bounds the number of index entries a sound file can have.
constexpr uint64_t kMinStoredRecord = TavaData::SINGLE_BPS_SIZE - Format::RECORD_SKIP;

// The date part of a file name: from the third-last '.'-separated piece to
// the end (a final "temp" piece not counted); empty when there are at most
// three pieces.
UtilToken datePart(const UtilToken& name) {
  index_t starts[kMaxPieces];
  index_t n = 0;
  starts[n++] = 0;
  for (index_t i = 0; i < name.len() && n < kMaxPieces; ++i)
    if (name[i] == '.')
      starts[n++] = i + 1;
  const index_t lastStart = starts[n - 1];
  if (UtilToken(name.str() + lastStart, name.len() - lastStart) == UtilToken("temp"))
    --n;
  if (n <= 3)
    return UtilToken();
  const index_t from = starts[n - 3];
  return UtilToken(name.str() + from, name.len() - from);
}

// Start time of a date part "YYYY-MM-DD.hh-mm-ss.qrx..."; 0 when it does not
// scan, its fields are out of range or the extension is not "qrx".
UtilTime64 parseDate(const UtilToken& date) {
  char buf[64];
  const index_t n = std::min<index_t>(date.len(), sizeof(buf) - 1);
  if (n)
    std::memcpy(buf, date.str(), n);
  buf[n] = 0;
  int y, mo, d, h, mi, s;
  char ext[21];
  if (std::sscanf(buf, "%d-%d-%d.%d-%d-%d.%20s", &y, &mo, &d, &h, &mi, &s, ext) < 7)
    return 0;
  if (std::strncmp(ext, "qrx", 3) != 0)
    return 0;
  if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
      s > 60)
    return 0;
  return UtilTime64(UtilTime64::expanded_t(y, mo, d, h, mi, s, 0), 0);
}

// The revision as file names carry it, ".0003."; empty unless it is 6
// characters long.
UtilString revisionPart(int32_t revision) {
  UtilString r(0, ".%04d.", int(revision));
  return r.len() == 6 ? r : UtilString();
}

bool startsWith(const UtilToken& text, const UtilToken& prefix) {
  return text.len() >= prefix.len() && UtilToken(text.str(), prefix.len()) == prefix;
}

// A name usable as one path element on its own: not empty, not "." or "..",
// without separators or control characters.
bool plainElement(const UtilString& s) {
  if (s.len() == 0 || s == "." || s == "..")
    return false;
  for (index_t i = 0; i < s.len(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
      return false;
  }
  return true;
}

// The folder's entries that name data files (of the configuration when one
// is given), in alphabetical (byte) order.
std::vector<std::string> listDataFiles(const UtilToken& folder, const TavaConfig* config) {
  std::vector<std::string> names;
  if (folder.isEmpty())
    return names;
  std::error_code ec;
  std::filesystem::directory_iterator it(std::string(folder.str(), folder.len()), ec), end;
  if (ec)
    return names;
  UtilString prefix, revision;
  if (config) {
    prefix = TavaFile::safeName(config->name());
    revision = revisionPart(config->revision());
    if (revision.len() == 0)
      return names;
  }
  for (; it != end; it.increment(ec)) {
    if (ec)
      break;
    std::string entry = it->path().filename().string();
    const UtilToken name(entry.c_str(), index_t(entry.size()));
    if (config && (!startsWith(name, prefix) ||
                   !startsWith(UtilToken(name.str() + prefix.len(), name.len() - prefix.len()), revision)))
      continue;
    if (TavaFile::time(name) == 0)
      continue;
    names.push_back(std::move(entry));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The sorting item of one file name.
struct parser_t {
  UtilToken name;       // full name (folder joined)
  UtilToken date;       // its date part
  UtilTime64 fileDate;  // start time parsed from date
  index_t hostIndex;    // acquisition host the name carries, NONE when none
  bool sameConfig;      // name and revision of the configuration
  bool operator<(const parser_t& o) const { return fileDate < o.fileDate; }
  bool operator>(const parser_t& o) const { return fileDate > o.fileDate; }
};

char* pageBuffer() { return static_cast<char*>(::operator new[](kBufferSize, std::align_val_t(kPage))); }

}  // namespace

void TavaFile::pagefree_t::operator()(char* p) const { ::operator delete[](p, std::align_val_t(kPage)); }

UtilString replace(UtilString string, const char* from, const char* to) {
  if (!from || !*from || string.len() == 0)
    return string;
  const char* hit = std::strstr(string.text(), from);
  if (!hit)
    return string;
  const index_t at = index_t(hit - string.text());
  UtilString result(UtilToken(string.text(), at));
  result += to ? to : "";
  result += UtilToken(hit + std::strlen(from));
  return result;
}

// ---------------------------------------------------------------- names

UtilString TavaFile::safeName(const UtilToken& part) {
  UtilString s(part);
  for (index_t i = 0; i < s.len(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s.str()[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f || (i == 0 && c == '.'))
      s[i] = '_';
  }
  return s;
}

UtilString TavaFile::name(const TavaConfig& config, index_t hostidx, UtilTime64 start, const char* ext) {
  if (hostidx >= config.numDaqs())
    return UtilString();
  const UtilTime64::expanded_t e(start, 0);
  return UtilString(0, "%s.%04d.%s.%04d-%02d-%02d.%02d-%02d-%02d.%s", safeName(config.name()).text(),
                    int(config.revision()), safeName(config.daq(hostidx).name).text(), int(e.year), int(e.month),
                    int(e.day), int(e.hour), int(e.minute), int(e.second), ext ? ext : "");
}

UtilString TavaFile::name(const UtilToken& folder, const TavaConfig& config, index_t hostidx, UtilTime64 start,
                          const char* ext) {
  const UtilString n = name(config, hostidx, start, ext);
  return n.len() ? File64::makeName(folder, n) : n;
}

UtilTime64 TavaFile::time(const UtilToken& name) {
  const UtilToken date = datePart(name);
  return date.isEmpty() ? UtilTime64(0) : parseDate(date);
}

int TavaFile::scan(const UtilToken& folder, namelist_t& list, const TavaConfig* config) {
  list.empty();
  for (const std::string& entry : listDataFiles(folder, config))
    list.append(File64::makeName(folder, UtilToken(entry.c_str(), index_t(entry.size()))));
  return int(list.size());
}

int TavaFile::scan(const UtilToken& folder, namesetlist_t& sets, const TavaConfig& config) {
  sets.empty();
  const std::vector<std::string> entries = listDataFiles(folder, &config);
  const index_t numDaqs = config.numDaqs();
  const UtilString prefix = safeName(config.name());
  const index_t hostFrom = prefix.len() + 6;  // after "<config>.0003."
  std::vector<UtilString> hosts(numDaqs);
  for (index_t k = 0; k < numDaqs; ++k)
    hosts[k] = safeName(config.daq(k).name);

  std::vector<UtilString> fullNames;
  std::vector<parser_t> items;
  fullNames.reserve(entries.size());
  for (const std::string& entry : entries) {
    fullNames.push_back(File64::makeName(folder, UtilToken(entry.c_str(), index_t(entry.size()))));
    const UtilToken full(fullNames.back());
    parser_t p;
    p.name = full;
    p.date = datePart(full);
    p.fileDate = parseDate(p.date);
    p.sameConfig = true;
    p.hostIndex = TavaConfig::NONE;
    // The host part lies between "<config>.0003." and ".<date part>".
    const index_t base = full.len() - index_t(entry.size());
    const index_t hostEnd = index_t(p.date.str() - full.str());
    if (hostEnd > base + hostFrom) {
      const UtilToken host(full.str() + base + hostFrom, hostEnd - 1 - (base + hostFrom));
      for (index_t k = 0; k < numDaqs && p.hostIndex == TavaConfig::NONE; ++k)
        if (UtilToken(hosts[k]) == host)
          p.hostIndex = k;
    }
    items.push_back(p);
  }

  std::vector<index_t> order(items.size());
  UtilSort::mergeSort<parser_t>(items.data(), order.data(), index_t(items.size()));

  std::vector<index_t> firstHost;   // per set: host of the item that opened it
  std::vector<index_t> firstEntry;  // per set: that item
  for (const index_t i : order) {
    const parser_t& p = items[i];
    if (p.hostIndex == TavaConfig::NONE)
      continue;
    if (sets.size() == 0 || p.date != items[firstEntry.back()].date) {
      sets++.size(numDaqs);
      firstHost.push_back(p.hostIndex);
      firstEntry.push_back(i);
    }
    sets.last()[p.hostIndex] = UtilString(p.name);
  }

  // Slots without a file: the sibling of the first host's file, with the
  // host part exchanged, in the same folder or in the other host's folder.
  for (index_t s = 0; s < sets.size(); ++s) {
    const index_t f = firstHost[s];
    const std::string& entry = entries[firstEntry[s]];
    const UtilString& base = fullNames[firstEntry[s]];
    const index_t dirLen = base.len() - index_t(entry.size());
    const UtilString dir(UtilToken(base.str(), dirLen));
    const UtilToken file(base.str() + dirLen, index_t(entry.size()));
    for (index_t k = 0; k < numDaqs; ++k) {
      if (sets[s][k].len())
        continue;
      UtilString sibling(UtilToken(file.str(), hostFrom));
      sibling += hosts[k];
      sibling += UtilToken(file.str() + hostFrom + hosts[f].len(), file.len() - hostFrom - hosts[f].len());
      UtilString candidate = dir + sibling;
      if (candidate != base && File64::readable(candidate.text())) {
        sets[s][k] = candidate;
        continue;
      }
      const UtilString& hf = config.daq(f).hostName;
      const UtilString& hk = config.daq(k).hostName;
      if (!plainElement(hf) || !plainElement(hk))
        continue;
      UtilString otherDir =
          replace(dir, UtilString(0, "/%s/", hf.text()).text(), UtilString(0, "/%s/", hk.text()).text());
      otherDir =
          replace(otherDir, UtilString(0, "\\%s\\", hf.text()).text(), UtilString(0, "\\%s\\", hk.text()).text());
      candidate = otherDir + sibling;
      if (candidate != base && File64::readable(candidate.text()))
        sets[s][k] = candidate;
    }
  }
  return int(sets.size());
}

// ---------------------------------------------------------------- writing

TavaFile* TavaFile::create(const TavaConfig& config, const UtilString& finalname) {
  TavaFile* f = new TavaFile;
  if (!f->_create(config, finalname)) {
    delete f;
    return nullptr;
  }
  return f;
}

TavaFile* TavaFile::create(const TavaConfig& config, index_t hostidx, UtilTime64 start) {
  const UtilString n = name(config, hostidx, start, "qrx");
  return n.len() ? create(config, n) : nullptr;
}

TavaFile* TavaFile::create(const UtilToken& folder, const TavaConfig& config, index_t hostidx, UtilTime64 start) {
  const UtilString n = name(folder, config, hostidx, start, "qrx");
  return n.len() ? create(config, n) : nullptr;
}

bool TavaFile::_create(const TavaConfig& config, const UtilString& finalname) {
  if (finalname.len() == 0)
    return false;
  _name = finalname;
  const UtilString temp = _name + ".temp";
  if (!_fp.fopen(temp, "wb"))
    return false;
  const UtilString text = config.save(0);
  _config = config;
  _writable = true;

  _header = header_t{};
  _header.magic = Format::MAGIC;
  _header.setupStart = Format::HEADER_SIZE;
  _header.setupSize = text.len();
  _header.dataStart = Format::dataStart(text.len());
  _header.timeZone = UtilTime64::systemTimeZone();

  static const char zeros[8] = {};
  const size_t padding = size_t(_header.dataStart - Format::HEADER_SIZE - text.len());
  bool ok = _fp.fwrite(&_header, sizeof(_header), 1) == 1;
  if (ok && text.len())
    ok = _fp.fwrite(text.str(), 1, text.len()) == text.len();
  if (ok && padding)
    ok = _fp.fwrite(zeros, 1, padding) == padding;
  // Header and configuration text reach the file now: a writer that dies
  // before its first flush still leaves a file its readers can open.
  if (ok)
    ok = _fp.fflush();
  if (!ok) {
    // Nothing usable was written: leave no half-made file behind.
    _fp.fclose();
    std::remove(temp.text());
    return false;
  }
  _position = _header.dataStart;
  return true;
}

bool TavaFile::write(const TavaData& data) {
  // A record a reader would refuse would also end the reading of every
  // record behind it.
  if (!_writable || _stopped || !data || TavaData::checkRecord(&*data, data->size) || data->host >= _config.numDaqs())
    return false;
  const size_t n = data->size - Format::RECORD_SKIP;
  if (!_put(reinterpret_cast<const char*>(&*data) + Format::RECORD_SKIP, n)) {
    // What reached the file may end in a partial record: nothing more
    // goes after it, and the header keeps the file unfinished.
    _stopped = true;
    return false;
  }
  _position += n;
  if (_firstRecordEnd == 0)
    _firstRecordEnd = _position;
  if (_timeStamps.size() == 0 || data->time > _timeStamps.last().time)
    _addTimeStamp(data->time, _position);
  return true;
}

bool TavaFile::flush() {
  if (!_writable || _stopped)
    return false;
  if (_flush() && _fp.fflush())
    return true;
  _stopped = true;
  return false;
}

bool TavaFile::_put(const void* src, size_t n) {
  if (_bufLen + n > kBufferSize && !_flush())
    return false;
  if (n >= kBufferSize)
    return _fp.fwrite(src, 1, n) == n;
  if (!_buffer)
    _buffer.reset(pageBuffer());
  std::memcpy(_buffer.get() + _bufLen, src, n);
  _bufLen += n;
  return true;
}

bool TavaFile::_flush() {
  if (!_writable || _bufLen == 0)
    return true;
  const size_t n = _bufLen;
  _bufLen = 0;
  return _fp.fwrite(_buffer.get(), 1, n) == n;
}

int64_t TavaFile::size() {
  if (!_stopped && !_flush())
    _stopped = true;
  return _fp.fsize();
}

void TavaFile::_addTimeStamp(UtilTime64 time, uint64_t offset) {
  // The index is a plain array: grow it geometrically ourselves.
  const index_t n = _timeStamps.size();
  if (n >= _timeStamps.space())
    _timeStamps.space(n < 256 ? 256 : n * 2);
  _timeStamps.append(timestamp_t{time, offset});
}

void TavaFile::_finish() {
  // Why finishing failed: the errno of the first step that fails.
  int error = 0;
  const auto step = [&error](bool done) {
    if (!done && !error)
      error = errno ? errno : EIO;
    return done;
  };
  errno = 0;
  bool ok = !_stopped && step(_flush());
  const index_t n = _timeStamps.size();
  if (ok && n)
    ok = step(_fp.fwrite(_timeStamps.data(), sizeof(timestamp_t), n) == n);
  // Seeking flushes: a failure here means the index (or data) is not
  // stored, and the header on the file, written at creation, keeps the
  // file unfinished.
  ok = step(_fp.fseek(0)) && ok && step(!_fp.ferror());
  if (ok) {
    header_t h = _header;
    h.dataEnd = _position;
    h.fileEnd = _position + uint64_t(n) * sizeof(timestamp_t);
    ok = step(_fp.fwrite(&h, sizeof(h), 1) == 1);
  }
  // Once the ".temp" name no longer leads to this file (its folder was
  // removed), renaming or removing it would touch whatever lies there now.
  const bool named = _fp.named(), moved = !named && _fp.linked();
  ok = step(_fp.fclose()) && ok;
  const UtilString temp = _name + ".temp";
  _finished = finished_t{};
  if (!named) {
    _finished.error = ENOENT;
    _finished.nameLost = true;
    _finished.moved = moved;
    return;
  }
  _finished.complete = ok;
  // Only a wholly written file gets its finished name. One whose writes
  // failed keeps ".temp", for readers to recover its whole records, or is
  // removed when not even its first record reached it; so is one whose
  // rename fails, complete but for its name.
  if (ok && step(std::rename(temp.text(), _name.text()) == 0)) {
    _finished.name = _name;
    return;
  }
  _finished.error = error;
  if (ok || (_firstRecordEnd != 0 && File64::fsize(temp.text()) >= _firstRecordEnd))
    _finished.name = temp;
  else
    std::remove(temp.text());
}

TavaFile::finished_t TavaFile::finish() {
  if (_writable && _fp.opened())
    _finish();
  return _finished;
}

TavaFile::~TavaFile() { finish(); }

// ---------------------------------------------------------------- reading

bool TavaFile::_fail(const char* fmt, ...) {
  _error.sprintf(0, "%s: ", _name.text());
  va_list ap;
  va_start(ap, fmt);
  _error.vsprintf(fmt, ap);
  va_end(ap);
  return false;
}

TavaFile* TavaFile::open(const UtilString& name, UtilString* error) {
  TavaFile* f = new TavaFile;
  const bool ok = f->_open(name);
  if (error)
    *error = f->_error;
  if (!ok) {
    delete f;
    return nullptr;
  }
  return f;
}

bool TavaFile::_open(const UtilString& name) {
  _name = name;
  _writable = false;
  UtilString why;
  if (!_fp.fopenToRead(name, why))
    return _fail("%s", why.text());
  const int64_t filesize = _fp.fsize();
  if (filesize < 0)
    return _fail("its size cannot be read");
  if (_fp.fread(&_header, sizeof(_header), 1) != 1)
    return _fail("shorter than a data file header");
  if (_header.magic != Format::MAGIC)
    return _fail("not a data file (wrong magic number)");
  if (!_checkHeader(uint64_t(filesize)))
    return false;

  UtilString text;
  text.size(index_t(_header.setupSize));
  if (_fp.fread(text.data(), 1, text.len()) != text.len())
    return _fail("configuration text cannot be read");
  UtilScanner scanner(text);
  _config.load(scanner);

  if (_header.dataEnd == 0 && _header.fileEnd == 0) {
    _recover();
  } else if (!_readIndex()) {
    return false;
  }
  _seek(_header.dataStart);
  return true;
}

bool TavaFile::_checkHeader(uint64_t filesize) {
  const header_t& h = _header;
  const uint64_t room = filesize - Format::HEADER_SIZE;
  if (h.setupSize == 0)
    return _fail("configuration text is empty");
  if (h.setupSize > room || h.setupSize >= (uint64_t(1) << 31))
    return _fail("configuration text of %llu bytes does not fit the file (%llu bytes)", (unsigned long long)h.setupSize,
                 (unsigned long long)filesize);
  if (h.dataStart < Format::HEADER_SIZE + h.setupSize || h.dataStart > filesize)
    return _fail("data start %llu lies outside the file", (unsigned long long)h.dataStart);
  if (h.dataEnd == 0 && h.fileEnd == 0)
    return true;  // unfinished: recovered from the records
  if (h.dataEnd < h.dataStart || h.dataEnd > filesize)
    return _fail("data end %llu lies outside the records", (unsigned long long)h.dataEnd);
  if (h.fileEnd < h.dataEnd)
    return _fail("index end %llu lies before data end %llu", (unsigned long long)h.fileEnd,
                 (unsigned long long)h.dataEnd);
  if (h.fileEnd > filesize)
    return _fail("index end %llu lies beyond the end of the file (%llu bytes)", (unsigned long long)h.fileEnd,
                 (unsigned long long)filesize);
  if ((h.fileEnd - h.dataEnd) % sizeof(timestamp_t))
    return _fail("index size %llu is not a whole number of entries", (unsigned long long)(h.fileEnd - h.dataEnd));
  if ((h.fileEnd - h.dataEnd) / sizeof(timestamp_t) > (h.dataEnd - h.dataStart) / kMinStoredRecord)
    return _fail("index has more entries than the file has records");
  return true;
}

bool TavaFile::_readIndex() {
  const uint64_t n = (_header.fileEnd - _header.dataEnd) / sizeof(timestamp_t);
  _timeStamps.size(index_t(n));
  if (n && (!_fp.fseek(_header.dataEnd) || _fp.fread(_timeStamps.data(), sizeof(timestamp_t), n) != n))
    return _fail("time index cannot be read");
  for (index_t i = 0; i < n; ++i) {
    const uint64_t offset = _timeStamps[i].offset;
    if (offset <= _header.dataStart || offset > _header.dataEnd)
      return _fail("time index entry %u points outside the records", unsigned(i));
  }
  return true;
}

void TavaFile::_recover() {
  // The writer died before finishing: the records run to the end of the
  // file, the last one possibly torn, and there is no index.
  const int64_t filesize = _fp.fsize();
  _header.dataEnd = filesize > 0 ? uint64_t(filesize) : 0;
  _seek(_header.dataStart);
  const char* why = nullptr;
  bool torn = false;
  TavaData d;
  head_t head;
  for (;;) {
    const uint64_t at = _position;
    if (!_readRecord(d, head, true, why, torn)) {
      _header.dataEnd = at;
      break;
    }
    if (_timeStamps.size() == 0 || d->time > _timeStamps.last().time)
      _addTimeStamp(d->time, _position);
  }
  _fail("unfinished file read up to offset %llu%s%s", (unsigned long long)_header.dataEnd,
        why ? (torn ? "; torn last record dropped: " : "; records from there dropped: ") : "", why ? why : "");
}

void TavaFile::_seek(uint64_t offset) {
  _bufStart = offset;
  _bufPos = _bufLen = 0;
  _position = offset;
}

inline bool TavaFile::_readBytes(void* dst, size_t n) {
  if (n > _bufLen - _bufPos)
    return _readBytesSlow(dst, n);
  if (dst)
    std::memcpy(dst, _buffer.get() + _bufPos, n);
  _bufPos += n;
  return true;
}

inline const char* TavaFile::_readInPlace(void* spare, size_t n) {
  if (n > _bufLen - _bufPos)
    return _readBytesSlow(spare, n) ? static_cast<const char*>(spare) : nullptr;
  const char* at = _buffer.get() + _bufPos;
  _bufPos += n;
  return at;
}

bool TavaFile::_readBytesSlow(void* dst, size_t n) {
  char* out = static_cast<char*>(dst);
  while (n) {
    if (_bufPos == _bufLen) {
      // Large pieces go straight to their place.
      if (out && n >= kBufferSize) {
        const uint64_t at = _bufStart + _bufPos;
        const size_t got = _fp.pread(out, n, at);
        _bufStart = at + got;
        _bufPos = _bufLen = 0;
        return got == n;
      }
      if (!_fill())
        return false;
    }
    const size_t k = std::min(n, _bufLen - _bufPos);
    if (out) {
      std::memcpy(out, _buffer.get() + _bufPos, k);
      out += k;
    }
    _bufPos += k;
    n -= k;
  }
  return true;
}

bool TavaFile::_fill() {
  if (!_buffer)
    _buffer.reset(pageBuffer());
  const uint64_t at = _bufStart + _bufPos;
  _bufStart = at & ~uint64_t(kPage - 1);
  _bufPos = size_t(at - _bufStart);
  _bufLen = _fp.pread(_buffer.get(), kBufferSize, _bufStart);
  if (_bufLen > _bufPos)
    return true;
  _bufLen = _bufPos;
  return false;
}

bool TavaFile::_readRecord(TavaData& record, head_t& head, bool revSamples, const char*& why, bool& torn) {
  TavaData held = std::move(record);
  why = nullptr;
  torn = false;
  const uint64_t left = _header.dataEnd > _position ? _header.dataEnd - _position : 0;
  if (left == 0)
    return false;
  torn = true;
  unsigned char spare[Format::RECORD_HEAD];
  const char* bytes = left < sizeof(spare) ? nullptr : _readInPlace(spare, sizeof(spare));
  if (!bytes) {
    why = "record header cut short";
    return false;
  }
  _position += sizeof(spare);
  uint32_t size;
  uint16_t type, host;
  uint32_t pad;
  uint64_t time;
  std::memcpy(&size, bytes, 4);
  std::memcpy(&type, bytes + 4, 2);
  std::memcpy(&host, bytes + 6, 2);
  std::memcpy(&pad, bytes + 8, 4);
  std::memcpy(&time, bytes + 12, 8);
  torn = false;
  if (type != TavaData::TYPE_REV && type != TavaData::TYPE_BPS) {
    why = type <= TavaData::TYPE_BPS ? "raw or peak record (never stored in files)" : "unknown record type";
    return false;
  }
  if (size <= TavaData::HEADER_SIZE || size % 4 || size > TavaData::MAX_RECORD_SIZE) {
    why = "impossible record size";
    return false;
  }
  const uint64_t stored = size - Format::RECORD_SKIP;
  if (stored > left) {
    torn = true;
    why = "record runs past the end of the data";
    return false;
  }
  const size_t rest = size - TavaData::HEADER_SIZE;
  // A rev record passed over: its channel, valid flag, shift and sync
  // word, the rest unread.
  const bool pass = type == TavaData::TYPE_REV && !revSamples;
  unsigned char first[8] = {};
  const size_t firstBytes = std::min(rest, sizeof(first));
  TavaData d = pass ? TavaData() : TavaData::allocateToFill(size, std::move(held));
  if (!pass) {
    d->type = type;
    d->host = host;
    d->pad = pad;
    d->time = time;
  }
  if (pass ? !_readBytes(first, firstBytes) || !_readBytes(nullptr, rest - firstBytes)
           : !_readBytes(reinterpret_cast<char*>(&*d) + TavaData::HEADER_SIZE, rest)) {
    torn = true;
    why = "record cut short";
    return false;
  }
  _position += rest;
  head.type = type;
  head.host = host;
  if (pass) {
    int16_t shift;
    std::memcpy(&shift, first + 2, 2);
    std::memcpy(&head.syncInfo, first + 4, 4);
    head.channel = first[0];
    why = TavaData::checkRev(size, shift, first[0]);
  } else if (!(why = TavaData::checkRecord(&*d, size))) {
    // Only a record found sound holds these fields.
    head.channel = type == TavaData::TYPE_REV ? d->rev.channel : d->bps.channel;
    head.syncInfo = type == TavaData::TYPE_REV ? d->rev.syncInfo : d->bps.syncInfo;
  }
  if (why)
    return false;
  if (host >= _config.numDaqs()) {
    why = "record of an acquisition host the configuration does not have";
    return false;
  }
  record = std::move(d);
  return true;
}

TavaData TavaFile::read() {
  TavaData d;
  head_t head;
  read(d, head, true);
  return d;
}

bool TavaFile::read(TavaData& record, head_t& head, bool revSamples) {
  if (_writable || _stopped) {
    record = TavaData();
    return false;
  }
  const uint64_t at = _position;
  const char* why = nullptr;
  bool torn = false;
  if (_readRecord(record, head, revSamples, why, torn))
    return true;
  if (why) {
    _stopped = true;
    _fail("record at offset %llu refused: %s", (unsigned long long)at, why);
  }
  return false;
}

bool TavaFile::seek(unsigned n) {
  if (_writable || n >= _timeStamps.size())
    return false;
  _seek(_timeStamps[n].offset);
  _stopped = false;
  _error = UtilString();
  return true;
}

int64_t TavaFile::timeRange() const {
  const index_t n = _timeStamps.size();
  return n ? _timeStamps[n - 1].time - _timeStamps[0].time : 0;
}

int64_t TavaFile::timeOffset(const TavaData& data) const {
  return data && _timeStamps.size() ? data->time - _timeStamps[0].time : 0;
}

int64_t TavaFile::timeOffset(unsigned n) const {
  return n < _timeStamps.size() ? _timeStamps[n].time - _timeStamps[0].time : 0;
}
