/*
 * Gathers records by channel in _scan until a channel repeats, which completes the scan: its row
 * is formatted and the repeating record starts the next one. The header must come before the first
 * row, because writing it also looks up the probes and creates the formatter and the buffer.
 * Header and rows collect in _rows until flush() passes them to the file.
 */
#include "TavaExport.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace {

// Rows go to the file in pieces of this many bytes (or a row more): a
// system call per row of a few kilobytes would cost more than the row.
constexpr size_t kPiece = 256 * 1024;

void appendU(std::string& s, unsigned long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof(buf), v);
  s.append(buf, r.ptr);
}

}  // namespace

TavaExport* TavaExport::create(const TavaConfig& config, const char* path, bool exportAll) {
  std::FILE* fp = path && *path ? std::fopen(path, "w") : nullptr;
  return fp ? new TavaExport(fp, path, config, exportAll) : nullptr;
}

TavaExport::TavaExport(std::FILE* fp, const char* name, const TavaConfig& config, bool exportAll)
    : _fp(fp), _name(name), _config(&config), _exportAll(exportAll) {
  std::setvbuf(_fp, nullptr, _IONBF, 0);
}

TavaExport::~TavaExport() { close(); }

bool TavaExport::close() {
  if (!_fp)
    return false;
  // A recording of one scan still gets its header and row.
  if (_first && !_header)
    _writeHeader();
  // Without any accepted record _first is empty, and the file is left with neither header nor row.
  if (_first)
    _writeRow();
  flush();
  // The error indicator is sticky, so this also reports pieces lost earlier; it must be read
  // before fclose ends the stream.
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
    // With channels 0, 1, 0 the third record finds its slot taken: the row holds the first two,
    // and the third becomes _first.
    if (!_header)
      _writeHeader();
    _writeRow();
    _first = data;
    for (TavaData& slot : _scan)
      slot = TavaData();
  }
  _scan[channel] = data;
  return !std::ferror(_fp);
}

int TavaExport::_blades(unsigned channel) const {
  const TavaConfig::probe_t* p = _probes[channel];
  // -1 gives the channel no columns at all, 0 only its RMS and mean DNS columns.
  if (!p)
    return -1;
  if (!p->stage)
    return 0;
  // A record cannot carry more than 65535 blades: more columns would
  // stay empty forever.
  return std::clamp<int32_t>(p->stage->blades, 0, 65535);
}

void TavaExport::_writeHeader() {
  _header = true;
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c)
    _probes[c] = _host < _config->numDaqs() ? _config->daq(_host).channels[c].probe : nullptr;
  std::string line = "Time,Speed,Sync,Start Rev,End Rev";
  int blades[TavaData::NUM_CHANNELS];
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    blades[c] = _blades(c);
    if (!_probes[c])
      continue;
    const char* name = _probes[c]->name.text();
    line.append(",").append(name).append(" RMS,").append(name).append(" DNS");
    for (const char* kind : {" DNS", " TOA"}) {
      if (kind[1] == 'T' && !_exportAll)
        break;
      for (int b = 1; b <= blades[c]; ++b) {
        line.append(",").append(name).append(" Blade");
        appendU(line, unsigned(b));
        line.append(kind);
      }
    }
  }
  line += '\n';
  _row = std::make_unique<TavaExportRow>(blades, _exportAll);
  // A row starts with less than kPiece bytes pending, or with just the header, since _writeRow
  // flushes from kPiece on; one more row of maxBytes() therefore fits.
  _rows.reset(new char[line.size() + kPiece + _row->maxBytes()]);
  _pending = size_t(std::copy(line.begin(), line.end(), _rows.get()) - _rows.get());
}

void TavaExport::_writeRow() {
  TavaExportRow::scan_t scan;
  scan.first = &*_first;
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c)
    scan.channels[c] = _scan[c] ? &*_scan[c] : nullptr;
  _pending = size_t(_row->format(scan, _rows.get() + _pending) - _rows.get());
  ++_rowCount;
  if (_pending >= kPiece)
    flush();
}

bool TavaExport::flush() {
  if (_pending)
    std::fwrite(_rows.get(), 1, _pending, _fp);
  // Reset even after a short write: the lost bytes are not tried again, and the stream's error
  // indicator tells of them.
  _pending = 0;
  return !std::ferror(_fp);
}
