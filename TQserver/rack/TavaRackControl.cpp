/*
 * Runs the rack's serial dialogue as a queue of words, one per turn. Public requests, the set-up
 * and the watchdog's poll put words in through _send(word); _send() writes the front one and marks
 * the prompt as awaited; the reply comes in through _onInput(record), which files the reports and,
 * at the prompt, lets _send() go on. Bits in _busy decide what may go out: one for the prompt, the
 * others for oscillator settling waits, which _onTimer() ends. _pending and _channel are updated
 * as words leave the queue, not as they enter it, so they describe what the rack has been told so
 * far. A reset report drops the queue and starts the set-up again from the stored requests.
 */
#include "TavaRackControl.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "IpcManager.h"
#include "TavaProtocol.h"
#include "Util.h"

namespace {

// One second in the clock's unit, microseconds; the limits in seconds are multiplied by it before
// they are added to a time.
constexpr int64_t kSecond = 1000000;

// The event loop's clock and timers. A timer's argument is the link itself,
// so the loop drops it when the link goes.
class LoopTimebase : public TavaRackControl::timebase_t {
 public:
  UtilTime64 now() override { return IpcManager::clock(); }
  void wakeAt(TavaRackControl* rack, UtilTime64 due) override {
    if (IpcManager* loop = rack->manager())
      loop->addTimeOut(int64_t(due - now()), &fire, static_cast<IpcLink*>(rack));
  }

 private:
  // The pointer went into the timer as an IpcLink*, so it must come back out of void* as that same
  // type before the downcast.
  static void fire(void* link) { static_cast<TavaRackControl*>(static_cast<IpcLink*>(link))->_onTimer(); }
};

LoopTimebase loopTimebase;

// Amplifier n's oscillator lock bit; none for "all" or a number that names
// no amplifier (a shift by a negative count would be undefined).
int lockBit(int channel) {
  // Amplifier 3 gives 4 << 3 = 32; the twelve bits together, 4 to 8192, add up to BUSY_OSCLOCK,
  // 16380.
  return channel >= 0 && channel < TavaRackControl::RACK_AMPS ? TavaRackControl::BUSY_OSCLOCK0 << channel : 0;
}

UtilString decimal(int value) { return UtilString(0, "%d", value); }

// Accepts 0 to limit - 1; on failure value keeps what it had.
bool number(const UtilToken& word, int limit, int& value) {
  int32_t v = 0;
  if (!TavaProtocol::integer(word, v) || v < 0 || v >= limit)
    return false;
  value = v;
  return true;
}

// The words are exactly the phrase's words (blank-separated in phrase).
bool samePhrase(const UtilToken* words, unsigned n, const char* phrase) {
  unsigned i = 0;
  for (const char* p = phrase; *p;) {
    const char* end = std::strchr(p, ' ');
    if (!end)
      end = p + std::strlen(p);
    // The count is tested first, so a line shorter than the phrase is never read past its last
    // word.
    if (i == n || words[i] != UtilToken(p, index_t(end - p)))
      return false;
    ++i;
    p = *end ? end + 1 : end;
  }
  // Words left over after the phrase make it a mismatch: "not locked now" is not "not locked".
  return i == n;
}

// The phrase alone, or "<value> : <phrase>" with the phrase's own value.
bool matchesRow(const UtilToken* words, unsigned n, const TavaRackProtocol::phrase_t& row) {
  if (samePhrase(words, n, row.phrase))
    return true;
  int32_t v = 0;
  // More than two words guarantees the value, the colon and at least one word of phrase, so the
  // accesses below stay inside the line.
  return n > 2 && TavaProtocol::integer(words[0], v) && v == row.value && words[1] == UtilToken(":") &&
         samePhrase(words + 2, n - 2, row.phrase);
}

// Stores a reported setting or status; false when it was already so.
bool setReported(TavaDemodulator& d, TavaRackProtocol::parse_t kind, int value) {
  // The value is cast to the field's own type before comparing, so that the test for a change and
  // the store work on the same value.
  auto store = [value](auto& field) {
    using field_t = std::remove_reference_t<decltype(field)>;
    if (field == static_cast<field_t>(value))
      return false;
    field = static_cast<field_t>(value);
    return true;
  };
  switch (kind) {
    case TavaRackProtocol::PARSE_STATUS:
      return store(d.status);
    case TavaRackProtocol::PARSE_OSC:
      return store(d.osc);
    case TavaRackProtocol::PARSE_GAIN:
      return store(d.gain);
    case TavaRackProtocol::PARSE_AC:
      return store(d.ac);
    case TavaRackProtocol::PARSE_FILTER:
      return store(d.filter);
    default:
      return false;
  }
}

}  // namespace

