// TavaPci17x4StandIn: a stand-in for one A/D board and its kernel driver,
// honouring the driver's records and numbers (pci17x4api.h): a register file
// with a log of every access, a DMA ring in anonymous shared memory filled
// in order with sample words (range codes and trigger bits included) from a
// chosen signal, the block count, a wait that returns at the asked count, on
// an error or, once the board can deliver no more, after the set-up
// time-out, start and stop, the UL variant, and faults on demand.
//
// The device descriptor handed out by open() is the ring's memory file, so
// mapping it shares the ring with the board. A board is opened by one caller
// at a time.
//
// Pacing: PACE_PROGRAMMED fills blocks on a producer thread at the rate the
// clock register programs (times a speed-up), PACE_UNPACED as fast as it
// can, PACE_MANUAL only when the owner calls advance(). The entry points
// and the controls may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "TavaBoardSignal.h"
#include "pci17x4api.h"

class TavaPci17x4StandIn {
 public:
  enum pace_t { PACE_MANUAL, PACE_PROGRAMMED, PACE_UNPACED };
  enum fault_t {
    FAULT_FIFO,     // FIFO overflow: errfifo, the block's words flagged, no more blocks
    FAULT_TIMEOUT,  // the board stops delivering: the next wait times out
    FAULT_IO,       // every status and wait request fails (EIO)
    FAULT_LAP,      // the DMA runs a whole ring ahead of the caller
  };
  enum : unsigned { LOG_LIMIT = 65536 };  // register accesses kept

  // signal null: every channel at 0 V, no trigger.
  TavaPci17x4StandIn(bool ulboard, std::shared_ptr<TavaBoardSignal> signal);
  ~TavaPci17x4StandIn();
  TavaPci17x4StandIn(const TavaPci17x4StandIn&) = delete;
  TavaPci17x4StandIn& operator=(const TavaPci17x4StandIn&) = delete;

  // ---- the driver's entry points ----
  // A new descriptor of the board, or -1 with errno (EBUSY while open).
  int open();
  // 0, or -1 with errno.
  int ioctl(int fd, unsigned long cmd, void* arg);
  // Whether a caller may map length bytes at offset of the ring.
  bool mappable(size_t length, long offset) const;
  // Stops the DMA and releases the ring.
  void close(int fd);

  // ---- controls ----
  void pace(pace_t mode, double speedup = 1.0);
  void signal(std::shared_ptr<TavaBoardSignal> signal);
  // PACE_MANUAL: completes the next blocks now. False unless running.
  bool advance(uint64_t blocks);
  // The fault strikes when the DMA has completed `block` blocks.
  void fault(fault_t kind, uint64_t block = 0);
  // The next `count` requests with command cmd fail (EIO).
  void failIoctl(unsigned long cmd, unsigned count = 1);
  uint32_t reg(uint16_t index, uint8_t bits = 16) const;
  std::vector<pci17x4_register_t> registerLog() const;
  void clearLog();
  uint64_t readcount() const;
  // The ring as set up; all zero when none is.
  pci17x4_dmasetup_t setup() const;
  bool running() const;
  bool opened() const;
  // Callers blocked in a wait request now.
  unsigned waiters() const;

 private:
  using lock_t = std::unique_lock<std::mutex>;
  int _setup(const pci17x4_dmasetup_t& setup, lock_t& lock);
  int _register(pci17x4_register_t& reg);
  void _status(pci17x4_dmastatus_t& st) const;
  int _wait(pci17x4_dmastatus_t& st, lock_t& lock);
  void _start(lock_t& lock);
  void _stop(lock_t& lock);
  void _releaseRing();
  void _produce();
  // Fills and completes one block; called with the lock held, which it
  // drops while the block is filled.
  void _complete(lock_t& lock);
  // Applies faults due at the present block count; false once the board
  // delivers no more blocks.
  bool _faultsAllowMore();
  // Whether the running board will complete more blocks: not stalled or
  // overflowed, and paced by hand or by its own clock.
  bool _delivering() const;
  bool _clocked() const;
  double _rate() const;

  mutable std::mutex _mutex;
  std::condition_variable _changed;
  const bool _ulboard;
  std::shared_ptr<TavaBoardSignal> _signal;
  int _fd = -1;  // the ring's memory file while open
  uint8_t _regs[64] = {};
  std::vector<pci17x4_register_t> _log;
  pci17x4_dmasetup_t _setupRec{};
  uint8_t* _ring = nullptr;  // the board's own mapping
  size_t _ringBytes = 0;
  uint64_t _readcount = 0;
  uint16_t _errsys = 0;
  bool _running = false;
  bool _stalled = false;  // FAULT_TIMEOUT struck
  bool _ioFailing = false;
  pace_t _pace = PACE_MANUAL;
  double _speedup = 1.0;
  std::map<fault_t, uint64_t> _faults;
  std::map<unsigned long, unsigned> _failing;
  std::thread _producer;
  bool _filling = false;  // a block is being filled outside the lock
  unsigned _waiters = 0;
};
