// pci17x4: user-space interface to one four-channel 12-bit A/D board through
// its kernel driver's character device (records and numbers: pci17x4api.h).
//
// Ownership and threads: one handle belongs to the one thread that reads the
// board (the acquisition thread), except freeScans, which any thread may
// call to give back scans it was handed; it writes only the free count and
// reads the ring geometry. Samples are never copied: readScans returns a
// pointer into the mapped DMA ring, valid until those scans are given back
// with freeScans or the handle is deleted.
//
// The driver is reached through a narrow seam (open, ioctl, mmap, munmap,
// close): the real system calls unless a stand-in is installed with
// useSystem before the handle is opened.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "pci17x4api.h"

class pci17x4 {
 public:
  enum { NUMCHANNELS = 4 };
  // One scan: a sample of each channel, as the board delivers it.
  struct datascan_t {
    int16_t data[NUMCHANNELS];
  };
  static_assert(sizeof(datascan_t) == 8);

  enum range_t : int {
    RANGE_5_0V = PCI17X4_RANGE_5_0V,
    RANGE_2_5V = PCI17X4_RANGE_2_5V,
    RANGE_1_0V = PCI17X4_RANGE_1_0V,
    RANGE_0_5V = PCI17X4_RANGE_0_5V,
  };

  // The calls that reach the driver.
  struct system_t {
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long cmd, void* arg);
    void* (*mmap)(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
    int (*munmap)(void* addr, size_t length);
    int (*close)(int fd);
  };
  // The real system calls.
  static const system_t& realSystem();
  // Installs the calls later opens use (null: the real ones); returns the
  // previous set. Call it while no handle is being opened.
  static const system_t* useSystem(const system_t* sys);

  // Opens the device read/write and probes it with a status request;
  // null when either fails.
  static pci17x4* open(const char* devname);
  // "/dev/pci1744e<number>" when ex, else "/dev/pci1714ul<number>" when ul,
  // else "/dev/pci1714u<number>".
  static pci17x4* open(int number, bool ul, bool ex);

  // Takes fd (closed by the destructor); reads the status and the range
  // register.
  explicit pci17x4(int fd);
  // Unmaps the ring and closes the device.
  ~pci17x4();
  pci17x4(const pci17x4&) = delete;
  pci17x4& operator=(const pci17x4&) = delete;

  // Sets up and maps a ring of bufferscans / blockscans blocks of blockscans
  // scans. False when blockscans is 0, does not divide bufferscans, or
  // blockscans × 8 is not a power of two, when the driver refuses the set-up
  // or the ring cannot be mapped.
  bool configure(unsigned bufferscans, unsigned blockscans, unsigned toutms, bool usetrigger);

  // The base clock divided by the divider now set.
  double sampleRate();
  // Sets the nearest divider for rate; false outside the board's range or
  // when a register access fails. The caller compares sampleRate() with
  // what it asked for.
  bool sampleRate(double rate);
  // A channel's range code; range_t(-1) for a channel above 3.
  range_t range(unsigned ch) const;
  // False for ch above 3 or r outside 0..3 (nothing written), or when the
  // register write fails.
  bool range(unsigned ch, range_t r);

  // Starts sampling and DMA; nothing without a mapped ring or with an error
  // in the status. A failed start shows in the first readScans.
  void start();
  void stop();

  // The next count scans of the ring (count a non-zero multiple of
  // blockScans()), waiting in the driver up to the set-up time-out when they
  // are not complete yet. Null when they are still not complete (ask again)
  // or on an error, which status() then shows; after a ring overrun every
  // call returns null.
  datascan_t* readScans(unsigned count);
  // Gives back count scans at scans; they must be the oldest not yet given
  // back (the order of reading). False, changing nothing, otherwise.
  bool freeScans(const datascan_t* scans, unsigned count);

  // Scans held by the ring and the caller (0 unless running).
  unsigned bufferFull();
  bool isUlBoard() const { return _dmaStatus.ulboard != 0; }
  double minSampleRate() const { return isUlBoard() ? PCI1714_MINSAMPRATE_UL : PCI17X4_MINSAMPRATE; }
  double maxSampleRate() const { return isUlBoard() ? PCI1714_MAXSAMPRATE_UL : PCI17X4_MAXSAMPRATE; }
  unsigned blockSize() const { return 1u << _ringShift; }
  unsigned blockScans() const { return blockSize() / sizeof(datascan_t); }
  unsigned bufferSize() const { return _ringBlocks * blockSize(); }
  unsigned bufferBlocks() const { return _ringBlocks; }
  // Refreshes and returns the status, with the caller's flags.
  pci17x4_dmastatus_t status();

 private:
  uint32_t _inb(uint16_t port, bool immediate = false) { return _in(port, 8, immediate); }
  uint32_t _inw(uint16_t port, bool immediate = false) { return _in(port, 16, immediate); }
  uint32_t _inl(uint16_t port, bool immediate = false) { return _in(port, 32, immediate); }
  bool _outb(uint16_t port, uint32_t data, bool immediate = false) { return _out(port, 8, data, immediate); }
  bool _outw(uint16_t port, uint32_t data, bool immediate = false) { return _out(port, 16, data, immediate); }
  bool _outl(uint16_t port, uint32_t data, bool immediate = false) { return _out(port, 32, data, immediate); }
  // All ones when the access fails.
  uint32_t _in(uint16_t port, uint8_t size, bool immediate);
  bool _out(uint16_t port, uint8_t size, uint32_t data, bool immediate);
  // Sets errio when the ioctl fails.
  bool _ioctl(unsigned long cmd, void* arg);
  // The driver's status; the caller's flags stay as they were.
  void _getStatus();
  size_t _mapSize() const { return size_t(_ringBlocks) << _ringShift; }
  void _unmap();
  datascan_t* _scan(uint64_t block) const { return _dmaBuffer + (block % _ringBlocks) * blockScans(); }
  uint32_t _clockDivider() { return _inw(PCI17X4_CLOCK_REG16) & PCI17X4_CLOCK_DIVMASK; }
  double _baseClock() const { return isUlBoard() ? PCI1714_CLOCKRATE_UL : PCI17X4_CLOCKRATE; }

  pci17x4_dmastatus_t _dmaStatus;
  // Blocks handed to the caller since the last start.
  std::atomic<uint64_t> _readCount;
  // Blocks the caller has given back since the last start; written by the
  // thread releasing blocks, read by the reading thread.
  std::atomic<uint64_t> _freeCount;
  datascan_t* _dmaBuffer;
  uint32_t _rangeBits;
  int _fd;
  const system_t& _sys;
  // The ring's geometry as the driver set it up: written only by configure
  // (never while blocks are out), so freeScans may read it from any thread.
  uint32_t _ringBlocks = 0;
  uint8_t _ringShift = 0;
};