TavaRackControl* TavaRackControl::open(const options_t& opts, IpcManager* loop, TavaRackControlHost* host,
                                       timebase_t* timebase) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/ttyS%d", opts.port);
  int fd = IpcSerial::openSerialPort(path);
  if (fd < 0)
    return nullptr;
  return new TavaRackControl(fd, opts, loop, host, timebase);
}

TavaRackControl::TavaRackControl(int fd, const options_t& opts, IpcManager* loop, TavaRackControlHost* host,
                                 timebase_t* timebase)
    : IpcLinkText(fd, loop, SCAN_STRING | SCAN_TOLOWER, PROMPT),
      _options(opts),
      _host(host),
      _timebase(timebase ? timebase : &loopTimebase) {
  // From here on multiplex is either -1 or a valid amplifier index, so later code can compare and
  // index with it without another range check.
  if (_options.multiplex < 0 || _options.multiplex >= RACK_AMPS)
    _options.multiplex = -1;
  UtilTime64 now = _now();
  _readyAfter = now + READY_LIMIT * kSecond;
  // The line is idle, so the first word goes out at once; the other five wait in the queue for
  // their prompts.
  for (const char* word : {"", "", "period", "0", "reset", ""})
    _send(word);
  _watchDogDue = now + WATCHDOG_FIRST * kSecond;
  _wakeAt(_watchDogDue);
}

TavaRackControl::~TavaRackControl() = default;

int TavaRackControl::_read(void* buffer, int nbytes) { return Ipc::read(fd(), buffer, nbytes); }

int TavaRackControl::_write(const void* buffer, int nbytes) { return Ipc::write(fd(), buffer, nbytes); }

void TavaRackControl::_onClose() { _host->onRackClosed(); }

// A client's word takes the same path as the controller's own, so a "channel", "osc" or "data"
// from a client is tracked in _pending and _channel too.
void TavaRackControl::passthrough(const UtilToken& cmd) { _send(UtilString(cmd)); }

void TavaRackControl::_send(const UtilString& word) {
  _queue.put(word);
  _send();
}

// Queues the selection of one amplifier, or of all for an index of 12 or more. Returns false, with
// nothing queued, for an amplifier the rack has not reported; this goes by reallyPresent because
// userPresent may be a multiplexed copy.
bool TavaRackControl::_selectAmp(unsigned index) {
  if (index >= unsigned(RACK_AMPS)) {
    _send("channel");
    _send("all");
    return true;
  }
  if (!_channels[index].reallyPresent)
    return false;
  _send("channel");
  _send(decimal(int(index)));
  return true;
}

