// The A/D board driver's records, ioctl numbers, register map and board
// constants: the driver's own wire format, shared by the board interface
// (pci17x4) and any stand-in for the driver. Little-endian, packed as the
// driver lays them out; the sizes and ioctl numbers are pinned below.
#pragma once

#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>

// One register access (IOCTL_PCI17X4_REGISTER_IO).
struct pci17x4_register_t {
  uint16_t index;  // register offset on the board
  uint8_t size;    // access width in bits: 8, 16 or 32
  uint8_t flags;   // PCI17X4_IOCTL_REGISTER_*
  uint32_t value;  // written, or read (0 on the way in)
};

// The DMA ring's set-up (IOCTL_PCI17X4_DMA_SETUP).
struct pci17x4_dmasetup_t {
  uint32_t numblocks;  // blocks in the ring
  uint8_t blockshift;  // log2 of the block size in bytes
  uint8_t armtrigger;  // 1: arm the trigger input with the DMA
  uint16_t timeout;    // longest IOCTL_PCI17X4_DMA_WAIT, ms
};

// DMA status (IOCTL_PCI17X4_DMA_STATUS, IOCTL_PCI17X4_DMA_WAIT).
struct pci17x4_dmastatus_t {
  pci17x4_dmasetup_t setup;
  uint64_t readcount;  // blocks completed since the DMA started
  union {
    uint32_t error;  // non-zero when any flag is set
    struct {
      uint16_t errsys;   // the driver's flags
      uint16_t erruser;  // the caller's flags, left alone by the driver
    };
    struct {
      uint8_t errfifo;  // board FIFO overflow (driver)
      uint8_t errtout;  // wait timed out (driver)
      uint8_t errbuf;   // ring overrun (caller)
      uint8_t errio;    // an ioctl failed (caller)
    };
  };
  uint8_t pageshift;  // the driver's page shift (not used)
  uint8_t running;    // DMA running
  uint8_t ulboard;    // "UL" variant: 20 MHz base clock, 8192-sample FIFO
  uint8_t unused;
};

// Register access flags.
enum : uint8_t {
  PCI17X4_IOCTL_REGISTER_WRITE = 1,
  PCI17X4_IOCTL_REGISTER_READ = 2,
  PCI17X4_IOCTL_REGISTER_PLX = 4,  // bridge registers; not used
  PCI17X4_IOCTL_REGISTER_IMMEDIATE = 64,
};

// Ring limits the driver accepts.
enum : uint32_t { PCI17X4_IOCTL_MIN_NUMBLOCKS = 4, PCI17X4_IOCTL_MAX_NUMBLOCKS = 1048576 };

// ioctl commands, type 'A'.
enum : unsigned long {
  IOCTL_PCI17X4 = 65,
  IOCTL_PCI17X4_REGISTER_IO = 0xc0084101,
  IOCTL_PCI17X4_DMA_SETUP = 0x80084102,
  IOCTL_PCI17X4_DMA_STATUS = 0xc0184103,
  IOCTL_PCI17X4_DMA_WAIT = 0xc0184104,
  IOCTL_PCI17X4_DMA_START = 0x4105,
  IOCTL_PCI17X4_DMA_STOP = 0x4106,
};

// Sample word as the board delivers it.
enum : uint16_t {
  PCI17X4_DATA_SAMPMASK = 4095,
  PCI17X4_DATA_SAMPBITS = 12,
  PCI17X4_DATA_SAMPBIAS = 2048,  // zero volts (offset binary)
  PCI17X4_DATA_RANGEMASK = 0x3000,
  PCI17X4_DATA_RANGESHIFT = 12,
  PCI17X4_DATA_OVFMASK = 0x4000,   // FIFO overflow
  PCI17X4_DATA_TRIGMASK = 0x8000,  // trigger input active
};

// Range codes (two bits per channel in the range register and the samples).
enum : uint8_t { PCI17X4_RANGE_5_0V = 0, PCI17X4_RANGE_2_5V = 1, PCI17X4_RANGE_1_0V = 2, PCI17X4_RANGE_0_5V = 3 };

