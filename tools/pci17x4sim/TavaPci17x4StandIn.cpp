/*
 * Plays the driver under one mutex and one condition variable: ioctl() checks a request and hands
 * it to a private method working on the guarded state. The usual order is open, DMA set-up, start,
 * waits, stop, close. Blocks are made by _complete(), called from the producer thread or from
 * advance(); it drops the lock while it writes and marks this with _filling, and whatever replaces
 * the ring or starts a run waits for that mark to clear. Completed blocks, struck faults and a
 * stop wake waiters through _changed.
 */
#include "TavaPci17x4StandIn.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// The board's own calls on its ring go straight to the kernel, past any
// wrapper interposed on these functions (the preload library's own).
void* sysMmap(size_t length, int fd) {
  long p = ::syscall(SYS_mmap, nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0L);
  return p == -1 ? nullptr : reinterpret_cast<void*>(p);
}
void sysMunmap(void* addr, size_t length) { ::syscall(SYS_munmap, addr, length); }
void sysClose(int fd) { ::syscall(SYS_close, fd); }

// Relies on errsys and the single flags (errfifo, errtout) being views of the same word: set one,
// read the other.
pci17x4_dmastatus_t flagsOf(uint16_t errsys) {
  pci17x4_dmastatus_t st{};
  st.errsys = errsys;
  return st;
}
uint16_t errsysWith(uint16_t errsys, bool fifo, bool tout) {
  pci17x4_dmastatus_t st = flagsOf(errsys);
  st.errfifo |= fifo ? 1 : 0;
  st.errtout |= tout ? 1 : 0;
  return st.errsys;
}

constexpr unsigned kMinBlockShift = 12;  // a DMA block is at least a page
constexpr unsigned kMaxBlockShift = 30;
constexpr size_t kMaxRingBytes = size_t(1) << 34;
constexpr double kRangeVolts[4] = {5.0, 2.5, 1.0, 0.5};

// Scales volts so that 0 V gives the bias and full scale of the range twice the bias, then clips
// to the sample bits. With code 1 (2.5 V), 1.25 V gives 1.5 times the bias. The range code and
// trigger bit are put above the sample.
uint16_t sampleWord(float volts, unsigned code, bool trigger) {
  const double bias = PCI17X4_DATA_SAMPBIAS, most = PCI17X4_DATA_SAMPMASK;
  double counts = std::nearbyint(double(volts) / kRangeVolts[code] * bias) + bias;
  // Written as a negation so that a NaN also becomes 0 and is not converted to an integer, which
  // would be undefined.
  if (!(counts >= 0))
    counts = 0;
  if (counts > most)
    counts = most;
  return uint16_t(unsigned(counts) | code << PCI17X4_DATA_RANGESHIFT | (trigger ? PCI17X4_DATA_TRIGMASK : 0));
}

}  // namespace

TavaPci17x4StandIn::TavaPci17x4StandIn(bool ulboard, std::shared_ptr<TavaBoardSignal> signal)
    : _ulboard(ulboard), _signal(std::move(signal)) {}

TavaPci17x4StandIn::~TavaPci17x4StandIn() { close(_fd); }

int TavaPci17x4StandIn::open() {
  lock_t lock(_mutex);
  if (_fd >= 0) {
    errno = EBUSY;
    return -1;
  }
  // The file is empty until _setup() gives it the ring's size. If it cannot be made, _fd stays -1
  // and the board can be opened again. Registers and faults that have not struck yet carry over
  // from the last opening.
  _fd = ::memfd_create("pci17x4 ring", MFD_CLOEXEC);
  // A new opening starts without the faults that struck the last run.
  _errsys = 0;
  _stalled = false;
  _ioFailing = false;
  return _fd;
}

void TavaPci17x4StandIn::close(int fd) {
  lock_t lock(_mutex);
  if (fd < 0 || fd != _fd)
    return;
  // The DMA must be at rest before the ring is unmapped, since a block may be being written to it
  // without the lock.
  _stop(lock);
  _releaseRing();
  sysClose(_fd);
  _fd = -1;
}

bool TavaPci17x4StandIn::mappable(size_t length, long offset) const {
  lock_t lock(_mutex);
  return _ring && offset == 0 && length > 0 && length <= _ringBytes;
}