void TavaRackControl::_send() {
  // An amplifier's oscillator lock does not stop the line here; it matters only once an "osc" word
  // reaches the front of the queue.
  if (_busy & (BUSY_PROMPT | BUSY_TIMEOUT))
    return;
  if (_queue.isEmpty()) {
    // An empty queue with no prompt awaited means the rack has answered the whole set-up, which is
    // what makes the controller ready.
    if (!_ready)
      _setReady();
    return;
  }
  // An oscillator switch waits for the settling of the amplifiers it
  // concerns, and everything behind it waits too.
  if (_queue.peek(0) == "osc" && (_busy & (_channel == ALL_AMPS ? int(BUSY_OSCLOCK) : lockBit(_channel))))
    return;
  UtilString word = _queue.get();
  ++_wordsTaken;
  _lastSent = word;
  _busy |= BUSY_PROMPT;
  int32_t value = 0;
  bool isNumber = TavaProtocol::integer(UtilToken(word.str(), word.len()), value);
  // "osc" has already gone out and the rack expects its argument, so this turn must be filled even
  // when no switch is made. A "?" from the queue is not a number and skips the settling.
  if (_pending.osc && isNumber && !_settle(word))
    word = "?";  // no switch to make: only ask for the level
  if (_pending.channel)
    _channel = word == "all" ? int(ALL_AMPS) : (isNumber ? value : 0);
  write(word + "\n");
  if (IpcManager* loop = manager())
    loop->message("SEND: '%s'\n", word.text());
  // Other words leave the flag alone, so it still tells how to read "normal" in reports that come
  // turns later.
  if (word == "gain")
    _pending.gain = true;
  else if (word == "ac")
    _pending.gain = false;
  // Both flags are set anew from each word, so they hold for exactly one following word.
  _pending.osc = word == "osc";
  _pending.channel = word == "channel";
  // The read is set up right after the write, before control returns to the loop, so the raw image
  // bytes are not taken for text.
  if (word == "data" && _channel >= 0 && _channel < RACK_AMPS && _channels[_channel].reallyPresent)
    _startRead();
}

// The settling wait of switching the selected amplifiers to the oscillator
// level in word, by their reported modes. False when there is nothing to
// wait for: nothing changes, the amplifiers are absent, or off to reduced
// was asked (which the amplifiers do not do).
bool TavaRackControl::_settle(const UtilString& word) {
  int32_t level = 0;
  TavaProtocol::integer(UtilToken(word.str(), word.len()), level);
  bool single = _channel >= 0 && _channel < RACK_AMPS;
  unsigned first = single ? unsigned(_channel) : 0, last = single ? first + 1 : unsigned(RACK_AMPS);
  int delay = 0, mask = 0;
  for (unsigned k = first; k < last; ++k) {
    channel_t& amp = _channels[k];
    if (!amp.reallyPresent)
      continue;
    // The key is 16 times the reported level plus the requested one: on (1) to reduced (2) is 16 +
    // 2 = 18. Equal levels give 0, 17 or 34, fall to the default and add no wait.
    switch (16 * amp.demodulator[0].osc + level) {
      case 1:  // off to on
        amp.reduced = 0;
        delay = Util::max(delay, int(OSC_PWRON_TIMEOUT));
        // The bit comes from the selection, not from k. With "all" selected lockBit() gives 0, so
        // the mask stays empty and the wait below holds the whole queue.
        mask |= lockBit(_channel);
        break;
      case 33:  // reduced to on
        delay = Util::max(delay, int(OSC_PWRON_TIMEOUT));
        mask |= lockBit(_channel);
        break;
      case 16:  // on to off
      case 32:  // reduced to off
        delay = Util::max(delay, int(OSC_PWROFF_TIMEOUT));
        mask |= lockBit(_channel);
        amp.reduced = 0;
        break;
      case 18:  // on to reduced
        // The first reduction after off waits 40 s; a later one waits 5 s unless legacy is set.
        // Going back from reduced to on keeps the count, so on, reduced, on, reduced waits 40, 25
        // and 5 s.
        delay = Util::max(
            delay, _options.legacy || amp.reduced == 0 ? int(OSC_REDUCED_TIMEOUT) : int(OSC_NEW_REDUCED_TIMEOUT));
        amp.reduced += 1;
        break;
      case 2:  // off to reduced
        return false;
      default:
        break;
    }
  }
  if (delay == 0)
    return false;
  // Amplifier 3 switched from off to on locks bit 32 for 25 s, and other words still pass until
  // the next "osc" for it. A switch to reduced sets no mask, so it stops all sending, even for a
  // single amplifier.
  _lock(mask ? mask : int(BUSY_TIMEOUT), delay);
  return true;
}

