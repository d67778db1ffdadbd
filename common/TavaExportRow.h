// The text of one TavaExport row: the time, speed, sync state and
// revolution numbers of a scan's first record, then the fields of every
// channel with a probe.
#pragma once

#include <cstddef>

#include "TavaData.h"

class TavaExportRow {
 public:
  // The records of one scan, not owned: its first record and each
  // channel's record (null when the channel had none).
  struct scan_t {
    const TavaData::data_t* first = nullptr;
    const TavaData::data_t* channels[TavaData::NUM_CHANNELS] = {};
  };

  // blades[c]: the blade columns of channel c, -1 for a channel without a
  // probe (no columns at all).
  TavaExportRow(const int blades[TavaData::NUM_CHANNELS], bool exportAll);

  // The most bytes format() writes.
  size_t maxBytes() const { return _maxBytes; }
  // Writes the row and its line end at out and returns the end of it.
  char* format(const scan_t& scan, char* out) const;

 private:
  char* _channel(unsigned channel, const TavaData::data_t* record, char* p) const;

  int _blades[TavaData::NUM_CHANNELS];
  bool _exportAll;
  size_t _maxBytes;
};
