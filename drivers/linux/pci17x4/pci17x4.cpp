/*
 * Drives a data acquisition board through its device file: register access and DMA control go
 * through ioctl, and samples are read straight from a ring buffer mapped from the driver. The
 * calling order is open, configure, start, then pairs of readScans and freeScans, and stop.
 * Progress is kept as running block counts: the driver's readcount, _readCount for blocks handed
 * out and _freeCount for blocks given back. _dmaStatus caches the driver's last report together
 * with errors noted on this side.
 */
#include "pci17x4.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// open and ioctl are variadic in the C library, so these wrappers give them the fixed signatures
// the table needs; the other three fit directly.
int realOpen(const char* path, int flags) { return ::open(path, flags); }
int realIoctl(int fd, unsigned long cmd, void* arg) { return ::ioctl(fd, cmd, arg); }

const pci17x4::system_t kReal = {realOpen, realIoctl, ::mmap, ::munmap, ::close};
const pci17x4::system_t* gSystem = &kReal;

}  // namespace

const pci17x4::system_t& pci17x4::realSystem() { return kReal; }

// Returns the previous table so that the caller can put it back; null selects the real calls. An
// object picks its table when constructed, so a later switch does not redirect it.
const pci17x4::system_t* pci17x4::useSystem(const system_t* sys) {
  const system_t* old = gSystem;
  gSystem = sys ? sys : &kReal;
  return old;
}