// Sets the bits at once and records when _onTimer() is to clear them; the bits and their entry in
// _locks must go together, or sending would stay blocked.
void TavaRackControl::_lock(int bits, int seconds) {
  _busy |= bits;
  osclock_t lock{_now() + seconds * kSecond, bits};
  _locks.push_back(lock);
  _wakeAt(lock.due);
}

void TavaRackControl::_wakeAt(UtilTime64 due) { _timebase->wakeAt(this, due); }

void TavaRackControl::_startRead() {
  _readChannel = _channel;
  _readDue = _now() + DATA_TIMEOUT * kSecond;
  _wakeAt(_readDue);
  std::memset(_image._data, 0xFF, sizeof _image._data);
  if (IpcManager* loop = manager())
    loop->message("RECV: [collecting %d bytes of binary data for channel %d]\n", int(OSC_DATA_SIZE), _channel);
  _readDirect(_image._data, OSC_DATA_SIZE);
}

void TavaRackControl::_onReadDirect() {
  int amp = _readChannel;
  _readChannel = -1;
  // Clearing the deadline keeps a timer that is still pending from aborting a read that has
  // finished.
  _readDue = UtilTime64();
  if (amp < 0)
    return;
  _channels[amp].oscillator = _image;
  // With multiplexing, the chosen amplifier's image is copied to all twelve and reported for each;
  // another amplifier's image is stored in its own slot without a call to the host.
  if (_options.multiplex < 0) {
    _host->onOscillator(unsigned(amp));
  } else if (amp == _options.multiplex) {
    for (unsigned k = 0; k < unsigned(RACK_AMPS); ++k) {
      _channels[k].oscillator = _image;
      _host->onOscillator(k);
    }
  }
}

// The image did not come whole in time: the amplifier keeps its previous
// image and the line goes back to text. A rack that answered "data" with a
// report and its prompt in place of an image is understood.
void TavaRackControl::_abortRead() {
  // _readCount counts the bytes still missing: with 500 missing, 12 have come.
  int got = OSC_DATA_SIZE - _readCount;
  if (IpcManager* loop = manager())
    loop->warning("rack: oscillator image of channel %d incomplete after %d s (%d of %d bytes), image kept\n",
                  _readChannel, DATA_TIMEOUT, got, int(OSC_DATA_SIZE));
  // Ends the direct read, so that the bytes that follow are collected as text again.
  _readPointer = nullptr;
  _readCount = 0;
  _readChannel = -1;
  _readDue = UtilTime64();
  char text[OSC_DATA_SIZE];
  // These bytes bypassed the text path and its lower-casing, which the parser's phrases depend on.
  for (int i = 0; i < got; ++i)
    text[i] = char(std::tolower(_image._data[i]));
  UtilToken record(text, index_t(got));
  index_t promptLen = index_t(std::strlen(PROMPT));
  // Without a prompt at the end the bytes are dropped and BUSY_PROMPT stays set, so the queue goes
  // on waiting for a prompt.
  if (got >= int(promptLen) && std::memcmp(text + got - promptLen, PROMPT, promptLen) == 0)
    _onInput(record);
}

void TavaRackControl::_onInput() {
  // The limit applies to text only; during an image read _readCount is not zero and the buffered
  // line is left alone.
  if (_readCount == 0 && _line.size() >= MAX_RECORD) {
    if (IpcManager* loop = manager())
      loop->warning("rack: %u bytes without a prompt dropped\n", unsigned(_line.size()));
    _line.empty();
  }
  IpcLinkText::_onInput();
}

