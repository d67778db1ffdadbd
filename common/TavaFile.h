// TavaFile: a native data file ("*.qrx", layout in TavaFileFormat.h): one
// acquisition host's configuration text, its rev and bps records in time
// order and a time index. Also names data files, parses start times out of
// names, lists a folder's data files and groups the files of several hosts
// that belong to one recording into sets.
//
// Contract:
// - A file object either writes (create .. delete) or reads (open ..
//   delete). Deleting a written file finishes it (time index, final
//   header) and renames "<name>.temp" to "<name>"; finish() does it
//   earlier and says what became of the file. A file whose writes failed,
//   or that cannot be finished or renamed, keeps "<name>.temp" (readers
//   recover its whole records), or is removed when it holds no whole
//   record.
// - A writer that dies loses the records it wrote since its last flush():
//   the header and configuration text are in the file once create()
//   returns; records reach it when the object's buffer fills, at flush()
//   and when the file is finished. Only the writer knows when a group of
//   records (one interval of every channel) is whole, so flushing is its
//   call.
// - Objects come only from create() and open() and are deleted by the
//   caller.
// - Files are outside input. open() refuses a file whose header or index
//   does not fit its real size, with the reason in *error; read() accepts
//   only rev and bps records of exactly the size of their kind, channel and
//   host, and ends at the first record it refuses (error() says why). A
//   file whose writer died (dataEnd 0) is read up to its last whole record,
//   with a time index built in memory.
// - Names built here replace '/', '\\', control characters and a leading
//   '.' of the configuration and host names by '_', so that a file never
//   lands outside its folder.
// - One thread uses a file object; the static functions keep no state.
// - Failures are return values; memory exhaustion raises std::bad_alloc.
#pragma once

#include <cstdint>
#include <memory>

#include "File64.h"
#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaFileFormat.h"
#include "UtilArray.h"
#include "UtilString.h"
#include "UtilTime64.h"
#include "UtilToken.h"

class TavaFile {
 public:
  using header_t = TavaFileFormat::header_t;
  using timestamp_t = TavaFileFormat::timestamp_t;
  using namelist_t = UtilArray<UtilString, 1024u>;
  using namesetlist_t = UtilArray<UtilArray<UtilString, 1024u>, 1024u>;

  // ---- creating and opening --------------------------------------------
  // A new file writing finalname + ".temp"; null when it cannot be opened.
  static TavaFile* create(const TavaConfig& config, const UtilString& finalname);
  // Named by name(config, hostidx, start, "qrx"), in folder or the working
  // folder; null also for a host index the configuration does not have.
  static TavaFile* create(const TavaConfig& config, index_t hostidx, UtilTime64 start);
  static TavaFile* create(const UtilToken& folder, const TavaConfig& config, index_t hostidx, UtilTime64 start);
  // A file object reading name; null when it cannot be opened or is not a
  // sound data file, with the reason in *error when error is given.
  static TavaFile* open(const UtilString& name, UtilString* error = nullptr);

  // What finishing a written file left on disk.
  struct finished_t {
    // The file's name now: name() when finished, else its ".temp" name;
    // empty when it was removed, or when its ".temp" name no longer led
    // to it (removed with its folder, moved or replaced: left untouched).
    UtilString name;
    // Why finishing failed (an errno value); 0 when it did not, also for a
    // file left unfinished by a write that had failed before.
    int error = 0;
    // Every record and the time index are stored under that name.
    bool complete = false;
    // The ".temp" name no longer led to the file: it was left where it is,
    // finished as far as its writes allow, and name is empty.
    bool nameLost = false;
    // ... but the file still has a name elsewhere (its folder moved away):
    // its records are there. Without one they are lost.
    bool moved = false;
  };
  // Finishes a written file now (once; later calls return the same) and
  // says what it left. A read file: an empty result.
  finished_t finish();
  // Finishes a written file (unless finish() did); closes a read one.
  // Reports nothing.
  ~TavaFile();
  TavaFile(const TavaFile&) = delete;
  TavaFile& operator=(const TavaFile&) = delete;

  // ---- records -----------------------------------------------------------
  // Appends a record (stored from its size field on) and, when its time is
  // later than the last index entry's, an index entry. False for a read
  // file, a record that readers would refuse (any other kind than rev and
  // bps, a size that does not fit its kind, a channel above 3 or a host
  // the configuration does not have) and a failed write. Records
  // are gathered in a buffer of the object: a write error may show with a
  // later record or at flush(), and after one every write is refused and
  // the file is left unfinished, for readers to recover its whole records.
  bool write(const TavaData& data);
  // Hands every record written so far to the system, so that they survive
  // the death of the writing process. False for a read file and after a
  // failed write; a failed flush leaves the file as a failed write does.
  bool flush();
  // The next record as a new handle of its own; empty at the end of the
  // records, for a written file and at the first record that cannot be
  // accepted. After a refused record every read is empty until seek().
  TavaData read();
  // What a reader that passes over scope samples needs of a record.
  struct head_t {
    uint16_t type = 0;
    uint16_t host = 0;
    unsigned channel = 0;
    uint32_t syncInfo = 0;
  };
  // As read(), into record, with head describing the record read; with
  // revSamples false a rev record's samples are passed over unread (the
  // record checked as read() checks it): record stays empty and only head
  // describes it. False where read() gives an empty record. What record
  // held before is let go; when record was its only handle and it has the
  // size of the record read, its memory takes the new one.
  bool read(TavaData& record, head_t& head, bool revSamples);
  // Positions a read file just after the record that opened index entry
  // n; false for a written file or n >= timeStamps().
  bool seek(unsigned n);
  // Why the last open or read stopped early; empty when nothing was
  // refused. For a recovered unfinished file, what was dropped from it.
  const UtilString& error() const { return _error; }

