// TavaProcessorAcqThreadPci17x4: the acquisition thread "daq pci17x4" that
// reads the A/D board. It opens the first board it finds, sets the
// configured sample rate and input ranges, and then takes the DMA ring in
// raw blocks of 262144 scans: each block is stamped by the block clock, its
// once-per-revolution tags are found, its samples are converted in place and
// it goes to the pipeline. The samples stay in the DMA ring; the block's
// hand-back hook gives them to the board when the pipeline lets the block
// go (in the order the blocks were made). Between blocks the thread applies
// the input-range steps that adjustRange asks for.
//
// A board error ends the thread with "ADC error (fifo=%d, tout=%d, io=%d,
// buf=%d)" after TavaProcessor::error(this).
//
// Threads: adjustRange runs on the main thread (the wanted ranges are
// atomic); the hand-back hook on whichever thread drops a block's last
// reference; everything else on the thread itself. The block clock reads
// the host's now(), so tests can run the board on a clock of their own.
#pragma once

#include <atomic>
#include <memory>

#include "TavaConfig.h"
#include "TavaPci17x4Tags.h"
#include "TavaProcessor.h"
#include "pci17x4.h"

class TavaProcessorAcqThreadPci17x4 : public TavaProcessor::acqthread_t {
 public:
  // The boards tried, in order; the first that opens is used.
  struct candidate_t {
    const char* node;
    unsigned numScans;  // scans per DMA block
    unsigned needsOff;  // tag-free scans before a new tag counts
  };
  static const candidate_t candidates[3];
  enum : unsigned { WAIT_MS = 1000 };  // longest wait in the driver for a block

  // Opens and sets up the board for proc's configuration; null with the
  // reason in errors when that fails.
  static TavaProcessor::acqthread_t* create(TavaProcessor& proc, index_t nblk, UtilString& errors);
  ~TavaProcessorAcqThreadPci17x4() override;

  // dir >= 1: one step toward +-5 V; dir < 0: one toward +-0.5 V; false for
  // dir 0, at the end of the ranges, or for a channel above 3.
  bool adjustRange(unsigned int chidx, int dir) override;
  static pci17x4::range_t mapRange(TavaConfig::channel_t::range_t range);

 protected:
  void _run() override;

 private:
  TavaProcessorAcqThreadPci17x4(TavaProcessor& proc, pci17x4* adc, const candidate_t& board);
  // The raw block's hand-back hook.
  static void _freeScans(TavaData::scan_t* scans, void* self);
  void _applyRanges();
  void _fixup(TavaData::data_t& raw);
  [[noreturn]] void _boardError();

  std::unique_ptr<pci17x4> _adc;
  TavaPci17x4Tags _tags;
  pci17x4::range_t _current[TavaData::NUM_CHANNELS];
  std::atomic<pci17x4::range_t> _target[TavaData::NUM_CHANNELS];
};