void TavaRackControl::_onInput(const UtilToken& record) {
  bool reinitialize = false;
  const char* end = record.str() + record.len();
  for (const char* p = record.str(); p < end;) {
    const char* e = p;
    while (e < end && *e != '\n' && *e != '\r')
      ++e;
    UtilToken line(p, index_t(e - p));
    p = e + 1;
    // A line ended by both a carriage return and a line feed gives an empty piece here.
    if (line.isEmpty())
      continue;
    if (IpcManager* loop = manager())
      loop->message("RECV: '%.*s'\n", int(line.len()), line.str());
    UtilToken words[TavaProtocol::MAX_WORDS];
    unsigned n = TavaProtocol::words(line, words);
    if (_parseLine(words, n, reinitialize))
      continue;
    // The prompt counts at the end of any line that is not a report, so it is still found when
    // other text stands before it.
    if (line.len() >= 2 && line[line.len() - 2] == '-' && line[line.len() - 1] == '>')
      _onPrompt();
  }
  // The set-up waits until the whole record is parsed, so the presence reports of all amplifiers
  // in it are stored before _initialize() goes through the channels.
  if (!reinitialize)
    return;
  if (IpcManager* loop = manager())
    loop->message("response to reset or power-on detected, reinitializing\n");
  _initialize();
  // Only a rack that had been marked silent is announced as back; the starting value -1 stays as
  // it is.
  if (_present == 0) {
    _present = 1;
    _host->onPresent();
  }
}

// One report line; false when it is none of the reports.
bool TavaRackControl::_parseLine(const UtilToken* w, unsigned n, bool& reinitialize) {
  int index = 0;
  if (n >= 3 && w[0] == UtilToken("channel") && number(w[1], RACK_AMPS, index)) {
    bool responds = n == 3 && w[2] == UtilToken("responds");
    if (responds || (n == 4 && w[2] == UtilToken("not") && w[3] == UtilToken("present"))) {
      _parse(PARSE_PRESENT, unsigned(index), responds ? 1 : 0);
      _host->onPresent(unsigned(index));
      reinitialize = true;
      return true;
    }
    if (n < 4 || (w[2] != UtilToken("set") && w[2] != UtilToken("setting")))
      return false;
    for (const phrase_t& row : phrases) {
      if ((row.kind == PARSE_GAIN && !_pending.gain) || (row.kind == PARSE_AC && _pending.gain))
        continue;
      if (!matchesRow(w + 3, n - 3, row))
        continue;
      _parse(row.kind, unsigned(index), row.value);
      channel_t& amp = _channels[index];
      // An amplifier that reports a setting must be there, even if its "responds" line was missed.
      // With multiplexing, userPresent follows the chosen amplifier and is left alone here.
      if (!amp.reallyPresent) {
        amp.reallyPresent = 1;
        if (_options.multiplex < 0) {
          amp.userPresent = 1;
          _host->onPresent(unsigned(index));
        }
      }
      return true;
    }
    return false;
  }
  bool closed = n == 3 && w[2] == UtilToken("closed");
  bool state = closed || (n == 3 && w[2] == UtilToken("opened"));
  if (state && w[0] == UtilToken("relay") && number(w[1], RACK_RELAYS, index)) {
    _parse(PARSE_RELAY, unsigned(index), closed ? 1 : 0);
    return true;
  }
  if (state && w[0] == UtilToken("all") && w[1] == UtilToken("relays")) {
    for (unsigned k = 0; k < unsigned(RACK_RELAYS); ++k)
      _parse(PARSE_RELAY, k, closed ? 1 : 0);
    return true;
  }
  // Takes the amplifier out as "not present" does, but without starting a new set-up.
  if (n == 7 && samePhrase(w, 3, "error : module") && number(w[3], RACK_AMPS, index) &&
      samePhrase(w + 4, 3, "does not respond")) {
    _parse(PARSE_PRESENT, unsigned(index), 0);
    return true;
  }
  return false;
}

