/*
 * Serves one client over TCP: state goes out as text lines, some followed by a counted block of
 * bytes, and commands come in as lines, some announcing a block. _onInput() carries out a line;
 * for a block, _startBlock() switches to direct reading and _onReadDirect() takes the finished
 * bytes. Data sets enter through onData(), which merges them into monitorData until _sendData() is
 * due. Reports read the application's state at the moment they are sent.
 */
#include "TavaServerClientLink.h"

#include <cstdarg>
#include <cstdio>

#include "IpcNet.h"
#include "TavaProtocol.h"
#include "TavaSimulator.h"

using clientlink_t = TavaServerApp::clientlink_t;

// The peer gets the whole state at once. The "running" line goes last because a connecting
// acquisition server takes it as the end of the greeting, so a new greeting line belongs before
// it.
clientlink_t::clientlink_t(const linkdata_t& data, TavaServerApp* app)
    : IpcLinkText(data, app, SCAN_LINE, nullptr), index(app->nextClient()) {
  app->onOpen(this);
  app->message("Client #%d connected\n", index);
  _line("simulated %d\r\n", app->simulated() ? 1 : 0);
  _line("hostname %s\r\n", IpcNet::hostName().text());
  onConfig();
  onStorage();
  onPresent();
  onReady();
  onOscillator();
  onDemodulator();
  onRelay();
  onRunning();
}

int clientlink_t::_read(void* buffer, int nbytes) { return IpcNet::recv(fd(), buffer, nbytes); }

int clientlink_t::_write(const void* buffer, int nbytes) { return IpcNet::send(fd(), buffer, nbytes); }

void clientlink_t::_line(const char* fmt, ...) {
  char line[320];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n > 0)
    write(line, n < int(sizeof line) ? n : int(sizeof line) - 1);
}

// ---------------------------------------------------------------- reports

void clientlink_t::onConfig() {
  const UtilString text = app()->system().save();
  _line("config %d\r\n", int(text.len()));
  write(text.text(), int(text.len()));
}

void clientlink_t::onStorage() { _line("storage %g %g\r\n", app()->diskSpace(0), app()->diskSpace(1)); }

// Without a rack controller the answer is 1, as in onReady(), while the oscillator, demodulator
// and relay reports send nothing at all.
void clientlink_t::onPresent(unsigned i) {
  const TavaRackControl* rack = app()->controller();
  _line("present %d %d\r\n", int(i), rack ? rack->present(i) : 1);
}

void clientlink_t::onPresent() {
  for (unsigned i = 0; i < TavaConfig::NUM_RACK_PROBES; ++i)
    onPresent(i);
}

void clientlink_t::onReady() {
  const TavaRackControl* rack = app()->controller();
  _line("ready %d\r\n", !rack || rack->ready() ? 1 : 0);
}

void clientlink_t::onRunning() { _line("running %d\r\n", app()->processor() ? 1 : 0); }

void clientlink_t::onOscillator(unsigned i) {
  const TavaRackControl* rack = app()->controller();
  if (!rack || !rack->present(i))
    return;
  // The structure's memory image follows the line, so the peer needs the same layout and byte
  // order; a change to TavaOscillator changes the protocol.
  _line("oscillator %d %d\r\n", int(i), int(sizeof(TavaOscillator)));
  write(&rack->oscillator(i), int(sizeof(TavaOscillator)));
}

void clientlink_t::onOscillator() {
  for (unsigned i = 0; i < TavaConfig::NUM_RACK_PROBES; ++i)
    onOscillator(i);
}

void clientlink_t::onDemodulator(unsigned i) {
  const TavaRackControl* rack = app()->controller();
  if (!rack || !rack->present(i))
    return;
  const TavaDemodulator& d = rack->demodulator(i);
  _line("demodulator %d %d %d %d %d %d\r\n", int(i), int(d.osc), int(d.gain), int(d.ac), int(d.filter), int(d.status));
}

void clientlink_t::onDemodulator() {
  for (unsigned i = 0; i < TavaConfig::NUM_RACK_PROBES; ++i)
    onDemodulator(i);
}

void clientlink_t::onRelay(unsigned i) {
  const TavaRackControl* rack = app()->controller();
  if (rack)
    _line("relay %d %d\r\n", int(i), rack->relay(i) ? 1 : 0);
}

void clientlink_t::onRelay() {
  for (unsigned i = 0; i < TavaConfig::NUM_RACK_RELAYS; ++i)
    onRelay(i);
}

// ---------------------------------------------------------------- commands

