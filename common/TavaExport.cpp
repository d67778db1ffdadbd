#include "TavaExport.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "UtilFloatText.h"

namespace {

constexpr size_t kStreamBuffer = 256 * 1024;

void appendU(std::string& s, unsigned long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof(buf), v);
  s.append(buf, r.ptr);
}

// Blades a bps record really holds: its blade count, cut to what its size
// leaves room for.
unsigned heldBlades(const TavaData::data_t& d) {
  const bool multi = d.bps.isMulti;
  const unsigned head = multi ? TavaData::MULTI_BPS_SIZE : TavaData::SINGLE_BPS_SIZE;
  const unsigned each = multi ? sizeof(TavaData::multiblade_t) : sizeof(TavaData::singleblade_t);
  const unsigned room = d.size > head ? (d.size - head) / each : 0;
  return std::min<unsigned>(d.bps.numBlades, room);
}

float amplitude(const TavaData::data_t& d, unsigned i) {
  return d.bps.isMulti ? d.bps.multi.data[i].amplitude : d.bps.single.data[i].amplitude;
}

float position(const TavaData::data_t& d, unsigned i) {
  return d.bps.isMulti ? d.bps.multi.data[i].position : d.bps.single.data[i].position;
}

}  // namespace

TavaExport* TavaExport::create(const TavaConfig& config, const char* path, bool exportAll) {
  std::FILE* fp = path && *path ? std::fopen(path, "w") : nullptr;
  return fp ? new TavaExport(fp, config, exportAll) : nullptr;
}

TavaExport::TavaExport(std::FILE* fp, const TavaConfig& config, bool exportAll)
    : _fp(fp), _streamBuffer(new char[kStreamBuffer]), _config(&config), _exportAll(exportAll) {
  std::setvbuf(_fp, _streamBuffer.get(), _IOFBF, kStreamBuffer);
}

TavaExport::~TavaExport() { close(); }

bool TavaExport::close() {
  if (!_fp)
    return false;
  // A recording of one scan still gets its header and row.
  if (_first && !_header)
    _writeHeader();
  if (_first)
    _writeRow();
  const bool written = !std::ferror(_fp);
  const bool closed = std::fclose(_fp) == 0;
  _fp = nullptr;
  return written && closed;
}

bool TavaExport::write(const TavaData& data) {
  if (!data.isBps() || data->bps.channel >= TavaData::NUM_CHANNELS)
    return true;
  const unsigned channel = data->bps.channel;
  if (!_first) {
    _host = data->host;
    _first = data;
  } else if (_scan[channel]) {
    if (!_header) {
      _writeHeader();
      _header = true;
    }
    _writeRow();
    _first = data;
    for (TavaData& slot : _scan)
      slot = TavaData();
  }
  _scan[channel] = data;
  return !std::ferror(_fp);
}

unsigned TavaExport::_blades(unsigned channel) const {
  const TavaConfig::probe_t* p = _probes[channel];
  if (!p || !p->stage)
    return 0;
  // A record cannot carry more than 65535 blades: more columns would
  // stay empty forever.
  return unsigned(std::clamp<int32_t>(p->stage->blades, 0, 65535));
}

void TavaExport::_writeHeader() {
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c)
    _probes[c] = _host < _config->numDaqs() ? _config->daq(_host).channels[c].probe : nullptr;
  std::string line = "Time,Speed,Sync,Start Rev,End Rev";
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    if (!_probes[c])
      continue;
    const char* name = _probes[c]->name.text();
    const unsigned n = _blades(c);
    line.append(",").append(name).append(" RMS,").append(name).append(" DNS");
    for (const char* kind : {" DNS", " TOA"}) {
      if (kind[1] == 'T' && !_exportAll)
        break;
      for (unsigned b = 1; b <= n; ++b) {
        line.append(",").append(name).append(" Blade");
        appendU(line, b);
        line.append(kind);
      }
    }
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), _fp);
}

char* TavaExport::_room(char* at, size_t bytes) {
  const size_t used = size_t(at - _row.data());
  if (_row.size() < used + bytes)
    _row.resize(std::max(2 * _row.size(), used + bytes));
  return _row.data() + used;
}

void TavaExport::_writeRow() {
  const TavaData::data_t& f = *_first;
  // The seconds as printf rounds them; only a value that would read 60.00
  // carries into the next minute instead.
  UtilTime64::expanded_t e(UtilTime64(f.time), 0);
  // "%05.2f" as the C locale prints it (to_chars rounds the double exactly
  // as printf does), whatever the process locale says.
  char seconds[16] = "0";
  const double value = e.second + e.usecond / 1e6;
  char* digits = seconds + (value < 10 ? 1 : 0);
  *std::to_chars(digits, seconds + sizeof(seconds) - 1, value, std::chars_format::fixed, 2).ptr = '\0';
  if (std::strcmp(seconds, "60.00") == 0) {
    e = UtilTime64::expanded_t(UtilTime64(uint64_t(f.time) - e.second * 1000000ull - e.usecond + 60000000ull), 0);
    std::strcpy(seconds, "00.00");
  }
  char stamp[48];
  std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%s", int(e.year), int(e.month), int(e.day), int(e.hour),
                int(e.minute), seconds);
  // Room for the stamp, the speed, the sync word and two revolution numbers.
  char* p = _room(_row.data(), sizeof(stamp) + UtilFloatText::MAX_GENERAL + 64);
  p = std::copy(stamp, stamp + std::strlen(stamp), p);
  *p++ = ',';
  p = UtilFloatText::general(p, f.bps.speed, 6);
  p = f.bps.syncInfo ? std::copy_n(",Yes,", 5, p) : std::copy_n(",No,", 4, p);
  p = std::to_chars(p, p + 20, f.bps.isMulti ? f.bps.multi.revFirst : f.bps.single.revNum).ptr;
  *p++ = ',';
  p = std::to_chars(p, p + 20, f.bps.isMulti ? f.bps.multi.revLast : f.bps.single.revNum).ptr;
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c)
    if (_probes[c])
      p = _writeChannel(c, p);
  *p++ = '\n';
  std::fwrite(_row.data(), 1, size_t(p - _row.data()), _fp);
}

char* TavaExport::_writeChannel(unsigned channel, char* p) {
  const unsigned n = _blades(channel);
  const unsigned columns = _exportAll ? 2 * n : n;
  // Every field with its comma, and the row's end.
  p = _room(p, size_t(2 + columns) * (1 + UtilFloatText::MAX_GENERAL) + 1);
  if (!_scan[channel])
    return std::fill_n(p, 2 + columns, ',');
  const TavaData::data_t& d = *_scan[channel];
  const unsigned held = heldBlades(d);
  double sum = 0;
  unsigned count = 0;
  for (unsigned i = 0; i < held; ++i) {
    const float a = amplitude(d, i);
    if (a > 0) {
      sum += a;
      ++count;
    }
  }
  *p++ = ',';
  p = UtilFloatText::general(p, d.bps.rms, 8);
  *p++ = ',';
  p = UtilFloatText::general(p, count ? sum / count : 0.0, 8);
  for (unsigned i = 0; i < n; ++i) {
    *p++ = ',';
    if (i < held)
      p = UtilFloatText::general(p, amplitude(d, i), 8);
  }
  if (!_exportAll)
    return p;
  for (unsigned i = 0; i < n; ++i) {
    *p++ = ',';
    if (i < held)
      p = UtilFloatText::general(p, position(d, i), 8);
  }
  return p;
}