void TavaRackControl::_parse(parse_t kind, unsigned index, int value) {
  // Indexed by parse_t, so the order must match the values 0 to 6.
  static const char* const names[] = {"present", "status", "osc", "gain", "ac", "filter", "relay"};
  if (IpcManager* loop = manager())
    loop->message("PARSE: %s = %d\n", names[kind], value);
  if (kind == PARSE_RELAY) {
    if (_relays[index][0] != value) {
      _relays[index][0] = value;
      _host->onRelay(index);
    }
    return;
  }
  unsigned first = index, last = index + 1;
  // With multiplex 3, a report for amplifier 3 is stored for k = 0 to 11, while one for amplifier
  // 5 gives an empty range and changes no reported setting.
  if (_options.multiplex >= 0) {
    bool all = index == unsigned(_options.multiplex);
    first = 0;
    last = all ? unsigned(RACK_AMPS) : 0;
  }
  // Kept by the real index even with multiplexing, because it decides which amplifiers commands
  // may be sent to.
  if (kind == PARSE_PRESENT)
    _channels[index].reallyPresent = value;
  for (unsigned k = first; k < last; ++k) {
    channel_t& amp = _channels[k];
    if (kind == PARSE_PRESENT) {
      if (amp.userPresent != value) {
        amp.userPresent = value;
        _host->onPresent(k);
      }
    } else if (setReported(amp.demodulator[0], kind, value)) {
      _host->onDemodulator(k);
    }
  }
}

void TavaRackControl::_onPrompt() {
  if (_present == 0) {
    _present = 1;
    _host->onPresent();
  }
  // The watchdog measures the rack's silence from this time.
  _lastTime = _now();
  _lastSent = UtilString();
  _busy &= ~BUSY_PROMPT;
  _send();
}

void TavaRackControl::_setReady() {
  _ready = true;
  _host->onReady();
}

void TavaRackControl::_initialize() {
  _ready = false;
  _readyAfter = _now() + READY_LIMIT * kSecond;
  _host->onReady();
  // A word still in flight keeps its prompt awaited: the set-up must not
  // send before it. Settling waits under way are abandoned with their bits.
  _busy &= BUSY_PROMPT;
  _locks.clear();
  _pending.channel = false;
  _pending.osc = false;
  // Dropped words count as taken; otherwise _wordsTaken might never reach _pollQueuedUntil and the
  // polls would stop.
  _wordsTaken += _queue.numFull();
  _queue.empty();
  // The three levels at the end go to all amplifiers, so each settling wait holds the queue.
  // Amplifiers that start on, and report each new level, take 10 + 25 + 40 = 75 s, inside the 120
  // s of READY_LIMIT.
  for (const char* word : {"period", "0", "channel", "all", "osc", "?", "filter", "?", "gain", "?",
                           "ac",     "?", "status",  "?",   "osc", "0", "osc",    "1", "osc",  "2"})
    _send(word);
  for (unsigned k = 0; k < unsigned(RACK_AMPS); ++k) {
    if (!_selectAmp(k))
      continue;
    // Slot [1] holds what was last requested, so a rack that lost its settings in a reset gets
    // them back.
    const TavaDemodulator& want = _channels[k].demodulator[1];
    for (auto [word, value] : {std::pair{"osc", int(want.osc)}, std::pair{"gain", int(want.gain)},
                               std::pair{"filter", int(want.filter)}, std::pair{"ac", int(want.ac)}}) {
      _send(word);
      _send(decimal(value));
    }
    _send("data");
  }
  for (unsigned k = 0; k < unsigned(RACK_RELAYS); ++k) {
    // A relay that was never requested closed has 0 here and is opened.
    _send(_relays[k][1] == 1 ? "close" : "open");
    _send(decimal(int(k)));
  }
  _send("period");
  _send("300");
}

