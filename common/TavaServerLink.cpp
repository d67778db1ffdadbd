/*
 * Translates between the lines of the server protocol and the stored state of one server.
 * _onInput() takes each line: short reports update the state directly, while a line that announces
 * a block sets _readMode and directs the coming bytes into _readBuffer. When the block is in,
 * _onReadDirect() picks the finishing step from that mode. Configurations and data records are
 * built in local objects before the link's state is touched. Commands go the other way, as one
 * formatted line that raw bytes may follow.
 */
#include "TavaServerLink.h"

#include "IpcManager.h"
#include "TavaProtocol.h"
#include "TavaSimulator.h"
#include "UtilScanner.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

// simulator() sends the object's own memory, so its size must equal the count it announces.
static_assert(sizeof(TavaSimulator) == TavaProtocol::SIMULATOR_BYTES, "the simulator record travels whole");
// LISTEN_PORT is a second copy of the port number; changing one alone stops the build here.
static_assert(int(TavaServerLink::LISTEN_PORT) == int(TavaProtocol::PORT));

namespace {

// A block count: any base-10 integer (range checked by the caller).
bool count(const UtilToken& word, int64_t& value) {
  if (!word.isInteger(10))
    return false;
  // Kept in 64 bits so that a count such as 3000000000 still reaches the range test of
  // _startBlock() and closes the link. With integer() the line would be ignored and its block
  // scanned as lines.
  value = word.integerValue64(0, 10);
  return true;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

TavaServerLink::TavaServerLink(IpcNet::linkdata_t ldata, IpcManager* app)
    : IpcLinkText(ldata, app, SCAN_LINE, nullptr) {
  _initialize();
}

TavaServerLink::TavaServerLink(int fd, IpcManager* app) : IpcLinkText(fd, app, SCAN_LINE, nullptr) { _initialize(); }

TavaServerLink::~TavaServerLink() = default;

void TavaServerLink::_initialize() {
  for (int32_t& r : _relays)
    r = 0;
  for (channel_t& c : _channels) {
    c.present = 0;
    c.oscillator = TavaOscillator();
    c.demodulator.osc = TavaDemodulator::OSC_OFF;
    c.demodulator.gain = TavaDemodulator::GAIN_HIGH;
    c.demodulator.ac = TavaDemodulator::AC_SLOW;
    c.demodulator.filter = TavaDemodulator::FILTER_90K;
    c.demodulator.status = TavaDemodulator::STATUS_NOT_LOCKED;
  }
  _readMode = READ_OFF;
  _running = _ready = _simulated = 0;
  _storage[0] = _storage[1] = 0;
  // Starting from 0, the first data block whose last record is later than 2000000 microseconds
  // triggers a delay measurement.
  _lastCheck = 0;
  _delay = 0;
}

UtilTime64 TavaServerLink::_now() const { return UtilTime64::systemTime(); }

int TavaServerLink::_read(void* buffer, int nbytes) { return IpcNet::recv(fd(), buffer, nbytes); }

int TavaServerLink::_write(const void* buffer, int nbytes) { return IpcNet::send(fd(), buffer, nbytes); }

unsigned TavaServerLink::present() const {
  unsigned n = 0;
  for (const channel_t& c : _channels)
    n += c.present ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------- commands

void TavaServerLink::_writeLine(const char* fmt, ...) {
  char line[160];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  // vsnprintf() returns the length the whole text would have had: a 200-character line is cut to
  // the 159 that fit before the terminator. A negative result, a formatting error, sends nothing.
  if (n > 0)
    write(line, n < int(sizeof line) ? n : int(sizeof line) - 1);
}

void TavaServerLink::storage() { _writeLine("storage\n"); }

void TavaServerLink::config(const TavaConfig& cfg) {
  UtilString text;
  cfg.save(text, 0);
  // The block has no end mark, so the receiver depends on this count. Nothing may be written
  // between the line and the text, because the block starts right after the line feed.
  _writeLine("config %d\r\n", int(text.len()));
  write(text.str(), int(text.len()));
}

void TavaServerLink::simulator(const TavaSimulator& sim) {
  _writeLine("simulator %d\r\n", int(TavaProtocol::SIMULATOR_BYTES));
  write(&sim, TavaProtocol::SIMULATOR_BYTES);
}

void TavaServerLink::data(double interval) {
  // Truncation toward zero, kept inside int so that no value is undefined.
  double ms = interval * 1000.0;
  int value = 0;
  // An interval of 0.0015 s gives 1.5 and is sent as 1. Infinities go to the nearest limit of int,
  // and not-a-number fails both comparisons and leaves value at 0.
  if (ms >= std::numeric_limits<int>::max())
    value = std::numeric_limits<int>::max();
  else if (ms <= std::numeric_limits<int>::min())
    value = std::numeric_limits<int>::min();
  else if (!std::isnan(ms))
    value = int(ms);
  _writeLine("data %d\n", value);
}

void TavaServerLink::record(bool raw, bool processed, bool csv) {
  _writeLine("record %d %d %d\n", raw ? 1 : 0, processed ? 1 : 0, csv ? 1 : 0);
}

void TavaServerLink::demodulator(unsigned idx, const TavaDemodulator& d) {
  TavaDemodulator dl(d, true);
  _writeLine("demodulator %d %d %d %d %d\n", int(idx), int(dl.osc), int(dl.gain), int(dl.ac), int(dl.filter));
}

void TavaServerLink::relay(unsigned idx, int value) { _writeLine("relay %d %d\n", int(idx), value); }

// ---------------------------------------------------------------- input

void TavaServerLink::_onInput(const UtilToken& line) {
  UtilToken w[TavaProtocol::MAX_WORDS];
  unsigned n = TavaProtocol::words(line, w);
  if (n == 0)
    return;
  const UtilToken& key = w[0];
  int32_t a = 0, b = 0;
  int64_t size = 0;
  if (key == "hostname") {
    if (n >= 2) {
      _hostName = w[1];
      _onHostName();
    }
  } else if (key == "simulated") {
    if (n >= 2 && TavaProtocol::integer(w[1], a))
      _simulated = a;
  } else if (key == "storage") {
    if (n >= 3 && w[1].isNumeric() && w[2].isNumeric()) {
      // The offset is part of the stored value: a reported 0 is read back from storage() as 0.001.
      _storage[0] = w[1].numericValue(0) + 0.001;
      _storage[1] = w[2].numericValue(0) + 0.001;
      _onStorage();
    }
  } else if (key == "config") {
    if (n >= 2 && count(w[1], size))
      _startBlock(READ_CONFIG, size, TavaProtocol::MAX_CONFIG_BLOCK, "config");
  } else if (key == "data") {
    if (n >= 2 && count(w[1], size))
      _startBlock(READ_DATA, size, TavaProtocol::MAX_DATA_BLOCK, "data");
  } else if (key == "relay") {
    // The conversion to unsigned lets one comparison cover both ends: -1 becomes 4294967295 and is
    // refused just like 12.
    if (n >= 3 && TavaProtocol::integer(w[1], a) && TavaProtocol::integer(w[2], b) && unsigned(a) < RACK_RELAYS) {
      _relays[a] = b ? 1 : 0;
      _onRelay(unsigned(a));
    }
  } else if (key == "present") {
    if (n >= 3 && TavaProtocol::integer(w[1], a) && TavaProtocol::integer(w[2], b) && unsigned(a) < RACK_AMPS) {
      _channels[a].present = b ? 1 : 0;
      _onPresent(unsigned(a));
    }
  } else if (key == "oscillator") {
    if (n >= 3 && TavaProtocol::integer(w[1], a) && TavaProtocol::integer(w[2], b))
      _onOscillatorLine(unsigned(a), b);
  } else if (key == "demodulator") {
    int32_t v[6];
    // Seven words are the key and six arguments. All six must convert before the slot is looked
    // at, since a failed integer() leaves its element of v unset; one bad word thus drops the
    // whole line.
    bool ok = n >= 7;
    for (unsigned i = 0; ok && i < 6; ++i)
      ok = TavaProtocol::integer(w[i + 1], v[i]);
    if (ok && unsigned(v[0]) < RACK_AMPS)
      _onDemodulatorLine(unsigned(v[0]), v);
  } else if (key == "running") {
    if (n >= 2 && TavaProtocol::integer(w[1], a)) {
      _running = a;
      _onRunning();
    }
  } else if (key == "ready") {
    if (n >= 2 && TavaProtocol::integer(w[1], a)) {
      _ready = a;
      _onReady();
    }
  } else if (key == "echo") {
    if (n >= 3 && w[1] == "delay" && w[2].isInteger(10))
      _onEcho(w[2]);
  }
}

void TavaServerLink::_startBlock(int mode, int64_t size, int64_t limit, const char* what) {
  // Tested before the buffer is sized, so the peer cannot make it grow past the limit. The limits
  // passed in, 1048576 and 16777216, fit in int, so the narrowing casts below lose nothing.
  if (size < 0 || size > limit) {
    _refuse("\"%s\" block of %lld bytes from %s is outside 0..%lld, closing\n", what, static_cast<long long>(size),
            _hostName.text(), static_cast<long long>(limit));
    return;
  }
  _readMode = mode;
  _readBuffer.size(index_t(size));
  _readDirect(_readBuffer.data(), int(size));
}

// The image is read into the block buffer and copied on completion, so a
// connection that ends inside it leaves the slot's image as it was. A slot
// out of range still has its 512 bytes read (and dropped): they would
// otherwise be scanned as lines.
void TavaServerLink::_onOscillatorLine(unsigned idx, int32_t size) {
  if (size != TavaProtocol::OSCILLATOR_BYTES) {
    _refuse("\"oscillator\" block of %d bytes from %s (not %d), closing\n", int(size), _hostName.text(),
            int(TavaProtocol::OSCILLATOR_BYTES));
    return;
  }
  // The slot travels inside the mode: slot 0 gives 3 and slot 11 gives 14. Any other index,
  // including a negative one turned unsigned, gives 15, for which _onReadDirect() has no branch.
  _readMode = READ_OSCILLATOR + int32_t(idx < RACK_AMPS ? idx : unsigned(RACK_AMPS));
  _readBuffer.size(TavaProtocol::OSCILLATOR_BYTES);
  _readDirect(_readBuffer.data(), TavaProtocol::OSCILLATOR_BYTES);
}

void TavaServerLink::_onDemodulatorLine(unsigned idx, const int32_t (&v)[6]) {
  TavaDemodulator& d = _channels[idx].demodulator;
  // Numbers outside the enumeration are mapped to a named value instead of being stored: 7 becomes
  // OSC_REDUCED and -1 becomes OSC_OFF.
  d.osc = v[1] >= 2 ? TavaDemodulator::OSC_REDUCED : v[1] == 1 ? TavaDemodulator::OSC_ON : TavaDemodulator::OSC_OFF;
  // The clamps here and below take the first and last enumerators as bounds, so reordering those
  // enumerations would break them.
  d.gain = TavaDemodulator::gain_t(clamp(v[2], TavaDemodulator::GAIN_HIGH, TavaDemodulator::GAIN_LOW));
  d.ac = v[3] > 0 ? TavaDemodulator::AC_NORMAL : TavaDemodulator::AC_SLOW;
  d.filter = TavaDemodulator::filter_t(clamp(v[4], TavaDemodulator::FILTER_90K, TavaDemodulator::FILTER_400K));
  d.status = TavaDemodulator::status_t(clamp(v[5], TavaDemodulator::STATUS_NOT_LOCKED, TavaDemodulator::STATUS_LOCKED));
  _onDemodulator(idx);
}

// The server returns our own clock unchanged: the difference is the round trip.
void TavaServerLink::_onEcho(const UtilToken& stamp) {
  uint64_t sent = stamp.unsignedValue64(0, 10);
  // The unsigned difference is read as signed, so a stamp ahead of our clock gives a small
  // negative delay: 1000 microseconds ahead gives -0.001 s.
  _delay = double(int64_t(uint64_t(_now()) - sent)) * 1e-6;
  if (_manager && _manager->verbose()) {
    std::printf("Link delay on %s = %.2fs\n", _hostName.text(), _delay);
    std::fflush(stdout);
  }
}

// The link is closed with or without a manager to warn through. Callers return right afterwards,
// so nothing of the refused block is stored.
void TavaServerLink::_refuse(const char* fmt, ...) {
  if (_manager) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // Passed as an argument, not as the format: the text contains the server's host name, in which
    // a percent sign would be taken for a directive.
    _manager->warning("%s", text);
  }
  // Nothing more of this stream is read: the rest of the chunk is dropped.
  _scanCount = 0;
  _readCount = 0;
  _readPointer = nullptr;
  _readMode = READ_OFF;
  close();
}

void TavaServerLink::_onReadDirect() {
  // Back to line mode before any hook runs: a hook may run nested passes of
  // the loop, which may bring this link's next line.
  int32_t mode = _readMode;
  _readMode = READ_OFF;
  if (mode == READ_CONFIG) {
    _finishConfig();
  } else if (mode == READ_DATA) {
    _finishData();
  } else if (mode >= READ_OSCILLATOR && mode < READ_OSCILLATOR + int32_t(RACK_AMPS)) {
    // Reverses the packing done in _onOscillatorLine(): mode 14 is slot 11.
    unsigned idx = unsigned(mode - READ_OSCILLATOR);
    std::memcpy(_channels[idx].oscillator._data, _readBuffer.data(), TavaProtocol::OSCILLATOR_BYTES);
    _onOscillator(idx);
  }
}

void TavaServerLink::_finishConfig() {
  TavaConfig fresh;
  UtilScanner scanner(_readBuffer.data(), _readBuffer.size());
  UtilString problems;
  bool complete = fresh.load(scanner, &problems);
  // A text that is incomplete or has problems is still taken over after the warning; what it lacks
  // keeps the value of the fresh TavaConfig, not that of the previous configuration.
  if ((!complete || problems.len()) && _manager)
    _manager->warning("configuration from %s %s:\n%s", _hostName.text(), complete ? "has problems" : "is incomplete",
                      problems.text());
  _config = fresh;
  _onConfig();
}

// The whole block is checked before any record is taken: a block with one
// bad record closes the link and changes nothing.
void TavaServerLink::_finishData() {
  const char* block = _readBuffer.data();
  size_t total = _readBuffer.size();
  std::vector<TavaData> records;
  for (size_t offset = 0; offset < total;) {
    size_t left = total - offset;
    uint32_t size = 0;
    // A tail shorter than a header leaves size at 0 and is refused below. The field is copied out
    // because a record inside the byte buffer need not be aligned for uint32_t.
    if (left >= TavaData::HEADER_SIZE)
      std::memcpy(&size, block + offset + TavaProtocol::RECORD_SIZE_AT, sizeof size);
    // Refusing sizes below the header also guarantees progress: a size of 0 would leave offset
    // where it is and the loop would not end.
    if (left < TavaData::HEADER_SIZE || size < TavaData::HEADER_SIZE || size > left) {
      _refuse("data block from %s: record at offset %zu claims %u bytes, %zu left, closing\n", _hostName.text(), offset,
              unsigned(size), left);
      return;
    }
    TavaData rec = TavaData::allocate(size);
    // The first 8 bytes are left as allocate() set them: they include the reference count, which
    // belongs to this process and must not be replaced by the sender's.
    std::memcpy(reinterpret_cast<char*>(&*rec) + TavaProtocol::RECORD_COPY_FROM,
                block + offset + TavaProtocol::RECORD_COPY_FROM, size - TavaProtocol::RECORD_COPY_FROM);
    if (const char* why = TavaData::checkRecord(&*rec, size)) {
      _refuse("data block from %s: record at offset %zu: %s, closing\n", _hostName.text(), offset, why);
      return;
    }
    records.push_back(std::move(rec));
    offset += size;
  }

  // An empty block leaves the host index at 0. Channels without a record in the block keep their
  // earlier data, and a later record for the same slot replaces an earlier one.
  _data.hostIndex = 0;
  uint64_t latest = 0;
  for (TavaData& rec : records) {
    unsigned ch = rec.channel();
    latest = rec->time;
    _data.hostIndex = rec->host;
    TavaData& slot = rec.isRev() ? _data.revData[ch] : _data.bpsData[ch];
    slot = rec.isCompressedRev() ? rec.uncompressRev() : std::move(rec);
  }
  // Measurements are paced by record time, not by our clock: after one at 5000000 the next needs a
  // last record later than 7000000. An empty block has latest 0 and sends none. The stamp itself
  // is our clock, which _onEcho() needs back.
  if (latest > uint64_t(_lastCheck) + TavaProtocol::ECHO_INTERVAL_US) {
    _writeLine("echo delay %llu\n", static_cast<unsigned long long>(uint64_t(_now())));
    _lastCheck = latest;
  }
  _onData();
}