// Board registers, offsets in bytes; 16-bit unless named _REG32.
enum : uint16_t {
  PCI17X4_DATA_0_REG16 = 0,
  PCI17X4_DATA_1_REG16 = 2,
  PCI17X4_DATA_2_REG16 = 4,
  PCI17X4_DATA_3_REG16 = 6,
  PCI17X4_DATA_01_REG32 = 0,
  PCI17X4_DATA_23_REG32 = 4,
  PCI17X4_RANGE_REG16 = 8,
  PCI17X4_ADCENABLE_REG16 = 10,
  PCI17X4_CLOCK_REG16 = 12,
  PCI17X4_TRIGGER_REG16 = 14,
  PCI17X4_FIFOCTR_REG32 = 16,
  PCI17X4_FIFOCTR_01_REG16 = 16,
  PCI17X4_FIFOCTR_23_REG16 = 18,
  PCI17X4_FIFOSTAT_REG32 = 16,
  PCI17X4_FIFOSTAT_01_REG16 = 16,
  PCI17X4_FIFOSTAT_23_REG16 = 18,
  PCI17X4_FIFOLEVEL_0_REG16 = 20,
  PCI17X4_FIFOLEVEL_1_REG16 = 22,
  PCI17X4_FIFOLEVEL_2_REG16 = 24,
  PCI17X4_FIFOLEVEL_3_REG16 = 26,
  PCI17X4_FIFOLEVEL_01_REG32 = 20,
  PCI17X4_FIFOLEVEL_23_REG32 = 24,
  PCI17X4_DMACOUNTER_REG16 = 28,
  PCI17X4_DMACRESET_REG16 = 30,
  PCI17X4_IRQ_REG16 = 32,
  PCI17X4_DMAREQUEST_REG16 = 32,
  PCI17X4_IRQCLEAR_REG16 = 34,
  PCI17X4_ATRIGLEVEL_REG16 = 36,
  PCI17X4_DMACHRESET_REG16 = 48,
  PCI17X4_DMADATA_REG32 = 48,
};

// Register bits.
enum : uint32_t {
  PCI17X4_ADCENABLE_CH0 = 1,
  PCI17X4_ADCENABLE_CH1 = 2,
  PCI17X4_ADCENABLE_CH2 = 4,
  PCI17X4_ADCENABLE_CH3 = 8,
  PCI17X4_ADCENABLE_ALL = 15,

  PCI17X4_CLOCK_DIVMASK = 255,
  PCI17X4_CLOCK_DIVBIAS = 1,  // the board divides by the field + 1
  PCI17X4_CLOCK_MINDIV = 2,
  PCI17X4_CLOCK_MAXDIV = 256,
  PCI17X4_CLOCK_SRCMASK = 0x300,
  PCI17X4_CLOCK_SRCINT = 0,
  PCI17X4_CLOCK_SRCEXT0 = 0x100,
  PCI17X4_CLOCK_SRCEXT1 = 0x200,
  PCI17X4_CLOCK_SRCOFF = 0x300,

  PCI17X4_TRIGGER_MODEMASK = 7,
  PCI17X4_TRIGGER_MODESOFT = 0,
  PCI17X4_TRIGGER_MODEPACER = 1,
  PCI17X4_TRIGGER_MODEPOST = 2,
  PCI17X4_TRIGGER_MODEDELAY = 3,
  PCI17X4_TRIGGER_MODEABOUT = 4,
  PCI17X4_TRIGGER_SRCMASK = 0x70,
  PCI17X4_TRIGGER_SRCCH0 = 0,
  PCI17X4_TRIGGER_SRCCH1 = 0x10,
  PCI17X4_TRIGGER_SRCCH2 = 0x20,
  PCI17X4_TRIGGER_SRCCH3 = 0x30,
  PCI17X4_TRIGGER_SRCEXT = 0x40,
  PCI17X4_TRIGGER_FALLING = 0x80,
  PCI17X4_TRIGGER_DMATC = 0x4000,
  PCI17X4_TRIGGER_FLAG = 0x8000,

