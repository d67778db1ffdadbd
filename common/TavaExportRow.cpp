#include "TavaExportRow.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "TavaAmplitudeSum.h"
#include "UtilFloatText.h"

namespace {

// The stamp, the speed, the sync word and two revolution numbers.
constexpr size_t kStampBytes = 48;
constexpr size_t kLeadBytes = kStampBytes + UtilFloatText::MAX_GENERAL + 64;

// Floats from one blade's amplitude to the next.
constexpr size_t kSingleStride = sizeof(TavaData::singleblade_t) / sizeof(float);
constexpr size_t kMultiStride = sizeof(TavaData::multiblade_t) / sizeof(float);

// Blades a bps record really holds: its blade count, cut to what its size
// leaves room for.
unsigned heldBlades(const TavaData::data_t& d) {
  const bool multi = d.bps.isMulti;
  const unsigned head = multi ? TavaData::MULTI_BPS_SIZE : TavaData::SINGLE_BPS_SIZE;
  const unsigned each = multi ? sizeof(TavaData::multiblade_t) : sizeof(TavaData::singleblade_t);
  const unsigned room = d.size > head ? (d.size - head) / each : 0;
  return std::min<unsigned>(d.bps.numBlades, room);
}

// The time field of a row, terminated.
void stamp(UtilTime64 time, char out[kStampBytes]) {
  // The seconds as printf rounds them; only a value that would read 60.00
  // carries into the next minute instead.
  UtilTime64::expanded_t e(time, 0);
  // "%05.2f" as the C locale prints it (to_chars rounds the double exactly
  // as printf does), whatever the process locale says.
  char seconds[16] = "0";
  const double value = e.second + e.usecond / 1e6;
  char* digits = seconds + (value < 10 ? 1 : 0);
  *std::to_chars(digits, seconds + sizeof(seconds) - 1, value, std::chars_format::fixed, 2).ptr = '\0';
  if (std::strcmp(seconds, "60.00") == 0) {
    e = UtilTime64::expanded_t(UtilTime64(uint64_t(time) - e.second * 1000000ull - e.usecond + 60000000ull), 0);
    std::strcpy(seconds, "00.00");
  }
  std::snprintf(out, kStampBytes, "%04d-%02d-%02d %02d:%02d:%s", int(e.year), int(e.month), int(e.day), int(e.hour),
                int(e.minute), seconds);
}

char* twoDigits(char* p, unsigned v) {
  p[0] = char('0' + v / 10);
  p[1] = char('0' + v % 10);
  return p + 2;
}

// The time field as stamp() writes it, from the time's whole microseconds,
// at p; its end, or null when stamp() must write it: at a tie of the
// seconds' rounding, where their double decides, or with a field beyond
// its digits. Elsewhere the double, far less than a microsecond off the
// exact seconds, rounds to the hundredths these round to.
char* quickStamp(UtilTime64 time, char* p) {
  UtilTime64::expanded_t e(time, 0);
  const uint32_t micro = e.second * 1000000u + e.usecond;
  if (micro % 10000 == 5000 || e.usecond >= 1000000 || e.second >= 60)
    return nullptr;
  uint32_t hundredths = micro / 10000 + (micro % 10000 > 5000);
  if (hundredths == 6000) {
    e = UtilTime64::expanded_t(UtilTime64(uint64_t(time) - micro + 60000000ull), 0);
    hundredths = 0;
  }
  if (e.year > 9999 || e.month > 99 || e.day > 99 || e.hour > 99 || e.minute > 99)
    return nullptr;
  p = twoDigits(twoDigits(p, e.year / 100), e.year % 100);
  *p++ = '-';
  p = twoDigits(p, e.month);
  *p++ = '-';
  p = twoDigits(p, e.day);
  *p++ = ' ';
  p = twoDigits(p, e.hour);
  *p++ = ':';
  p = twoDigits(p, e.minute);
  *p++ = ':';
  p = twoDigits(p, hundredths / 100);
  *p++ = '.';
  return twoDigits(p, hundredths % 100);
}

}  // namespace

TavaExportRow::TavaExportRow(const int blades[TavaData::NUM_CHANNELS], bool exportAll) : _exportAll(exportAll) {
  // Every field with its comma, and the row's end.
  _maxBytes = kLeadBytes + 1;
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    _blades[c] = blades[c];
    if (blades[c] >= 0)
      _maxBytes += size_t(2 + (exportAll ? 2 : 1) * blades[c]) * (1 + UtilFloatText::MAX_GENERAL);
  }
}

char* TavaExportRow::format(const scan_t& scan, char* p) const {
  const TavaData::data_t& f = *scan.first;
  if (char* end = quickStamp(UtilTime64(f.time), p)) {
    p = end;
  } else {
    char time[kStampBytes];
    stamp(UtilTime64(f.time), time);
    p = std::copy(time, time + std::strlen(time), p);
  }
  *p++ = ',';
  p = UtilFloatText::general(p, f.bps.speed, 6);
  p = f.bps.syncInfo ? std::copy_n(",Yes,", 5, p) : std::copy_n(",No,", 4, p);
  p = std::to_chars(p, p + 20, f.bps.isMulti ? f.bps.multi.revFirst : f.bps.single.revNum).ptr;
  *p++ = ',';
  p = std::to_chars(p, p + 20, f.bps.isMulti ? f.bps.multi.revLast : f.bps.single.revNum).ptr;
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c)
    if (_blades[c] >= 0)
      p = _channel(c, scan.channels[c], p);
  *p++ = '\n';
  return p;
}

char* TavaExportRow::_channel(unsigned channel, const TavaData::data_t* record, char* p) const {
  const unsigned n = unsigned(_blades[channel]);
  // A channel that was not valid or not stable holds placeholders, no
  // measurement: written as a channel without a record.
  if (!record || !record->bps.info.measured())
    return std::fill_n(p, 2 + (_exportAll ? 2 * n : n), ',');
  const TavaData::data_t& d = *record;
  const unsigned held = heldBlades(d);
  const float* amplitudes = d.bps.isMulti ? &d.bps.multi.data[0].amplitude : &d.bps.single.data[0].amplitude;
  const float* positions = d.bps.isMulti ? &d.bps.multi.data[0].position : &d.bps.single.data[0].position;
  const size_t stride = d.bps.isMulti ? kMultiStride : kSingleStride;
  unsigned count = 0;
  const double sum = TavaAmplitudeSum::positive(amplitudes, stride, held, count);
  *p++ = ',';
  p = UtilFloatText::general(p, d.bps.rms, 8);
  *p++ = ',';
  p = UtilFloatText::general(p, count ? sum / count : 0.0, 8);
  // Blades beyond the columns are not written; missing ones leave their
  // fields empty.
  const unsigned shown = std::min(held, n);
  p = std::fill_n(UtilFloatText::generalFields(p, amplitudes, stride, shown, 8, ','), n - shown, ',');
  if (!_exportAll)
    return p;
  p = std::fill_n(UtilFloatText::generalFields(p, positions, stride, shown, 8, ','), n - shown, ',');
  return p;
}
