/*
 * Gathers records into one pending set per host and hands a set out when a later record of that
 * host ends it. Once reading stops, each further call of readset() flushes one unfinished set,
 * until none is left.
 */
#include "TavaExportSetReader.h"

#include <utility>

TavaExportSetReader::TavaExportSetReader(TavaFile* input, bool scope)
    : _input(input), _scope(scope), _openNote(input->error()) {}

UtilString TavaExportSetReader::damage() const {
  // A file recovered at opening (its writer died) is cut at its last sound
  // record, so reading it ends cleanly and its note stays.
  return _input->error() == _openNote ? UtilString() : _input->error();
}

bool TavaExportSetReader::readset(TavaData::set_t& set) {
  TavaFile::head_t head;
  while (!_ended) {
    TavaData record;
    if (!_input->read(record, head, _scope)) {
      _ended = true;
      break;
    }
    const bool rev = head.type == TavaData::TYPE_REV;
    if (!rev && head.type != TavaData::TYPE_BPS)
      continue;
    const unsigned channel = head.channel;
    if (channel >= TavaData::NUM_CHANNELS)
      continue;  // the reader refuses these already
    if (_hosts.size() <= head.host)
      _hosts.resize(head.host + 1);
    // Taken after the resize, which may move the elements.
    pending_t& p = _hosts[head.host];
    // With 4 channels, bps of channel 2 is bit 2 and rev of channel 2 is bit 6.
    const unsigned slot = 1u << (channel + (rev ? TavaData::NUM_CHANNELS : 0));
    const bool ends = p.filled && (head.syncInfo != p.sync || (p.slots & slot));
    if (ends) {
      // The finished set moves out first, but the return waits until the current record is stored
      // in the new one; otherwise that record would be lost.
      set = std::move(p.set);
      p = pending_t();
    }
    if (!p.filled) {
      p.filled = true;
      p.sync = head.syncInfo;
      p.begun = _records++;
      p.set.hostIndex = head.host;
    }
    p.slots |= slot;
    if (record)
      (rev ? p.set.revData[channel] : p.set.bpsData[channel]) = rev ? record.uncompressRev() : std::move(record);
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
  set = std::move(first->set);
  *first = pending_t();
  return true;
}
