// TavaExport: writes the blade-pass records of one acquisition host as a
// CSV text, one line per scan (a run of records that covers each channel at
// most once): time, speed, sync state and revolution numbers of the scan's
// first record, then per channel with a probe its RMS clearance, mean blade
// clearance and every blade's clearance (and, with exportAll, every blade's
// time of arrival).
//
// Contract:
// - The configuration is not owned: it must outlive the exporter and keep
//   its structure (the probes are looked up when the header is written).
// - Nothing is written before the first scan completes (a channel repeats);
//   the destructor writes the pending scan, after the header when none was
//   written yet. Rows are gathered in memory and reach the file in pieces
//   of some hundred kilobytes, or when flush() asks for them.
// - Numbers are written in the C locale's form whatever the process locale.
// - A record whose channel was not valid or not stable (placeholder
//   clearances) leaves its channel's fields empty, as a missing record does.
// - A record with fewer blades than its probe's stage leaves the missing
//   blades' fields empty; extra blades are not written.
// - One thread uses an exporter. Failures are return values; memory
//   exhaustion raises std::bad_alloc.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "File64.h"
#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaExportRow.h"
#include "UtilString.h"

class TavaExport {
 public:
  // Opens path for writing (replacing a file of that name); null when it
  // cannot be opened.
  static TavaExport* create(const TavaConfig& config, const char* path, bool exportAll);
  virtual ~TavaExport();
  TavaExport(const TavaExport&) = delete;
  TavaExport& operator=(const TavaExport&) = delete;

  // Adds a record; anything but a bps record of channel 0..3 is ignored.
  // False when the stream has an error (the exporter goes on).
  bool write(const TavaData& data);
  // Hands every row formatted so far to the file (not the scan still being
  // gathered, which a later record may complete). False when the stream
  // has an error.
  bool flush();
  // Writes what is pending and closes the file (the destructor does it for
  // an exporter not closed yet); false when anything written was lost, a
  // full disk among other causes, or when it was closed before. No write
  // or flush may follow.
  bool close();
  // The data rows formatted so far (after close(): all of them), header
  // aside.
  uint64_t rows() const { return _rowCount; }
  // The path it was created with.
  const UtilString& name() const { return _name; }
  // The open file can still be reached under its path: false once it was
  // removed (with its folder too), moved or replaced, and after close().
  bool named() const { return File64::named(_fp, _name.text()); }
  // The open file still has a name somewhere (moved away, not removed).
  bool linked() const { return File64::linked(_fp); }

 private:
  TavaExport(std::FILE* fp, const char* name, const TavaConfig& config, bool exportAll);
  void _writeHeader();
  void _writeRow();
  int _blades(unsigned channel) const;

  std::FILE* _fp;  // unbuffered: the rows are gathered in _rows
  UtilString _name;
  const TavaConfig* _config;
  const TavaConfig::probe_t* _probes[TavaData::NUM_CHANNELS] = {};
  TavaData _first;
  TavaData _scan[TavaData::NUM_CHANNELS];
  unsigned _host = 0;
  bool _exportAll;
  bool _header = false;
  std::unique_ptr<TavaExportRow> _row;  // from the header on
  // Rows waiting to be written, formatted in place (numbers go straight
  // from the formatter into them) and written in pieces of some hundred
  // kilobytes, with no copy in between: room for a piece and one row more.
  std::unique_ptr<char[]> _rows;
  size_t _pending = 0;  // bytes of them
  uint64_t _rowCount = 0;
};