  // ---- properties --------------------------------------------------------
  const UtilString& name() const { return _name; }
  const TavaConfig& config() const { return _config; }
  unsigned timeStamps() const { return _timeStamps.size(); }
  // Requires n < timeStamps().
  const timestamp_t& timeStamp(unsigned n) const { return _timeStamps[n]; }
  int64_t timeZone() const { return _header.timeZone; }
  // Last index time minus first; 0 without entries.
  int64_t timeRange() const;
  // The record's time (or entry n's) minus the first entry's; 0 without
  // entries, an empty handle or n out of range.
  int64_t timeOffset(const TavaData& data) const;
  int64_t timeOffset(unsigned n) const;
  // Size of the open file in bytes, records still buffered included (they
  // are written out first); -1 on failure.
  int64_t size();
  // A file being written can still be reached under its ".temp" name:
  // false once that name was removed (with its folder too), moved or
  // replaced, when all it still receives is lost. Two stat calls.
  bool named() const { return _writable && _fp.named(); }
  // The file position of the next record read or written.
  uint64_t position() const { return _position; }

  // ---- names -------------------------------------------------------------
  // "<config>.<revision %04d>.<host>.<YYYY-MM-DD.hh-mm-ss of start in
  // UTC>.<ext>"; empty for a host index the configuration does not have.
  static UtilString name(const TavaConfig& config, index_t hostidx, UtilTime64 start, const char* ext);
  static UtilString name(const UtilToken& folder, const TavaConfig& config, index_t hostidx, UtilTime64 start,
                         const char* ext);
  // The start time in a data file name (".temp" behind it allowed); 0 for
  // a name that is not of that form or whose extension is not "qrx".
  static UtilTime64 time(const UtilToken& name);
  // Lists the folder's data files in alphabetical order (".temp" ones
  // included), joined to the folder; with a configuration only those of
  // its name and revision. Returns their number (0 for a folder that
  // cannot be read).
  static int scan(const UtilToken& folder, namelist_t& list, const TavaConfig* config);
  // Groups the folder's data files of the configuration into sets of one
  // recording, each with one name slot per acquisition host (empty where
  // none was found); returns the number of sets.
  static int scan(const UtilToken& folder, namesetlist_t& sets, const TavaConfig& config);

  // A name part as file names carry it: '/', '\\', control characters and
  // a leading '.' become '_'.
  static UtilString safeName(const UtilToken& part);

 private:
  TavaFile() = default;
  bool _create(const TavaConfig& config, const UtilString& finalname);
  bool _open(const UtilString& name);
  bool _checkHeader(uint64_t filesize);
  bool _readIndex();
  void _recover();
  void _finish();
  // Reads one stored record at _position, as read(record, head,
  // revSamples) does. False at the end of the data (why null) or when
  // refused (why says why; torn when the record is cut short by the end
  // of the data).
  bool _readRecord(TavaData& record, head_t& head, bool revSamples, const char*& why, bool& torn);
  void _addTimeStamp(UtilTime64 time, uint64_t offset);
  // The object's own buffering: a record at a time through the C
  // library's small buffer costs a system call every few kilobytes, and
  // large reads through it take two, one of them copied twice. Records
  // are read with pread() past that buffer. A null dst passes over the
  // bytes.
  bool _readBytes(void* dst, size_t n);
  bool _readBytesSlow(void* dst, size_t n);
  // The next n bytes where they lie in the buffer, valid until the next
  // read; copied into spare first when the buffer holds fewer. Null when
  // the file ends before them.
  const char* _readInPlace(void* spare, size_t n);
  // Fills the buffer from the start of the page holding the next byte;
  // false when the file holds nothing from that byte on.
  bool _fill();
  // Reading continues at offset.
  void _seek(uint64_t offset);
  bool _put(const void* src, size_t n);
  bool _flush();
  bool _fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  struct pagefree_t {
    void operator()(char* p) const;
  };

  File64 _fp;
  header_t _header{};
  TavaConfig _config;
  UtilArray<timestamp_t, 0u> _timeStamps;
  UtilString _name;
  bool _writable = false;
  uint64_t _position = 0;
  // Reading: a record was refused, reads end until seek(). Writing: a
  // write failed, the file stays unfinished.
  bool _stopped = false;
  UtilString _error;
  finished_t _finished;  // writing: what finishing left
  // Writing: where the first record ends (0 before it).
  uint64_t _firstRecordEnd = 0;
  // Records read ahead or not yet written; page-aligned, and filled from
  // page-aligned file offsets when reading.
  std::unique_ptr<char[], pagefree_t> _buffer;
  uint64_t _bufStart = 0;  // reading: file offset of _buffer[0]
  size_t _bufPos = 0;      // reading: next byte in _buffer, at _bufStart + _bufPos
  size_t _bufLen = 0;      // bytes held in _buffer
};

// The string with its first occurrence of from replaced by to; unchanged
// when from does not occur (or is empty).
UtilString replace(UtilString string, const char* from, const char* to);