int TavaRackControl::demodulator(unsigned index, const TavaDemodulator& d) {
  if (!_selectAmp(index))
    return -1;
  TavaDemodulator want(d, true);
  bool all = index >= unsigned(RACK_AMPS);
  unsigned first = all ? 0 : index, last = all ? unsigned(RACK_AMPS) : index + 1;
  // Compares with the last request, not with the last report, so repeating a request does not
  // queue it again while the rack is still working on the first.
  auto differs = [&](auto field) {
    for (unsigned k = first; k < last; ++k)
      if (_channels[k].demodulator[1].*field != want.*field)
        return true;
    return false;
  };
  bool queued = false;
  if (differs(&TavaDemodulator::osc)) {
    // The empty string stands for the level. The status query after it selects all amplifiers, so
    // the selection below must be repeated or gain, AC and filter would go to all of them.
    for (const char* word : {"osc", "", "refresh", "channel", "all", "status", "?"})
      _send(*word ? UtilString(word) : decimal(want.osc));
    _selectAmp(index);
    queued = true;
  }
  if (differs(&TavaDemodulator::gain)) {
    _send("gain");
    _send(decimal(want.gain));
    queued = true;
  }
  if (differs(&TavaDemodulator::ac)) {
    _send("ac");
    _send(decimal(want.ac));
    queued = true;
  }
  if (differs(&TavaDemodulator::filter)) {
    _send("filter");
    _send(decimal(want.filter));
    queued = true;
  }
  for (unsigned k = first; k < last; ++k)
    _channels[k].demodulator[1] &= want;
  return queued ? 1 : 0;
}

int TavaRackControl::relay(unsigned index, bool value) {
  if (index >= unsigned(RACK_RELAYS)) {
    _send(value ? "set" : "clear");
    // The request is stored whatever the rack answers, because _initialize() sends it again after
    // a reset.
    for (auto& r : _relays)
      r[1] = value;
  } else {
    _send(value ? "close" : "open");
    _send(decimal(int(index)));
    _relays[index][1] = value;
  }
  return value;
}

void TavaRackControl::_watchDog() {
  UtilTime64 now = _now();
  // Ends the wait for a set-up that has not finished in READY_LIMIT.
  if (!_ready && now > _readyAfter)
    _setReady();
  // At the first check, 30 s after the start, a rack that has sent no prompt counts as silent at
  // once; the controller then becomes ready without it and looks again after 300 s.
  if (_lastTime == 0 || now - _lastTime > WATCHDOG_SILENT * kSecond) {
    _watchDogDue = now + WATCHDOG_SILENT * kSecond;
    _wakeAt(_watchDogDue);
    if (_present != 0) {
      _present = 0;
      if (IpcManager* loop = manager())
        loop->message("serial communication timeout, deactivating\n");
      _host->onPresent();
    }
    if (!_ready)
      _setReady();
    return;
  }
  _watchDogDue = now + WATCHDOG_POLL * kSecond;
  _wakeAt(_watchDogDue);
  // A rack that answers slower than the polls come must not grow the
  // queue: no new poll while the last one's words still wait.
  if (_wordsTaken < _pollQueuedUntil)
    return;
  for (const char* word : {"refresh", "channel", "all", "status", "?"})
    _send(word);
  // On an idle line with 40 words taken, "refresh" leaves at once (41) and four words wait, giving
  // 45; the next poll is queued once 45 words have been taken.
  _pollQueuedUntil = _wordsTaken + _queue.numFull();
}

// Each part checks its own due time, so an early or leftover timer does no harm.
void TavaRackControl::_onTimer() {
  UtilTime64 now = _now();
  bool released = false;
  for (size_t i = 0; i < _locks.size();) {
    if (_locks[i].due <= now) {
      _busy &= ~_locks[i].bitsToClear;
      // The next entry moves into place i, so i advances only when nothing was erased.
      _locks.erase(_locks.begin() + long(i));
      released = true;
    } else {
      ++i;
    }
  }
  if (_readDue != 0 && now >= _readDue)
    _abortRead();
  if (now >= _watchDogDue)
    _watchDog();
  // Words held back by a settling wait have no prompt coming to restart them, so the release has
  // to do it.
  if (released)
    _send();
}