int TavaPci17x4StandIn::ioctl(int fd, unsigned long cmd, void* arg) {
  lock_t lock(_mutex);
  if (fd < 0 || fd != _fd) {
    errno = EBADF;
    return -1;
  }
  // Faults already due are applied first, so this very request meets them even in PACE_MANUAL,
  // where no producer thread looks for them.
  if (_running)
    _faultsAllowMore();
  auto failing = _failing.find(cmd);
  if (failing != _failing.end() && failing->second > 0) {
    --failing->second;
    errno = EIO;
    return -1;
  }
  if (_ioFailing && (cmd == IOCTL_PCI17X4_DMA_STATUS || cmd == IOCTL_PCI17X4_DMA_WAIT)) {
    errno = EIO;
    return -1;
  }
  if (!arg && (cmd == IOCTL_PCI17X4_REGISTER_IO || cmd == IOCTL_PCI17X4_DMA_SETUP || cmd == IOCTL_PCI17X4_DMA_STATUS ||
               cmd == IOCTL_PCI17X4_DMA_WAIT)) {
    errno = EFAULT;
    return -1;
  }
  switch (cmd) {
    case IOCTL_PCI17X4_REGISTER_IO:
      return _register(*static_cast<pci17x4_register_t*>(arg));
    case IOCTL_PCI17X4_DMA_SETUP:
      return _setup(*static_cast<pci17x4_dmasetup_t*>(arg), lock);
    case IOCTL_PCI17X4_DMA_STATUS:
      _status(*static_cast<pci17x4_dmastatus_t*>(arg));
      return 0;
    case IOCTL_PCI17X4_DMA_WAIT:
      return _wait(*static_cast<pci17x4_dmastatus_t*>(arg), lock);
    case IOCTL_PCI17X4_DMA_START:
      // Without a ring, filling the first block would write through a null pointer.
      if (!_ring) {
        errno = EINVAL;
        return -1;
      }
      _start(lock);
      return 0;
    case IOCTL_PCI17X4_DMA_STOP:
      _stop(lock);
      return 0;
  }
  errno = ENOTTY;
  return -1;
}

int TavaPci17x4StandIn::_register(pci17x4_register_t& reg) {
  unsigned bytes = reg.size / 8u;
  bool read = reg.flags & PCI17X4_IOCTL_REGISTER_READ, write = reg.flags & PCI17X4_IOCTL_REGISTER_WRITE;
  // Exactly one of read and write must be asked for, and the access must end within the 64 bytes:
  // 32 bits at index 60 end at 64 and pass, at index 62 they end at 66 and are refused.
  if ((reg.size != 8 && reg.size != 16 && reg.size != 32) || reg.index + bytes > sizeof _regs || read == write ||
      (reg.flags & PCI17X4_IOCTL_REGISTER_PLX)) {
    errno = EINVAL;
    return -1;
  }
  if (write) {
    std::memcpy(_regs + reg.index, &reg.value, bytes);
    _changed.notify_all();  // a waiter's board may have lost or gained its clock
  } else {
    reg.value = 0;
    std::memcpy(&reg.value, _regs + reg.index, bytes);
  }
  // Keeps the first LOG_LIMIT accesses and drops later ones until clearLog(). A read is logged
  // with the value it returned; refused accesses are not logged.
  if (_log.size() < LOG_LIMIT)
    _log.push_back(reg);
  return 0;
}

int TavaPci17x4StandIn::_setup(const pci17x4_dmasetup_t& setup, lock_t& lock) {
  size_t bytes = size_t(setup.numblocks) << setup.blockshift;
  if (_running) {
    errno = EBUSY;
    return -1;
  }
  // The ring limit also bounds the count for large blocks: at blockshift 30 at most 16 blocks fit
  // into 2^34 bytes.
  if (setup.numblocks < PCI17X4_IOCTL_MIN_NUMBLOCKS || setup.numblocks > PCI17X4_IOCTL_MAX_NUMBLOCKS ||
      setup.blockshift < kMinBlockShift || setup.blockshift > kMaxBlockShift || bytes > kMaxRingBytes) {
    errno = EINVAL;
    return -1;
  }
  // _stop() clears _running before the last block is finished, so a fill may still be writing to
  // the ring that is about to be unmapped.
  _changed.wait(lock, [&] { return !_filling; });
  _releaseRing();
  if (::ftruncate(_fd, off_t(bytes)) != 0)
    return -1;
  void* ring = sysMmap(bytes, _fd);
  if (!ring) {
    errno = ENOMEM;
    return -1;
  }
  _ring = static_cast<uint8_t*>(ring);
  _ringBytes = bytes;
  _setupRec = setup;
  _readcount = 0;
  return 0;
}

void TavaPci17x4StandIn::_releaseRing() {
  if (_ring)
    sysMunmap(_ring, _ringBytes);
  _ring = nullptr;
  _ringBytes = 0;
  _setupRec = {};
}

void TavaPci17x4StandIn::_status(pci17x4_dmastatus_t& st) const {
  uint16_t erruser = st.erruser;  // the caller's flags are left alone
  st = pci17x4_dmastatus_t{};
  st.setup = _setupRec;
  st.readcount = _readcount;
  st.errsys = _errsys;
  st.erruser = erruser;
  st.pageshift = 12;
  st.running = _running;
  st.ulboard = _ulboard;
}