void clientlink_t::_onInput(const UtilToken& line) {
  UtilToken w[TavaProtocol::MAX_WORDS];
  const unsigned n = TavaProtocol::words(line, w);
  if (!n)
    return;
  TavaServerApp* a = app();
  TavaRackControl* rack = a->controller();
  int32_t v[4];
  // Reads count words, beginning at word from, into v[0] onwards. It fails when a word is missing
  // or no integer; the command then matches no branch and is ignored. Further words are not looked
  // at.
  auto ints = [&](unsigned from, unsigned count) {
    for (unsigned k = 0; k < count; ++k)
      if (from + k >= n || !TavaProtocol::integer(w[from + k], v[k]))
        return false;
    return true;
  };
  const UtilToken& key = w[0];
  if (key == UtilToken("exit")) {
    std::exit(0);
  } else if (key == UtilToken("quit")) {
    close();
  } else if (key == UtilToken("echo")) {
    // Byte for byte, however long and whatever it holds.
    write(line.str(), int(line.len()));
    write("\r\n", 2);
  } else if (key == UtilToken("storage")) {
    a->onStorage();
  } else if (key == UtilToken("rack") && n > 1 && rack) {
    for (unsigned k = 1; k < n; ++k)
      rack->passthrough(w[k]);
  } else if (key == UtilToken("config") && ints(1, 1)) {
    _startBlock(READ_CONFIG, v[0], MAX_CONFIG_BLOCK);
  } else if (key == UtilToken("simulator") && ints(1, 1)) {
    _startBlock(READ_SIMULATOR, v[0], MAX_SIMULATOR_BLOCK);
  } else if (key == UtilToken("data") && ints(1, 1)) {
    // The peer gives milliseconds: "data 500" makes 500000 us. Clearing nextUpdate makes the next
    // set with records due at once; "data 0" stops delivery and drops what was merged.
    updateInterval = int64_t(v[0]) * 1000;
    nextUpdate = latestData = 0;
    if (!v[0])
      monitorData = TavaData::set_t();
  } else if (key == UtilToken("demodulator") && ints(1, 1) && uint32_t(v[0]) < TavaConfig::NUM_RACK_PROBES) {
    // The unsigned comparison above also rejects negative numbers, since -1 becomes 4294967295.
    // Only a line with all four settings valid changes the amplifier; the report is called either
    // way, so "demodulator 2" alone is a query.
    const unsigned amp = unsigned(v[0]);
    int32_t s[4];
    bool all = n >= 6;
    for (unsigned k = 0; all && k < 4; ++k)
      all = TavaProtocol::integer(w[2 + k], s[k]);
    if (all && rack)
      rack->demodulator(amp, TavaDemodulator(s[0], s[1], s[2], s[3], true));
    onDemodulator(amp);
  } else if (key == UtilToken("invert") && ints(1, 2) && uint32_t(v[0]) < TavaData::NUM_CHANNELS) {
    a->invert(index_t(v[0]), v[1] != 0);
  } else if (key == UtilToken("relay") && ints(1, 1) && uint32_t(v[0]) < TavaConfig::NUM_RACK_RELAYS) {
    const unsigned relay = unsigned(v[0]);
    int32_t value;
    // Switching a relay also records this client as its owner; without a value or a rack
    // controller the line changes nothing.
    if (n >= 3 && TavaProtocol::integer(w[2], value) && rack) {
      rack->relay(relay, value != 0);
      a->relayOwner(relay, this);
    }
    onRelay(relay);
  } else if (key == UtilToken("record") && ints(1, 3) && a->processor()) {
    a->recordRaw(v[0] != 0);
    a->recordProcessed(v[1] != 0);
    a->recordCsv(v[2] != 0);
  }
}

// A negative count ignores the line. A block above the limit is read and
// dropped, so that its bytes are not taken for command lines.
void clientlink_t::_startBlock(int mode, int32_t count, int32_t limit) {
  if (count < 0)
    return;
  if (count > limit) {
    app()->message("Client #%d: block of %d bytes is too large, dropped\n", index, int(count));
    _skipLeft = count;
    _skipChunk();
    return;
  }
  if (_readBuffer.space() < index_t(count))
    _readBuffer.space(index_t(count));
  // The buffer gets its full size before its address goes to _readDirect(), and must not be
  // resized until _onReadDirect() runs, since growing it may move the bytes.
  _readBuffer.size(index_t(count));
  _readMode = mode;
  _readDirect(_readBuffer.data(), count);
}

