/*
 * Searches a block at two speeds: chunks of scans without a trigger bit are passed over whole, the
 * others go scan by scan through _tagScan. _numOff and _trigger carry over between chunks and
 * blocks, so a pulse or gap that crosses a boundary is judged as one; blocks must therefore come
 * in order.
 */
#include "TavaPci17x4Tags.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "pci17x4api.h"

namespace {

constexpr unsigned kChunkScans = 32;  // scans tested at once for any trigger bit
constexpr uint64_t kTriggerBits = PCI17X4_DATA_TRIGMASK * 0x0001000100010001ull;  // in all four channels

uint64_t scanWord(const TavaData::scan_t& scan) {
  uint64_t w;
  std::memcpy(&w, scan, sizeof w);
  return w;
}

// Bit c set where channel c's trigger bit is.
unsigned tagBits(uint64_t w) { return unsigned((w >> 15 & 1) | (w >> 30 & 2) | (w >> 45 & 4) | (w >> 60 & 8)); }

}  // namespace

TavaPci17x4Tags::TavaPci17x4Tags(unsigned needsOff, TavaTriggerLog& log) : _log(log), _needsOff(needsOff) {}

void TavaPci17x4Tags::detect(TavaData::data_t& raw) {
  _log.begin();
  const TavaData::scan_t* scans = raw.raw.data;
  for (unsigned chunk = 0; chunk < TavaData::RAW_BLOCKSIZE; chunk += kChunkScans) {
    uint64_t any = 0;
    for (unsigned s = chunk; s < chunk + kChunkScans; ++s)
      any |= scanWord(scans[s]);
    if (!(any & kTriggerBits)) {
      // Same result as 32 _tagScan calls without bits. The count stops at _needsOff, so a long gap
      // cannot overflow it.
      _numOff = _numOff + kChunkScans < _needsOff ? _numOff + kChunkScans : _needsOff;
      _trigger = 0;
      continue;
    }
    for (unsigned s = chunk; s < chunk + kChunkScans; ++s)
      _tagScan(raw, s, tagBits(scanWord(scans[s])));
  }
  if (_log.file() && raw.raw.startSample > LOG_SAMPLES)
    _log.finish();
}

void TavaPci17x4Tags::_tagScan(TavaData::data_t& raw, unsigned s, unsigned bits) {
  uint64_t sample = raw.raw.startSample + s;
  char text[40];
  if (!bits) {
    if (_numOff < _needsOff)
      ++_numOff;
    _trigger = 0;
    return;
  }
  if (_numOff >= _needsOff && _trigger == 0) {
    if (std::FILE* log = _log.file()) {
      _text(text, sample, bits);
      std::fprintf(log, "\n%lld %s", (long long)(sample - _lastTrigger), text);
      std::fflush(log);
    }
    if (raw.raw.startSample != 0 && raw.raw.numTriggers < TavaData::MAX_BLOCK_TRIGGERS) {
      // Only recorded tags move _lastTrigger, so the distance logged for a tag counts from the
      // last recorded one.
      _lastTrigger = sample;
      raw.raw.triggerSamples[raw.raw.numTriggers++] = s;
      if (_log.mayPrintTag()) {
        std::printf("Rpm tag detected in A/D data at sample %" PRIu64 "\n", sample);
        std::fflush(stdout);
      }
    }
  } else if (std::FILE* log = _log.file(); log && bits > _trigger) {
    // Within a pulse, or in one that came too early, a scan is logged only when its bits exceed
    // the previous scan's, as 3 after 1.
    _text(text, sample, bits);
    std::fprintf(log, " (%s)", text);
  }
  // An early pulse restarts the gap count too: with _needsOff 1024, pulses 500 scans apart give no
  // further tag.
  _numOff = 0;
  _trigger = bits;
}

void TavaPci17x4Tags::_text(char* out, uint64_t sample, unsigned bits) {
  int n = std::sprintf(out, "%lld:", (long long)sample);
  for (unsigned c = 0; c < 4; ++c)
    out[n + c] = bits >> c & 1 ? char('0' + c) : '_';
  out[n + 4] = '\0';
}
