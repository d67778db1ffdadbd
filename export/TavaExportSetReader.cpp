#include "TavaExportSetReader.h"

TavaExportSetReader::TavaExportSetReader(TavaFile* input, bool uncompress)
    : _input(input), _uncompress(uncompress), _openNote(input->error()) {}

UtilString TavaExportSetReader::damage() const {
  // A file recovered at opening (its writer died) is cut at its last sound
  // record, so reading it ends cleanly and its note stays.
  return _input->error() == _openNote ? UtilString() : _input->error();
}

bool TavaExportSetReader::readset(TavaData::set_t& set) {
  while (!_ended) {
    TavaData record = _input->read();
    if (!record) {
      _ended = true;
      break;
    }
    if (!record.isRev() && !record.isBps())
      continue;
    const unsigned channel = record.channel();
    if (channel >= TavaData::NUM_CHANNELS)
      continue;  // the reader refuses these already
    const unsigned host = record->host;
    if (_hosts.size() <= host)
      _hosts.resize(host + 1);
    pending_t& p = _hosts[host];
    TavaData& slot = record.isRev() ? p.set.revData[channel] : p.set.bpsData[channel];
    const bool ends = p.filled && (record.syncInfo() != p.sync || slot);
    if (ends) {
      set = p.set;
      p = pending_t();
    }
    if (!p.filled) {
      p.filled = true;
      p.sync = record.syncInfo();
      p.begun = _records++;
      p.set.hostIndex = host;
    }
    (record.isRev() ? p.set.revData[channel] : p.set.bpsData[channel]) = _uncompress ? record.uncompressRev() : record;
    if (ends)
      return true;
  }
  return _flush(set);
}

bool TavaExportSetReader::_flush(TavaData::set_t& set) {
  pending_t* first = nullptr;
  for (pending_t& p : _hosts)
    if (p.filled && (!first || p.begun < first->begun))
      first = &p;
  if (!first)
    return false;
  set = first->set;
  *first = pending_t();
  return true;
}