void clientlink_t::_skipChunk() {
  // A dropped block of 150000 bytes is read as 65536, 65536 and 18928, so a huge announced count
  // asks for no more than 64 KiB of buffer at a time. _skipLeft counts the bytes not yet asked
  // for.
  const int32_t n = _skipLeft < int32_t(SKIP_CHUNK) ? _skipLeft : int32_t(SKIP_CHUNK);
  if (_readBuffer.space() < index_t(n))
    _readBuffer.space(index_t(n));
  _readBuffer.size(index_t(n));
  _skipLeft -= n;
  _readMode = READ_SKIP;
  _readDirect(_readBuffer.data(), n);
}

void clientlink_t::_onReadDirect() {
  const int mode = _readMode;
  // The mode is cleared before the block is handled because _skipChunk() sets it again for the
  // next chunk; clearing it afterwards would undo that.
  _readMode = READ_OFF;
  if (mode == READ_SKIP) {
    if (_skipLeft > 0)
      _skipChunk();
    return;
  }
  TavaServerApp* a = app();
  if (mode == READ_CONFIG) {
    auto config = std::make_unique<TavaConfig>();
    UtilScanner scanner(_readBuffer.data(), _readBuffer.size());
    config->load(scanner);
    a->adoptLater(std::move(config));
  } else if (mode == READ_SIMULATOR && a->processor()) {
    TavaSimulator sim(a->config());
    if (sim.fromBytes(_readBuffer.data(), _readBuffer.size()))
      a->processor()->simulator(sim.clamped(a->config()));
  }
}

// ---------------------------------------------------------------- data

void clientlink_t::onData(const TavaData::set_t& set) {
  if (!updateInterval)
    return;
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    if (set.revData[c]) {
      monitorData.revData[c] += set.revData[c];
      latestData = set.revData[c]->time;
    }
    if (set.bpsData[c]) {
      monitorData.bpsData[c] += set.bpsData[c];
      latestData = set.bpsData[c]->time;
    }
  }
  // Due times are record times. With an interval of 500000 us, an update at record time T makes
  // the next one due at T + 500000, even if _sendData() held data back. latestData returns to 0,
  // so a later set without records is not due.
  if (latestData < nextUpdate)
    return;
  _sendData();
  nextUpdate = latestData + updateInterval;
  latestData = 0;
}

// One block of every record merged since the last one, blade-pass records
// first, then the channel's revolution trace; thinned out while the peer
// reads too slowly to keep its queue within a few updates.
void clientlink_t::_sendData() {
  uint64_t revBytes = 0, bpsBytes = 0;
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    if (monitorData.revData[c])
      revBytes += monitorData.revData[c]->size;
    if (monitorData.bpsData[c])
      bpsBytes += monitorData.bpsData[c]->size;
  }
  const uint64_t total = revBytes + bpsBytes;
  if (!total)
    return;
  // The socket's own queue counts too: left out, a peer that does not read
  // is first given all the system buffers for it (megabytes) before the
  // bound holds, and a burst of such peers keeps the loop copying.
  const uint64_t queued = uint64_t(_sendBuffer.size() - _sendOffset) + uint64_t(IpcNet::sendQueue(fd()));
  // With 80000 bytes merged, more than 160000 queued leaves only the blade-pass records, and more
  // than 320000 sends nothing. What is held back stays in monitorData and joins a later block.
  if (queued > 2 * total) {
    if (queued > 4 * total)
      return;
    revBytes = 0;
    if (!bpsBytes)
      return;
  }
  if (revBytes) {
    // The total is counted anew because compression can change the record sizes, and the header
    // must announce exactly the bytes that follow.
    revBytes = 0;
    for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
      TavaData& rev = monitorData.revData[c];
      if (!rev)
        continue;
      if (!rev.isCompressedRev())
        rev = rev.compressRev();
      revBytes += rev->size;
    }
  }
  char head[32];
  const int len = std::snprintf(head, sizeof head, "data %d\n", int(revBytes + bpsBytes));
  write(head, len);
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    for (TavaData* slot : {&monitorData.bpsData[c], &monitorData.revData[c]}) {
      if (!*slot || (slot == &monitorData.bpsData[c] ? !bpsBytes : !revBytes))
        continue;
      write(&**slot, int((*slot)->size));
      *slot = TavaData();
    }
  }
}

void clientlink_t::_onClose() {
  app()->message("Client #%d (update=%.2f) disconnected\n", index, double(updateInterval) / 1e6);
  app()->onClose(this);
}
