// TavaProcessorAcqThreadRawFile: the acquisition thread "raw reader" of the
// server's file mode. Replays a raw capture (TavaRawCapture) or a
// comma-separated text file of volts through the pipeline at the pace it
// was recorded, once (then it ends with the message ".") or, with the
// host's _rewindFile, in a loop.
//
// A capture is outside input: a record that breaks the format ends the
// replay with a message naming the record; a cut last record is dropped.
// The reader never overwrites a block the pipeline still holds: with every
// buffer out it waits for one to come back.
//
// A read error, a record that breaks the format or, in a loop, a file
// without one whole block ends the thread with its message; in a loop it
// also goes through TavaProcessor::error(thread), since then the server's
// event loop runs and rebuilds the pipeline. A single pass ends with "."
// at the file's end, and its caller polls error() for either.
#pragma once

#include "File64.h"
#include "TavaProcessor.h"
#include "TavaProcessorScanPool.h"

class TavaProcessorAcqThreadRawFile : public TavaProcessor::acqthread_t {
 public:
  enum : unsigned {
    END_WAIT_STEP_US = 10000,  // end of file: steps of waiting for the blocks out
    END_WAIT_STEPS = 6000,
    FREE_WAIT_US = 1000  // all buffers out: poll for one coming back
  };
  enum : int64_t { EARLY_US = 10000 };  // a block may leave this much before its time

  // Opens the file; opened() tells whether that worked.
  TavaProcessorAcqThreadRawFile(TavaProcessor& proc, const char* path, index_t nblk);
  ~TavaProcessorAcqThreadRawFile() override;
  bool opened() const { return _file.opened(); }
  const TavaProcessorScanPool& pool() const { return _pool; }

 protected:
  void _run() override;

 private:
  bool _isText();
  // Fills the block from the file; false when the file ended first.
  bool _readText(TavaData::data_t& raw, TavaData::scan_t* scans);
  bool _readCapture(TavaData::data_t& raw, TavaData::scan_t* scans);
  TavaData::scan_t* _waitForBuffer();
  void _waitForBlocks();
  // Ends the thread with message, through the pipeline's error path when
  // the file is replayed in a loop.
  [[noreturn]] void _fail(const UtilString& message);

  File64 _file;
  TavaProcessorScanPool _pool;
  uint64_t _produced = 0;  // blocks dispatched, across rewinds
  uint64_t _records = 0;   // capture records read in this pass, for messages
};
