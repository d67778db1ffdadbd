#pragma once

#include <cstdint>

#include "IpcLinkText.h"
#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaDemodulator.h"
#include "TavaOscillator.h"
#include "UtilArray.h"
#include "UtilString.h"
#include "UtilTime64.h"

class TavaSimulator;

// The connecting side of the server protocol (see TavaProtocol.h): sends
// commands to one server and keeps the state the server last reported.
//
// Ownership and threads: like every link, made with new and owned by its
// event loop from then on; used only on the loop's thread. Hooks run there,
// after the new value has been stored, and may read the link's state; a
// hook may close the link. The link's _onClose() is where programs drop it
// from their registry (TavaManager::remove).
//
// Outside input: a block the server announces is bounded (configuration
// 1 MiB, data 16 MiB, oscillator image exactly 512 bytes); a larger or
// negative count, or a data block with a record that is not a sound rev or
// bps record, closes the link with a warning and nothing of that block is
// kept. A configuration is loaded into a fresh TavaConfig and then assigned,
// so a partial text never mixes two configurations. A connection that ends
// inside a block hands nothing of it on. Other lines that do not fit the
// protocol are ignored.
class TavaServerLink : public IpcLinkText {
 public:
  enum { LISTEN_PORT = 10755, RACK_AMPS = 12, RACK_RELAYS = 12 };
  enum { READ_OFF = 0, READ_CONFIG = 1, READ_DATA = 2, READ_OSCILLATOR = 3 };

  // One rack amplifier slot as the server reports it.
  struct channel_t {
    int32_t present;
    TavaOscillator oscillator;
    TavaDemodulator demodulator;
  };

  TavaServerLink(IpcNet::linkdata_t ldata, IpcManager* app);
  TavaServerLink(int fd, IpcManager* app);
  ~TavaServerLink() override;

  // ---- commands to the server (each queued through write()) ----
  void storage();
  void config(const TavaConfig& cfg);
  void simulator(const TavaSimulator& sim);
  // The update interval in seconds, sent as whole milliseconds truncated
  // toward zero; 0 asks for no data.
  void data(double interval);
  void record(bool raw, bool processed, bool csv);
  // Sent in download form (automatic and out-of-range values replaced).
  void demodulator(unsigned idx, const TavaDemodulator& d);
  void relay(unsigned idx, int value);

  // ---- the server's last reported state ----
  // References stay valid until the next input event of the link.
  const UtilString& hostName() const { return _hostName; }
  const TavaConfig& config() const { return _config; }
  const TavaData::set_t& data() const { return _data; }
  int running() const { return _running; }
  int ready() const { return _ready; }
  int simulated() const { return _simulated; }
  double delay() const { return _delay; }                       // seconds
  double storage(unsigned i) const { return _storage[i % 2]; }  // 0 data root, 1 raw folder
  // Slot and relay indices 0..11; callers keep to that range.
  int relay(unsigned i) const { return _relays[i]; }
  int present(unsigned i) const { return _channels[i].present; }
  const TavaOscillator& oscillator(unsigned i) const { return _channels[i].oscillator; }
  const TavaDemodulator& demodulator(unsigned i) const { return _channels[i].demodulator; }
  // Number of amplifier slots reported present.
  unsigned present() const;

  // ---- hooks for programs (empty here), in this order ----
  virtual void _onHostName() {}
  virtual void _onConfig() {}
  virtual void _onStorage() {}
  virtual void _onRunning() {}
  virtual void _onReady() {}
  virtual void _onData() {}
  virtual void _onRelay(unsigned idx) { (void)idx; }
  virtual void _onPresent(unsigned idx) { (void)idx; }
  virtual void _onOscillator(unsigned idx) { (void)idx; }
  virtual void _onDemodulator(unsigned idx) { (void)idx; }

  int _read(void* buffer, int nbytes) override;
  int _write(const void* buffer, int nbytes) override;
  void _onInput(const UtilToken& line) override;
  void _onReadDirect() override;

 protected:
  // Resets the reported state (host name, configuration, data and buffer
  // are kept).
  void _initialize();
  // The local clock, microseconds since 1970 UTC; tests replace it.
  virtual UtilTime64 _now() const;

  UtilString _hostName;
  TavaConfig _config;
  TavaData::set_t _data;
  channel_t _channels[RACK_AMPS];
  UtilArray<char, 0u> _readBuffer;
  UtilTime64 _lastCheck;
  double _delay;
  double _storage[2];
  int32_t _relays[RACK_RELAYS];
  int32_t _readMode;
  int32_t _running;
  int32_t _ready;
  int32_t _simulated;

 private:
  void _startBlock(int mode, int64_t count, int64_t limit, const char* what);
  void _onOscillatorLine(unsigned idx, int32_t count);
  void _onDemodulatorLine(unsigned idx, const int32_t (&v)[6]);
  void _onEcho(const UtilToken& stamp);
  void _finishConfig();
  void _finishData();
  void _refuse(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void _writeLine(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};