// The time-out strikes only a board that can deliver no more: a board that
// still delivers is waited for however late a busy machine lets its blocks
// come, so a caller meets exactly the faults it asked for. The set-up
// time-out counts from the moment the board stopped delivering.
int TavaPci17x4StandIn::_wait(pci17x4_dmastatus_t& st, lock_t& lock) {
  uint64_t want = st.readcount;
  auto ended = [&] { return _readcount >= want || _errsys || !_running; };
  ++_waiters;
  _changed.wait(lock, [&] { return ended() || !_delivering(); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(_setupRec.timeout);
  // A time-out is reported through errtout in the record while the call still returns 0. The flag
  // stays in _errsys until the next start or opening, so further waits return at once.
  if (!_changed.wait_until(lock, deadline, ended))
    _errsys = errsysWith(_errsys, false, true);
  --_waiters;
  _status(st);
  return 0;
}

bool TavaPci17x4StandIn::_delivering() const {
  return !_stalled && !flagsOf(_errsys).errfifo && (_pace == PACE_MANUAL || _clocked());
}

bool TavaPci17x4StandIn::_clocked() const {
  // The clock source is in the high byte of the 16-bit register, stored low byte first; shifting
  // it back by 8 lines it up with the mask.
  return (_regs[PCI17X4_CLOCK_REG16 + 1] << 8 & PCI17X4_CLOCK_SRCMASK) == PCI17X4_CLOCK_SRCINT;
}

void TavaPci17x4StandIn::_start(lock_t& lock) {
  if (_running)
    return;
  _changed.wait(lock, [&] { return !_filling; });
  // Assigning to a std::thread that is still joinable would end the process. The lock is dropped
  // for the join because the producer needs it to leave its loop.
  if (_producer.joinable()) {
    lock.unlock();
    _producer.join();
    lock.lock();
  }
  _readcount = 0;
  _errsys = 0;
  _stalled = false;
  _ioFailing = false;
  _running = true;
  if (_pace != PACE_MANUAL)
    _producer = std::thread(&TavaPci17x4StandIn::_produce, this);
}

// Clears _running and wakes everybody, so waiters return and the producer leaves its loop. The
// thread is moved out first so that a second caller does not join it too, and the lock is dropped
// because the producer needs it to finish. The last wait covers a block being filled by advance().
void TavaPci17x4StandIn::_stop(lock_t& lock) {
  _running = false;
  _changed.notify_all();
  if (_producer.joinable()) {
    std::thread producer = std::move(_producer);
    lock.unlock();
    producer.join();
    lock.lock();
  }
  _changed.wait(lock, [&] { return !_filling; });
}

// Scans per second: the board's base clock divided by the low byte's divider code plus
// PCI17X4_CLOCK_DIVBIAS.
double TavaPci17x4StandIn::_rate() const {
  double base = _ulboard ? PCI1714_CLOCKRATE_UL : PCI17X4_CLOCKRATE;
  return base / ((_regs[PCI17X4_CLOCK_REG16] & PCI17X4_CLOCK_DIVMASK) + PCI17X4_CLOCK_DIVBIAS);
}

// A fault for block 3 strikes once three blocks are complete, and is erased so that it strikes
// once. A lap adds a whole ring to the count: 3 becomes 11 with 8 blocks, and the next block still
// goes to slot 3.
bool TavaPci17x4StandIn::_faultsAllowMore() {
  for (auto it = _faults.begin(); it != _faults.end();) {
    if (_readcount < it->second) {
      ++it;
      continue;
    }
    switch (it->first) {
      case FAULT_FIFO:
        _errsys = errsysWith(_errsys, true, false);
        break;
      case FAULT_TIMEOUT:
        _stalled = true;
        break;
      case FAULT_IO:
        _ioFailing = true;
        break;
      case FAULT_LAP:
        _readcount += _setupRec.numblocks;
        break;
    }
    it = _faults.erase(it);
    _changed.notify_all();
  }
  return !_stalled && !flagsOf(_errsys).errfifo;
}

void TavaPci17x4StandIn::_produce() {
  lock_t lock(_mutex);
  auto due = std::chrono::steady_clock::now();
  while (_running) {
    if (!_faultsAllowMore() || !_clocked()) {
      _changed.wait_for(lock, std::chrono::milliseconds(1));
      // Time spent blocked is not made up for; otherwise a burst of overdue blocks would follow
      // once the clock is back.
      due = std::chrono::steady_clock::now();
      continue;
    }
    if (_pace == PACE_PROGRAMMED) {
      // A scan is four 16-bit words, so a block of 65536 bytes holds 8192 scans and takes 8.192 ms
      // at 1 MHz and speed-up 1. Adding to due instead of to the present time keeps the average
      // rate when one block comes late.
      double seconds = double(_setupRec.numblocks ? (1u << _setupRec.blockshift) / 8 : 0) / _rate() / _speedup;
      due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
      if (_changed.wait_until(lock, due, [&] { return !_running; }))
        break;
    }
    _complete(lock);
  }
}

void TavaPci17x4StandIn::_complete(lock_t& lock) {
  const unsigned scans = (1u << _setupRec.blockshift) / 8;
  const uint64_t block = _readcount;
  // Blocks go round the ring: block 10 of a ring of 8 is written to slot 2.
  uint16_t* words = reinterpret_cast<uint16_t*>(_ring + (block % _setupRec.numblocks) * scans * 8);
  // Range codes, rate and signal are taken under the lock, so changes made during the fill count
  // from the next block. Each channel has two range bits: 0x24 gives channels 0 to 3 the codes 0,
  // 1, 2, 0.
  const unsigned ranges = _regs[PCI17X4_RANGE_REG16];
  const double rate = _rate();
  std::shared_ptr<TavaBoardSignal> signal = _signal;
  _filling = true;
  lock.unlock();
  if (signal) {
    std::vector<TavaBoardSignal::analog_t> analog(scans);
    signal->sample(block * scans, scans, rate, analog.data());
    for (unsigned s = 0; s < scans; ++s)
      for (unsigned c = 0; c < 4; ++c)
        words[4 * s + c] = sampleWord(analog[s].volts[c], ranges >> (2 * c) & 3, analog[s].trigger >> c & 1);
  } else {
    uint16_t zero[4];
    for (unsigned c = 0; c < 4; ++c)
      zero[c] = sampleWord(0, ranges >> (2 * c) & 3, false);
    for (unsigned s = 0; s < scans; ++s)
      std::memcpy(words + 4 * s, zero, sizeof zero);
  }
  lock.lock();
  _filling = false;
  // The count rises after the words are written, so a caller who sees it can read the block.
  _readcount = block + 1;
  _changed.notify_all();
}

bool TavaPci17x4StandIn::advance(uint64_t blocks) {
  lock_t lock(_mutex);
  _changed.wait(lock, [&] { return !_filling; });
  if (!_running || _pace != PACE_MANUAL)
    return false;
  // _complete() drops the lock, so a stop or a fault can come between blocks; they are tested
  // again each time, and true may mean fewer blocks than asked for.
  for (uint64_t b = 0; b < blocks && _running && _faultsAllowMore(); ++b)
    _complete(lock);
  return true;
}

void TavaPci17x4StandIn::pace(pace_t mode, double speedup) {
  lock_t lock(_mutex);
  _pace = mode;
  // The speed-up is a divisor in _produce(), so zero, negative values and NaN become 1.
  _speedup = speedup > 0 ? speedup : 1.0;
}

void TavaPci17x4StandIn::signal(std::shared_ptr<TavaBoardSignal> signal) {
  lock_t lock(_mutex);
  _signal = std::move(signal);
}

void TavaPci17x4StandIn::fault(fault_t kind, uint64_t block) {
  lock_t lock(_mutex);
  // One entry per kind: a second call replaces a fault that has not struck yet. On a running
  // board, a block count already reached makes it strike at once.
  _faults[kind] = block;
  if (_running)
    _faultsAllowMore();
}

void TavaPci17x4StandIn::failIoctl(unsigned long cmd, unsigned count) {
  lock_t lock(_mutex);
  _failing[cmd] = count;
}

uint32_t TavaPci17x4StandIn::reg(uint16_t index, uint8_t bits) const {
  lock_t lock(_mutex);
  uint32_t value = 0;
  // An access beyond the register file gives 0. At most 32 bits fit the result, and unlike a
  // driver request this read is not logged.
  if (index + bits / 8u <= sizeof _regs)
    std::memcpy(&value, _regs + index, bits / 8u);
  return value;
}

std::vector<pci17x4_register_t> TavaPci17x4StandIn::registerLog() const {
  lock_t lock(_mutex);
  return _log;
}

void TavaPci17x4StandIn::clearLog() {
  lock_t lock(_mutex);
  _log.clear();
}

uint64_t TavaPci17x4StandIn::readcount() const {
  lock_t lock(_mutex);
  return _readcount;
}

pci17x4_dmasetup_t TavaPci17x4StandIn::setup() const {
  lock_t lock(_mutex);
  return _setupRec;
}

bool TavaPci17x4StandIn::running() const {
  lock_t lock(_mutex);
  return _running;
}

unsigned TavaPci17x4StandIn::waiters() const {
  lock_t lock(_mutex);
  return _waiters;
}

bool TavaPci17x4StandIn::opened() const {
  lock_t lock(_mutex);
  return _fd >= 0;
}
