// TavaServerApp::clientlink_t: the server's side of one client's TCP link.
// It greets the peer with the server's whole state, carries out the peer's
// command lines, is sent a line whenever a part of that state changes, and
// delivers data sets at the update interval the peer asks for, merged per
// channel and thinned out while the peer reads too slowly.
//
// Outside input: lines are bounded by the text link; a "config" block may
// announce up to 1 MiB and a "simulator" block up to 64 KiB: the bytes of a
// larger block are read and dropped, a negative count ignores the line. A configuration block
// is adopted only through the application's timer (never inside this
// link's input handler), from a fresh TavaConfig that loaded the block.
//
// Ownership: made by the application for every TCP connection, owned by the
// event loop; registers with the application and leaves it in _onClose().
#pragma once

#include "IpcLinkText.h"
#include "TavaServerApp.h"

class TavaServerApp::clientlink_t : public IpcLinkText {
 public:
  enum { READ_OFF = 0, READ_CONFIG = 1, READ_SIMULATOR = 2, READ_SKIP = 3 };
  enum : int { MAX_CONFIG_BLOCK = 1 << 20, MAX_SIMULATOR_BLOCK = 64 << 10, SKIP_CHUNK = 64 << 10 };

  clientlink_t(const linkdata_t& data, TavaServerApp* app);
  ~clientlink_t() override = default;

  TavaServerApp* app() const { return static_cast<TavaServerApp*>(manager()); }

  // Reports to this client only.
  void onConfig();
  void onStorage();
  void onPresent(unsigned i);
  void onPresent();
  void onReady();
  void onRunning();
  void onOscillator(unsigned i);
  void onOscillator();
  void onDemodulator(unsigned i);
  void onDemodulator();
  void onRelay(unsigned i);
  void onRelay();
  // Merges the set and sends a data block when one is due.
  void onData(const TavaData::set_t& set);

  void _onClose() override;
  int _read(void* buffer, int nbytes) override;
  int _write(const void* buffer, int nbytes) override;
  void _onInput(const UtilToken& line) override;
  void _onReadDirect() override;

  int32_t index;
  int64_t updateInterval = 0;  // us; 0: no data
  UtilTime64 nextUpdate = 0;   // record time of the next block
  UtilTime64 latestData = 0;   // latest record merged since the last block
  TavaData::set_t monitorData;

 private:
  void _line(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void _startBlock(int mode, int32_t count, int32_t limit);
  void _skipChunk();
  void _sendData();

  UtilArray<char, 0u> _readBuffer;
  int32_t _readMode = READ_OFF;
  int32_t _skipLeft = 0;  // bytes of a dropped block not read yet
};
