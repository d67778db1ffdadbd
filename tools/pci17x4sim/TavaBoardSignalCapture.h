// TavaBoardSignalCapture: plays a raw capture file (the server's own record
// of its raw blocks) back as an analog signal, over and over: each sample
// count times its channel's scale gives volts, and each recorded tag
// becomes a pulse on every channel's trigger input. A partial record at the
// end of the file is left out.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "TavaBoardSignal.h"
#include "TavaRawCapture.h"

class TavaBoardSignalCapture : public TavaBoardSignal {
 public:
  enum : unsigned {
    HEADER_BYTES = TavaRawCapture::HEADER_SIZE,
    BLOCK_SCANS = TavaData::RAW_BLOCKSIZE,
    RECORD_BYTES = TavaRawCapture::BLOCK_SIZE,
    TAG_SCANS = 16,  // length of the trigger pulse made of a recorded tag
  };

  // Null when the file cannot be read or holds no whole record.
  static std::unique_ptr<TavaBoardSignalCapture> open(const char* path);
  ~TavaBoardSignalCapture() override;
  void sample(uint64_t first, unsigned count, double rate, analog_t* out) override;
  unsigned records() const { return _records; }

 private:
  TavaBoardSignalCapture(std::FILE* file, unsigned records);
  // Loads record r unless it is the one held; false on a read error.
  bool _load(unsigned r);

  std::FILE* _file;
  unsigned _records;
  unsigned _loaded;  // record held in _samples; _records when none
  float _scale[4];
  std::vector<bool> _tagged;  // per scan of the held record
  std::vector<int16_t> _samples;
};