  PCI17X4_FIFOCTR_CLEAR = 1,
  PCI17X4_FIFOCTR_RESET = 2,
  PCI17X4_FIFOSTAT_EMPTY = 1,
  PCI17X4_FIFOSTAT_HFULL = 2,
  PCI17X4_FIFOSTAT_FULL = 4,
  PCI17X4_FIFOSTAT_AEMPTY = 16,
  PCI17X4_FIFOSTAT_AFULL = 32,

  PCI17X4_IRQ_CH0HF = 1,
  PCI17X4_IRQ_CH0AF = 2,
  PCI17X4_IRQ_CH1HF = 4,
  PCI17X4_IRQ_CH1AF = 8,
  PCI17X4_IRQ_CH2HF = 16,
  PCI17X4_IRQ_CH2AF = 32,
  PCI17X4_IRQ_CH3HF = 64,
  PCI17X4_IRQ_CH3AF = 128,
  PCI17X4_IRQ_DMATC = 256,
  PCI17X4_IRQ_ENABLE = 0x8000,
  PCI17X4_IRQ_REQUEST = 0x8000,
  PCI17X4_DMAREQUEST_FIFO0 = 0,
  PCI17X4_DMAREQUEST_FIFO2 = 1,

  PCI17X4_ATRIGLEVEL_BITS = 8,
};

// Board constants, Hz and samples.
enum : uint32_t {
  PCI17X4_CLOCKRATE = 60000000,
  PCI1714_CLOCKRATE_UL = 20000000,
  PCI17X4_MAXSAMPRATE = 30000000,
  PCI17X4_MINSAMPRATE = 234375,
  PCI1714_MAXSAMPRATE_UL = 10000000,
  PCI1714_MINSAMPRATE_UL = 78125,
  PCI17X4_FIFOSIZE = 32768,
  PCI1714_FIFOSIZE_UL = 8192,
};

static_assert(sizeof(pci17x4_register_t) == 8);
static_assert(sizeof(pci17x4_dmasetup_t) == 8);
static_assert(sizeof(pci17x4_dmastatus_t) == 24);
static_assert(offsetof(pci17x4_register_t, value) == 4);
static_assert(offsetof(pci17x4_dmasetup_t, blockshift) == 4 && offsetof(pci17x4_dmasetup_t, timeout) == 6);
static_assert(offsetof(pci17x4_dmastatus_t, readcount) == 8 && offsetof(pci17x4_dmastatus_t, error) == 16);
static_assert(offsetof(pci17x4_dmastatus_t, errio) == 19 && offsetof(pci17x4_dmastatus_t, erruser) == 18);
static_assert(offsetof(pci17x4_dmastatus_t, pageshift) == 20 && offsetof(pci17x4_dmastatus_t, ulboard) == 22);
static_assert(IOCTL_PCI17X4_REGISTER_IO == _IOWR(IOCTL_PCI17X4, 1, pci17x4_register_t));
// The driver numbers its set-up command as a read, though the record goes to it.
static_assert(IOCTL_PCI17X4_DMA_SETUP == _IOR(IOCTL_PCI17X4, 2, pci17x4_dmasetup_t));
static_assert(IOCTL_PCI17X4_DMA_STATUS == _IOWR(IOCTL_PCI17X4, 3, pci17x4_dmastatus_t));
static_assert(IOCTL_PCI17X4_DMA_WAIT == _IOWR(IOCTL_PCI17X4, 4, pci17x4_dmastatus_t));
static_assert(IOCTL_PCI17X4_DMA_START == _IO(IOCTL_PCI17X4, 5));
static_assert(IOCTL_PCI17X4_DMA_STOP == _IO(IOCTL_PCI17X4, 6));
