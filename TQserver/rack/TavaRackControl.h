#pragma once

#include <vector>

#include "IpcLinkText.h"
#include "TavaDemodulator.h"
#include "TavaOscillator.h"
#include "TavaRackControlHost.h"
#include "TavaRackProtocol.h"
#include "UtilFifo.h"
#include "UtilString.h"
#include "UtilTime64.h"

// The serial link to a rack of twelve probe amplifiers and twelve alarm
// relays (protocol in TavaRackProtocol.h).
//
// It queues command words and sends them one at a time, each after the
// rack's prompt for the previous one; holds oscillator power changes back
// for the amplifiers' settling times; parses the rack's reports into the
// state of every amplifier and relay and reads the amplifiers' 512-byte
// oscillator images; sets the rack up again when it reports a reset or
// power-on; and polls it with a watchdog that notices when it falls silent.
// Every change is passed to the host (TavaRackControlHost). Log lines go to
// the event loop's message() (verbose mode only); an image that did not
// come whole and noise dropped from the line go to its warning().
//
// Ownership: a link of its event loop (created with new or open(), deleted
// by the loop after it closes). Its timers end with it: the loop drops them
// when the link is removed, so it may be deleted with settling waits or the
// watchdog pending. The host and the timebase must outlive it.
//
// Threads: everything, the host's calls included, on the loop's thread.
class TavaRackControl : public IpcLinkText, public TavaRackProtocol {
 public:
  enum : int {
    ALL_AMPS = -1,
    BAD_INDEX = -2,
    // Oscillator settling times, seconds.
    OSC_PWROFF_TIMEOUT = 10,
    OSC_PWRON_TIMEOUT = 25,
    OSC_REDUCED_TIMEOUT = 40,
    OSC_NEW_REDUCED_TIMEOUT = 5,
    // Busy bits: a prompt is awaited; all sending waits for a settling time;
    // amplifier n's oscillator lock is BUSY_OSCLOCK0 << n.
    BUSY_PROMPT = 1,
    BUSY_TIMEOUT = 2,
    BUSY_OSCLOCK0 = 4,
    BUSY_OSCLOCK = 16380,
  };
  // Watchdog and readiness times, seconds.
  static constexpr int WATCHDOG_FIRST = 30, WATCHDOG_POLL = 60, WATCHDOG_SILENT = 300, READY_LIMIT = 120;
  // An oscillator image that has not come whole this long after "data" is
  // given up, seconds.
  static constexpr int DATA_TIMEOUT = 10;
  // Text without a prompt beyond this many bytes is dropped with a warning
  // (a rack sends a few hundred bytes a turn; noise on the line must not
  // close it).
  static constexpr unsigned MAX_RECORD = 16u << 10;

  // From the server's command line.
  struct options_t {
    bool legacy = false;  // every switch to reduced voltage waits the long time
    int port = -1;        // n of "/dev/ttyS%d"; negative: no rack
    int multiplex = -1;   // 0..11: that amplifier's reports stand for all twelve
  };

  // One amplifier.
  struct channel_t {
    int userPresent = 0;    // present as the clients see it
    int reallyPresent = 0;  // the rack has reported it
    int reduced = 0;        // on-to-reduced switches since last off, or on from off
    TavaOscillator oscillator;
    // [0] as the rack last reported it, [1] as last requested.
    TavaDemodulator demodulator[2]{TavaDemodulator(true), TavaDemodulator(true)};
  };

  // What the word sent last implies for the next one.
  struct pending_t {
    bool gain = false;     // of "gain" and "ac", "gain" was sent last
    bool osc = false;      // the next word is an oscillator level
    bool channel = false;  // the next word is an amplifier number or "all"
  };

  // A settling wait: the busy bits to clear when it is over.
  struct osclock_t {
    UtilTime64 due;
    int bitsToClear;
  };

  // Where the controller's time comes from: by default the event loop's
  // monotonic clock and its timers. Tests give their own, so settling waits,
  // the watchdog and the image time-out run without real waiting.
  class timebase_t {
   public:
    virtual ~timebase_t() = default;
    virtual UtilTime64 now() = 0;
    // Arranges for rack->_onTimer() to run at due or soon after.
    virtual void wakeAt(TavaRackControl* rack, UtilTime64 due) = 0;
  };

