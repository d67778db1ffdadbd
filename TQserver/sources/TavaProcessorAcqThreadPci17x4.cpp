/*
 * Joins the board, the block clock, tag detection and conversion into one loop. create opens a
 * board and sets it up; _run takes a block from the ring, stamps it, passes it through _fixup and
 * dispatches it, and _freeScans later returns its scans. Range requests reach the loop through the
 * atomic _target, while _current holds what the board was last told.
 */
#include "TavaProcessorAcqThreadPci17x4.h"

#include "TavaBlockClock.h"
#include "TavaPci17x4Samples.h"

const TavaProcessorAcqThreadPci17x4::candidate_t TavaProcessorAcqThreadPci17x4::candidates[3] = {
    {"/dev/pci1744e0", 4096, 65536},
    {"/dev/pci1714u0", 2048, 1024},
    {"/dev/pci1714ul0", 4096, 1024},
};

pci17x4::range_t TavaProcessorAcqThreadPci17x4::mapRange(TavaConfig::channel_t::range_t range) {
  switch (range) {
    case TavaConfig::channel_t::RANGE_0_5V:
      return pci17x4::RANGE_0_5V;
    case TavaConfig::channel_t::RANGE_1_0V:
      return pci17x4::RANGE_1_0V;
    case TavaConfig::channel_t::RANGE_2_5V:
      return pci17x4::RANGE_2_5V;
    default:
      return pci17x4::RANGE_5_0V;
  }
}

TavaProcessor::acqthread_t* TavaProcessorAcqThreadPci17x4::create(TavaProcessor& proc, index_t nblk,
                                                                  UtilString& errors) {
  for (const candidate_t& board : candidates) {
    pci17x4* adc = pci17x4::open(board.node);
    if (!adc)
      continue;
    // From here the thread object owns the board, so the early returns below release both. A board
    // that opens but fails its setup ends the search; the next node is not tried.
    std::unique_ptr<TavaProcessorAcqThreadPci17x4> thread(new TavaProcessorAcqThreadPci17x4(proc, adc, board));
    double rate = proc.sampleRate();
    // The rate read back must match exactly, so a board that settles on a nearby rate is refused
    // as well.
    if (!adc->sampleRate(rate) || adc->sampleRate() != rate) {
      errors = "Invalid sample rate";
      return nullptr;
    }
    if (!adc->configure(nblk * TavaData::RAW_BLOCKSIZE, board.numScans, WAIT_MS, true)) {
      errors = "Insufficient memory for ADC buffer";
      return nullptr;
    }
    return thread.release();
  }
  errors = "Can not open A/D device";
  return nullptr;
}

TavaProcessorAcqThreadPci17x4::TavaProcessorAcqThreadPci17x4(TavaProcessor& proc, pci17x4* adc,
                                                             const candidate_t& board)
    : acqthread_t(proc, "daq pci17x4"), _adc(adc), _tags(board.needsOff) {
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    _current[c] = mapRange(proc.host().channels[c].range);
    _target[c] = _current[c];
    _adc->range(c, _current[c]);
  }
}

// kill is called here because _adc and _tags, which _run uses, are destroyed before the base class
// destructor gets its turn.
TavaProcessorAcqThreadPci17x4::~TavaProcessorAcqThreadPci17x4() { kill(TavaProcessor::ACQ_KILL_US); }

bool TavaProcessorAcqThreadPci17x4::adjustRange(unsigned int chidx, int dir) {
  if (chidx >= TavaData::NUM_CHANNELS)
    return false;
  // Steps from the wanted range, not the applied one, so two calls between blocks move two steps.
  // The arithmetic needs the enum to run without gaps from RANGE_5_0V up to RANGE_0_5V.
  pci17x4::range_t target = _target[chidx];
  if (dir >= 1 && target > pci17x4::RANGE_5_0V)
    _target[chidx] = pci17x4::range_t(target - 1);
  else if (dir < 0 && target < pci17x4::RANGE_0_5V)
    _target[chidx] = pci17x4::range_t(target + 1);
  else
    return false;
  return true;
}

void TavaProcessorAcqThreadPci17x4::_run() {
  TavaBlockClock clock(proc.sampleRate(), [this] { return proc.app()->now(); });
  _adc->start();
  while (_active()) {
    _applyRanges();
    pci17x4::datascan_t* scans = _adc->readScans(TavaData::RAW_BLOCKSIZE);
    if (!scans) {
      if (_adc->status().error)
        _boardError();
      // Without a block the clock stays put, so stamps and sample numbers count delivered blocks
      // only.
      continue;
    }
    TavaData raw = TavaData::allocateRaw(proc.hostIndex());
    raw->time = clock.time();
    raw->raw.startSample = clock.sample();
    raw->raw.numTriggers = 0;
    raw->raw.data = reinterpret_cast<TavaData::scan_t*>(scans);
    raw->raw.freeBuffer = _freeScans;
    raw->raw.freeBufferArg = this;
    _fixup(*raw);
    proc.dispatch(std::move(raw));
    clock.next();
  }
  _adc->stop();
}

void TavaProcessorAcqThreadPci17x4::_boardError() {
  // The status is read before the board is stopped, for use in the message. _error comes last
  // because it does not return.
  pci17x4_dmastatus_t st = _adc->status();
  _adc->stop();
  proc.error(this);
  _error("ADC error (fifo=%d, tout=%d, io=%d, buf=%d)", st.errfifo, st.errtout, st.errio, st.errbuf);
}

void TavaProcessorAcqThreadPci17x4::_applyRanges() {
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    // Loaded once, so the board and _current get the same value even if adjustRange changes it
    // meanwhile.
    pci17x4::range_t target = _target[c];
    if (target != _current[c]) {
      _adc->range(c, target);
      _current[c] = target;
    }
  }
}

void TavaProcessorAcqThreadPci17x4::_fixup(TavaData::data_t& raw) {
  // Must come before convert, which overwrites the words and their trigger bits.
  _tags.detect(raw);
  bool invert[TavaData::NUM_CHANNELS];
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c)
    invert[c] = proc.app()->_invert[c];
  TavaPci17x4Samples::convert(raw, invert);
}

void TavaProcessorAcqThreadPci17x4::_freeScans(TavaData::scan_t* scans, void* self) {
  auto* thread = static_cast<TavaProcessorAcqThreadPci17x4*>(self);
  // A stopped board's ring is dropped with the board; nothing goes back.
  if (thread->_active() && thread->running())
    thread->_adc->freeScans(reinterpret_cast<pci17x4::datascan_t*>(scans), TavaData::RAW_BLOCKSIZE);
}