pci17x4* pci17x4::open(const char* devname) {
  const system_t& sys = *gSystem;
  int fd = sys.open(devname, O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  // The status request doubles as a probe: a file that opens but does not answer it is closed
  // again and gives null.
  pci17x4_dmastatus_t probe{};
  if (sys.ioctl(fd, IOCTL_PCI17X4_DMA_STATUS, &probe) < 0) {
    sys.close(fd);
    return nullptr;
  }
  return new pci17x4(fd);
}

pci17x4* pci17x4::open(int number, bool ul, bool ex) {
  char name[64];
  // ex takes precedence over ul: number 0 gives /dev/pci1744e0 with ex, /dev/pci1714ul0 with ul
  // alone and /dev/pci1714u0 with neither.
  std::snprintf(name, sizeof name, "/dev/pci17%s%d", ex ? "44e" : ul ? "14ul" : "14u", number);
  return open(name);
}

pci17x4::pci17x4(int fd)
    : _dmaStatus{}, _readCount(0), _freeCount(0), _dmaBuffer(nullptr), _rangeBits(0), _fd(fd), _sys(*gSystem) {
  _getStatus();
  _rangeBits = _inw(PCI17X4_RANGE_REG16) & 0xFFFF;
}

// Closing the descriptor does not end a mapping, so the ring has to be unmapped explicitly.
pci17x4::~pci17x4() {
  _unmap();
  _sys.close(_fd);
}

void pci17x4::_unmap() {
  if (_dmaBuffer)
    _sys.munmap(_dmaBuffer, _mapSize());
  _dmaBuffer = nullptr;
  _ringBlocks = 0;
  _ringShift = 0;
}

bool pci17x4::configure(unsigned bufferscans, unsigned blockscans, unsigned toutms, bool usetrigger) {
  uint64_t blockbytes = uint64_t(blockscans) * sizeof(datascan_t);
  // The driver receives the block size as a shift, so it must be a power of two: if a scan took 8
  // bytes, 512 scans would be 4096 bytes, shift 12. The buffer must hold whole blocks.
  if (blockscans == 0 || bufferscans % blockscans != 0 || !std::has_single_bit(blockbytes))
    return false;
  pci17x4_dmasetup_t setup{};
  setup.numblocks = bufferscans / blockscans;
  setup.blockshift = uint8_t(std::countr_zero(blockbytes));
  setup.armtrigger = usetrigger ? 1 : 0;
  setup.timeout = uint16_t(toutms);
  // The old ring goes before the new setup, so after a failed setup or mapping no buffer is left
  // and start does nothing.
  _unmap();
  if (!_ioctl(IOCTL_PCI17X4_DMA_SETUP, &setup))
    return false;
  _getStatus();
  // The mapping follows the geometry in the driver's status, not the values requested.
  _ringBlocks = _dmaStatus.setup.numblocks;
  _ringShift = _dmaStatus.setup.blockshift;
  void* ring = _sys.mmap(nullptr, _mapSize(), PROT_READ | PROT_WRITE, MAP_SHARED, _fd, 0);
  if (ring == MAP_FAILED) {
    _ringBlocks = 0;
    _ringShift = 0;
    return false;
  }
  _dmaBuffer = static_cast<datascan_t*>(ring);
  return true;
}

double pci17x4::sampleRate() { return _baseClock() / (_clockDivider() + PCI17X4_CLOCK_DIVBIAS); }

bool pci17x4::sampleRate(double rate) {
  // Written as a negated test so that NaN is rejected too.
  if (!(rate >= minSampleRate() && rate <= maxSampleRate()))
    return false;
  // Rounds to the nearest divider: a quotient of 3.6 gives 4. The register holds the divider less
  // PCI17X4_CLOCK_DIVBIAS, with 2 as the smallest divider.
  unsigned n = unsigned(_baseClock() / rate + 0.5);
  uint32_t field = n >= PCI17X4_CLOCK_MAXDIV ? PCI17X4_CLOCK_DIVMASK : (n < 2 ? 2 : n) - PCI17X4_CLOCK_DIVBIAS;
  uint32_t clock = _inw(PCI17X4_CLOCK_REG16);
  if (clock == ~0u)
    return false;
  return _outw(PCI17X4_CLOCK_REG16, (clock & ~uint32_t(PCI17X4_CLOCK_DIVMASK)) | field);
}

pci17x4::range_t pci17x4::range(unsigned ch) const {
  if (ch >= NUMCHANNELS)
    return range_t(-1);
  // Two bits per channel: channel 2 occupies bits 4 and 5.
  return range_t((_rangeBits >> (2 * ch)) & 3);
}

bool pci17x4::range(unsigned ch, range_t r) {
  if (ch >= NUMCHANNELS || r < 0 || r > 3)
    return false;
  _rangeBits = (_rangeBits & ~(3u << (2 * ch))) | (uint32_t(r) << (2 * ch));
  return _outw(PCI17X4_RANGE_REG16, _rangeBits);
}

void pci17x4::start() {
  if (!_dmaBuffer || _dmaStatus.error)
    return;
  // The divider is read first because the next clock write replaces the whole register. The clock
  // and trigger get their final values only after the driver has started the DMA.
  uint32_t divider = _clockDivider();
  _outw(PCI17X4_ADCENABLE_REG16, PCI17X4_ADCENABLE_ALL);
  _outw(PCI17X4_CLOCK_REG16, divider | PCI17X4_CLOCK_SRCEXT0);
  _outw(PCI17X4_TRIGGER_REG16, PCI17X4_TRIGGER_MODEPACER | PCI17X4_TRIGGER_SRCEXT);
  _outw(PCI17X4_DMACOUNTER_REG16, 0xFFFF);
  _outw(PCI17X4_DMACRESET_REG16, 0);
  _outw(PCI17X4_IRQCLEAR_REG16, 0);
  _outl(PCI17X4_FIFOCTR_REG32, 0x03030303);
  _outw(PCI17X4_DMACRESET_REG16, 0);
  _outw(PCI17X4_IRQ_REG16,
        PCI17X4_IRQ_ENABLE | PCI17X4_IRQ_CH0AF | PCI17X4_IRQ_CH1AF | PCI17X4_IRQ_CH2AF | PCI17X4_IRQ_CH3AF);
  _outw(PCI17X4_IRQCLEAR_REG16, 0);
  _outw(PCI17X4_DMACHRESET_REG16, 0);
  _outw(PCI17X4_IRQ_REG16, 0);
  // The writes above ignore their results; the error state is tested once here instead.
  if (_dmaStatus.error || !_ioctl(IOCTL_PCI17X4_DMA_START, nullptr))
    return;
  _outw(PCI17X4_CLOCK_REG16, divider, true);
  _outw(PCI17X4_TRIGGER_REG16, PCI17X4_TRIGGER_FLAG | PCI17X4_TRIGGER_SRCEXT | PCI17X4_TRIGGER_MODEPACER, true);
  // Block numbering restarts with each run, and the fresh status supplies the running flag that
  // readScans requires.
  _readCount = 0;
  _freeCount = 0;
  _getStatus();
}

void pci17x4::stop() {
  uint32_t divider = _inw(PCI17X4_CLOCK_REG16, true) & PCI17X4_CLOCK_DIVMASK;
  _outw(PCI17X4_CLOCK_REG16, divider | PCI17X4_CLOCK_SRCOFF, true);
  _ioctl(IOCTL_PCI17X4_DMA_STOP, nullptr);
}

// Hands out the next blocks in place, without copying; they stay in use until freeScans. With 256
// scans per block and _readCount 6, a count of 512 wants readcount to reach 8. The driver is asked
// only when the cached count falls short, and waited for only if a timeout is configured.
pci17x4::datascan_t* pci17x4::readScans(unsigned count) {
  unsigned blockscans = blockScans();
  if (!_dmaStatus.running || _dmaStatus.error || count == 0 || count % blockscans != 0)
    return nullptr;
  uint64_t want = _readCount + count / blockscans;
  if (want > _dmaStatus.readcount) {
    _getStatus();
    if (want > _dmaStatus.readcount && _dmaStatus.setup.timeout != 0) {
      pci17x4_dmastatus_t wait = _dmaStatus;
      wait.readcount = want;
      uint16_t caller = _dmaStatus.erruser;
      if (_ioctl(IOCTL_PCI17X4_DMA_WAIT, &wait)) {
        _dmaStatus = wait;
        _dmaStatus.erruser = caller;
      }
    }
  }
  // With 8 blocks in the ring and 2 freed, a readcount of 10 means every block is filled and
  // unfreed, which is reported as an overrun.
  if (_ringBlocks + _freeCount <= _dmaStatus.readcount) {
    _dmaStatus.errbuf = 1;
    return nullptr;
  }
  if (_dmaStatus.error || _dmaStatus.readcount < want)
    return nullptr;
  datascan_t* scans = _scan(_readCount);
  _readCount = want;
  return scans;
}

bool pci17x4::freeScans(const datascan_t* scans, unsigned count) {
  unsigned blockscans = blockScans();
  if (!scans || !_dmaBuffer || count == 0 || count % blockscans != 0)
    return false;
  // Load and store are separate steps, so only one thread at a time may free. With 6 blocks freed
  // and 8 handed out, returning 3 fails.
  uint64_t freed = _freeCount.load(std::memory_order_relaxed);
  // Only blocks that were handed out come back, oldest first.
  if (scans != _scan(freed) || freed + count / blockscans > _readCount.load(std::memory_order_acquire))
    return false;
  _freeCount.store(freed + count / blockscans, std::memory_order_release);
  return true;
}

unsigned pci17x4::bufferFull() {
  if (!_dmaStatus.running)
    return 0;
  _getStatus();
  // Includes scans handed out but not yet freed.
  return unsigned((_dmaStatus.readcount - _freeCount) * blockScans());
}

pci17x4_dmastatus_t pci17x4::status() {
  _getStatus();
  return _dmaStatus;
}

uint32_t pci17x4::_in(uint16_t port, uint8_t size, bool immediate) {
  pci17x4_register_t reg{port, size,
                         uint8_t(PCI17X4_IOCTL_REGISTER_READ | (immediate ? PCI17X4_IOCTL_REGISTER_IMMEDIATE : 0)), 0};
  // Failure yields all ones, which sampleRate(double) tests for before writing the clock back.
  return _ioctl(IOCTL_PCI17X4_REGISTER_IO, &reg) ? reg.value : ~0u;
}

bool pci17x4::_out(uint16_t port, uint8_t size, uint32_t data, bool immediate) {
  pci17x4_register_t reg{
      port, size, uint8_t(PCI17X4_IOCTL_REGISTER_WRITE | (immediate ? PCI17X4_IOCTL_REGISTER_IMMEDIATE : 0)), data};
  return _ioctl(IOCTL_PCI17X4_REGISTER_IO, &reg);
}

bool pci17x4::_ioctl(unsigned long cmd, void* arg) {
  if (_sys.ioctl(_fd, cmd, arg) >= 0)
    return true;
  _dmaStatus.errio = 1;
  return false;
}

void pci17x4::_getStatus() {
  // Works on a copy so that a failed request keeps the old counts; erruser is carried over from
  // the cached status.
  pci17x4_dmastatus_t fresh = _dmaStatus;
  if (!_ioctl(IOCTL_PCI17X4_DMA_STATUS, &fresh))
    return;
  fresh.erruser = _dmaStatus.erruser;
  _dmaStatus = fresh;
}
