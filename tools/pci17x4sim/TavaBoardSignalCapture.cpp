/*
 * Maps an endless scan number onto a file of fixed-size records. For each scan, sample() has
 * _load() bring in the record it falls in, then scales the counts and looks up the tag mark. The
 * record last read stays in memory, so the file is touched only when a scan falls in another one.
 */
#include "TavaBoardSignalCapture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "TavaData.h"
#include "TavaRawCapture.h"

std::unique_ptr<TavaBoardSignalCapture> TavaBoardSignalCapture::open(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file)
    return nullptr;
  struct stat st;
  unsigned records = ::fstat(fileno(file), &st) == 0 ? unsigned(st.st_size / RECORD_BYTES) : 0;
  // From here the object owns the file, so the failing return below closes it too.
  std::unique_ptr<TavaBoardSignalCapture> signal(new TavaBoardSignalCapture(file, records));
  if (records == 0 || !signal->_load(0))
    return nullptr;
  return signal;
}

// _loaded starts at records, which is no valid index, so the first _load() reads.
TavaBoardSignalCapture::TavaBoardSignalCapture(std::FILE* file, unsigned records)
    : _file(file), _records(records), _loaded(records), _scale{}, _tagged(BLOCK_SCANS), _samples(BLOCK_SCANS * 4) {}

TavaBoardSignalCapture::~TavaBoardSignalCapture() { std::fclose(_file); }

bool TavaBoardSignalCapture::_load(unsigned r) {
  if (r == _loaded)
    return true;
  unsigned char header[HEADER_BYTES];
  if (std::fseek(_file, long(r) * RECORD_BYTES, SEEK_SET) != 0 || std::fread(header, HEADER_BYTES, 1, _file) != 1 ||
      std::fread(_samples.data(), BLOCK_SCANS * 8, 1, _file) != 1)
    return false;
  std::memcpy(_scale, header + TavaRawCapture::OFFSET_CHANNEL_SCALE, sizeof _scale);
  uint32_t tags;
  std::memcpy(&tags, header + TavaRawCapture::OFFSET_NUM_TRIGGERS, 4);
  tags = std::min<uint32_t>(tags, TavaData::MAX_BLOCK_TRIGGERS);
  std::fill(_tagged.begin(), _tagged.end(), false);
  for (uint32_t t = 0; t < tags; ++t) {
    uint32_t scan;
    std::memcpy(&scan, header + TavaRawCapture::OFFSET_TRIGGER_SAMPLES + 4 * t, 4);
    // A pulse does not run on into the next record: a tag at scan 262140 marks only 4 scans.
    for (uint32_t s = scan; s < scan + TAG_SCANS && s < BLOCK_SCANS; ++s)
      _tagged[s] = true;
  }
  _loaded = r;
  return true;
}

void TavaBoardSignalCapture::sample(uint64_t first, unsigned count, double, analog_t* out) {
  for (unsigned i = 0; i < count; ++i) {
    uint64_t scan = first + i;
    analog_t& a = out[i];
    // With 3 records, block 3 plays record 0 again. A read error gives 0 V and no trigger.
    if (!_load(unsigned(scan / BLOCK_SCANS % _records))) {
      a = analog_t{};
      continue;
    }
    unsigned s = unsigned(scan % BLOCK_SCANS);
    for (unsigned c = 0; c < 4; ++c) {
      float v = _samples[4 * s + c] * _scale[c];
      // The scales come straight from the file, so a product can be infinite or NaN.
      a.volts[c] = std::isfinite(v) ? v : 0.0f;
    }
    a.trigger = _tagged[s] ? 0xF : 0;
  }
}