  // Opens "/dev/ttyS<opts.port>" raw at 19200 baud and builds the
  // controller on it; null when the port does not open. timebase null: the
  // loop's.
  static TavaRackControl* open(const options_t& opts, IpcManager* loop, TavaRackControlHost* host,
                               timebase_t* timebase = nullptr);

  // Takes over fd (a serial line set up as open() does), queues the wake-up
  // and reset words and starts the watchdog. timebase null: the loop's.
  TavaRackControl(int fd, const options_t& opts, IpcManager* loop, TavaRackControlHost* host,
                  timebase_t* timebase = nullptr);
  ~TavaRackControl() override;

  bool ready() const { return _ready; }
  // The rack answers (-1 before anything was heard) AND amplifier i is present.
  int present(unsigned i) const { return _present & _channels[i].userPresent; }
  // Relay i as last reported: 1 closed, 0 open.
  int relay(unsigned i) const { return _relays[i][0]; }
  const TavaOscillator& oscillator(unsigned i) const { return _channels[i].oscillator; }
  // Amplifier i's settings as last reported.
  const TavaDemodulator& demodulator(unsigned i) const { return _channels[i].demodulator[0]; }

  // Requests settings (taken in the download form) for amplifier index, or
  // for all with 12 or more: -1 when that amplifier is not really present
  // (nothing queued), 1 when commands were queued, 0 when nothing differed.
  int demodulator(unsigned index, const TavaDemodulator& d);
  // Requests relay index closed (true) or open, or all relays with 12 or
  // more. Returns value.
  int relay(unsigned index, bool value);
  // Queues a client's word unchanged.
  void passthrough(const UtilToken& cmd);

  TavaRackControlHost* host() const { return _host; }
  const options_t& options() const { return _options; }

  // Runs whatever is due by the timebase's now: ended settling waits, the
  // image time-out, the watchdog. Called by the timebase.
  void _onTimer();

  int _read(void* buffer, int nbytes) override;
  int _write(const void* buffer, int nbytes) override;
  void _onInput() override;
  void _onInput(const UtilToken& record) override;
  void _onReadDirect() override;
  void _onClose() override;

 protected:
  options_t _options;
  int _present = -1;  // -1 at start, 0 after a silence, 1 after answering again
  int _channel = ALL_AMPS;
  int _busy = 0;
  bool _ready = false;
  pending_t _pending;
  UtilFifo<UtilString, UTIL_FIFO_OBJECT | UTIL_FIFO_EXPAND> _queue{256};
  UtilString _lastSent;
  UtilTime64 _lastTime;  // last prompt; 0 before the first
  UtilTime64 _readyAfter;
  channel_t _channels[RACK_AMPS];
  int _relays[RACK_RELAYS][2] = {};  // [0] reported, [1] requested

 private:
  void _send(const UtilString& word);
  void _send();
  bool _selectAmp(unsigned index);
  bool _settle(const UtilString& word);
  void _startRead();
  void _abortRead();
  void _parse(parse_t kind, unsigned index, int value);
  bool _parseLine(const UtilToken* words, unsigned n, bool& reinitialize);
  void _onPrompt();
  void _initialize();
  void _watchDog();
  void _setReady();
  void _lock(int bits, int seconds);
  void _wakeAt(UtilTime64 due);
  UtilTime64 _now() const { return _timebase->now(); }

  TavaRackControlHost* _host;
  timebase_t* _timebase;
  std::vector<osclock_t> _locks;  // settling waits under way
  UtilTime64 _watchDogDue;
  // Words taken from the queue (sent or dropped) since construction, and
  // the count at which the last poll's words are all gone.
  uint64_t _wordsTaken = 0;
  uint64_t _pollQueuedUntil = 0;
  UtilTime64 _readDue;    // the image must be whole by then; 0: no read under way
  int _readChannel = -1;  // amplifier whose image is being read
  TavaOscillator _image;  // the image being read, taken only when whole
};
