// Reads a data file as a sequence of sets: per acquisition host, the rev
// and bps records of one sync period, at most one of each kind per channel.
//
// A host's set ends at the first record of that host whose sync word
// differs from the set's or whose slot (kind and channel) is filled
// already; that record begins the host's next set. The records of several
// hosts (a merged file) are gathered apart, so each set holds one host's
// records and carries its index in hostIndex. Sets come out in the order
// in which they end; at the end of the file the unfinished sets follow in
// the order they began.
#pragma once

#include <cstdint>
#include <vector>

#include "TavaData.h"
#include "TavaFile.h"
#include "UtilString.h"

class TavaExportSetReader {
 public:
  // Reads from input (not owned, used until the reader goes). With scope,
  // rev records are stored uncompressed; without, their samples are passed
  // over unread and the sets hold none (they still end sets as above).
  TavaExportSetReader(TavaFile* input, bool scope);

  // The next set; false when none is left.
  bool readset(TavaData::set_t& set);
  // The reader's reason when the file's records ended at a record it
  // refused (a damaged file); empty when they ended normally.
  UtilString damage() const;

 private:
  struct pending_t {
    TavaData::set_t set;
    uint32_t sync = 0;
    bool filled = false;
    unsigned slots = 0;  // a bit per kind and channel met, rev records passed over too
    uint64_t begun = 0;  // order of the set's first record
  };
  bool _flush(TavaData::set_t& set);

  TavaFile* _input;
  bool _scope;
  UtilString _openNote;  // what the file object said when it opened
  std::vector<pending_t> _hosts;
  uint64_t _records = 0;
  bool _ended = false;
};
