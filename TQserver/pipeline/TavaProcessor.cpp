/*
 * Creates a processor from the host's configuration, starts and stops its threads, and feeds each
 * raw block into the channel queues. create() checks the role and sample rate, then _build() makes
 * the acquisition source, the channels with their queues and threads, and the shared threads,
 * storing each in a member at once so that the destructor can release a half-built pipeline. The
 * channels' queues all count into one _work, which is what drained() reads. stop() has to run
 * before the channels are deleted, because the threads use their queues.
 */
#include "TavaProcessor.h"

#include <cmath>
#include <new>

TavaProcessor::channel_t::channel_t(const TavaConfig::probe_t& probe, const TavaProcessor& proc, unsigned index,
                                    index_t nblk)
    : probe(probe),
      proc(proc),
      index(index),
      rawData(nblk, &proc._work),
      rawPllData(2 * nblk, &proc._work),
      rawRevData(nblk + 256, &proc._work),
      bpsData(256, &proc._work),
      revData(256, &proc._work) {}

// The body runs before the members are destroyed, so both thread objects go while the queues still
// exist.
TavaProcessor::channel_t::~channel_t() {
  delete pllThread;
  delete revThread;
}

// The queues are read one after another, so this is no snapshot while records are still moving.
bool TavaProcessor::idle() const {
  for (const channel_t* ch : _channels)
    if (ch && (ch->rawData.full() || ch->rawPllData.full() || ch->rawRevData.full() || ch->bpsData.full() ||
               ch->revData.full()))
      return false;
  return true;
}

// The fraction is dropped: 1000000 samples/s with blocks of 262144 gives 61.04, hence 61 blocks.
index_t TavaProcessor::numBlocks(double sampleRate) {
  return index_t(sampleRate * double(BUFFER_SECONDS) / double(TavaData::RAW_BLOCKSIZE));
}

uint64_t TavaProcessor::consumerSamples(double sampleRate) {
  const index_t n = numBlocks(sampleRate);
  // Comparing first keeps the difference from passing below zero; 61 blocks leave 53, and 8 or
  // fewer leave 0.
  return n > CONSUMER_MARGIN ? uint64_t(n - CONSUMER_MARGIN) * TavaData::RAW_BLOCKSIZE : 0;
}

TavaProcessor::TavaProcessor(TavaProcessorHost* app)
    : _app(app), _config(app->config()), _daq(_config.daq(index_t(app->_configRole))) {}

TavaProcessor* TavaProcessor::create(TavaProcessorHost* app, UtilString& errors, const threads_t& threads) {
  const TavaConfig& config = app->config();
  if (app->_configRole < 0 || index_t(app->_configRole) >= config.numDaqs()) {
    errors = "No A/D board of this server in the configuration";
    return nullptr;
  }
  // Every source paces and sizes itself by the rate: outside the boards'
  // range it would divide by zero or ask for absurd buffers.
  double rate = config.sampleRate();
  // Written as a negated range test so that a NaN rate is refused too.
  if (!(rate >= double(TavaData::MIN_SAMPLE_RATE) && rate <= double(TavaData::MAX_SAMPLE_RATE))) {
    errors = "Invalid sample rate";
    return nullptr;
  }
  TavaProcessor* proc = new TavaProcessor(app);
  if (threads.check && !threads.check(*proc, errors)) {
    delete proc;
    return nullptr;
  }
  // The checks bound what the threads allocate; memory that still runs
  // out refuses this configuration instead of ending the server.
  try {
    if (proc->_build(threads, errors))
      return proc;
  } catch (const std::bad_alloc&) {
    errors = "Insufficient memory for the processing pipeline";
  }
  // Reached after a failed build and after bad_alloc alike; members not yet set are still null,
  // which the destructor accepts.
  delete proc;
  return nullptr;
}

bool TavaProcessor::_build(const threads_t& threads, UtilString& errors) {
  index_t nblk = numBlocks(sampleRate());
  _acqThread = _createAcqThread(nblk, errors, threads);
  if (!_acqThread)
    return false;
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    const TavaConfig::probe_t* probe = _daq.channels[c].probe;
    if (!probe)
      continue;
    // Stored before the factories run, so they can already find the channel through
    // proc.channel(c).
    channel_t* ch = _channels[c] = new channel_t(*probe, *this, c, nblk);
    if (threads.peak)
      ch->pllThread = threads.peak(*this, c);
    if (threads.rev)
      ch->revThread = threads.rev(*this, c);
  }
  if (threads.rpm)
    _rpmThread = threads.rpm(*this);
  if (threads.out)
    _outThread = threads.out(*this);
  return true;
}

TavaProcessor::acqthread_t* TavaProcessor::_createAcqThread(index_t nblk, UtilString& errors,
                                                            const threads_t& threads) {
  // A data file takes precedence over the simulator, and either one over the board.
  if (_app->_dataFile)
    return _createAcqThreadRawFile(_app->_dataFile, nblk, errors);
  if (_app->_simulated)
    return _createAcqThreadSimulated(nblk, errors);
  if (!threads.board) {
    errors = "Can not open A/D device";
    return nullptr;
  }
  return threads.board(*this, nblk, errors);
}

TavaProcessor::~TavaProcessor() {
  // Without an acquisition thread _build() made nothing else, so there is nothing to stop.
  if (_acqThread)
    stop();
  for (channel_t*& ch : _channels) {
    delete ch;
    ch = nullptr;
  }
  delete _outThread;
  delete _rpmThread;
  delete _acqThread;
  // Blocks are recorded on the acquisition thread, so the file is closed only once that thread is
  // gone.
  _closeRawFile();
}

void TavaProcessor::start() {
  for (channel_t* ch : _channels) {
    if (!ch)
      continue;
    if (ch->pllThread)
      ch->pllThread->start();
    if (ch->revThread)
      ch->revThread->start();
  }
  if (_outThread)
    _outThread->start();
  if (_rpmThread)
    _rpmThread->start();
  // Needs no null test: create() returns only processors that have an acquisition thread.
  _acqThread->start();
}

// Works in three passes: every thread is asked to stop, then the queues are woken, then each
// thread is waited for. A thread woken from a queue thus already has its stop request, and all can
// wind down during the first wait.
void TavaProcessor::stop() {
  auto each = [this](auto&& action) {
    action(_acqThread, long(ACQ_KILL_US));
    action(_rpmThread, long(THREAD_KILL_US));
    action(_outThread, long(THREAD_KILL_US));
    for (channel_t* ch : _channels) {
      if (!ch)
        continue;
      action(ch->pllThread, long(THREAD_KILL_US));
      action(ch->revThread, long(THREAD_KILL_US));
    }
  };
  each([](UtilThread* t, long) {
    if (t)
      t->stop();
  });
  for (channel_t* ch : _channels) {
    if (!ch)
      continue;
    for (datafifo_t* q : {&ch->rawData, &ch->rawPllData, &ch->rawRevData, &ch->bpsData, &ch->revData})
      q->post();
  }
  each([](UtilThread* t, long us) {
    if (t)
      t->kill(us);
  });
}

// For 120000 us it sleeps 50000, 50000 and 20000; zero or less sleeps not at all and just reports
// the state.
bool TavaProcessor::acqthread_t::_pause(int64_t us) {
  const int64_t step = 50000;
  while (us > 0 && _active()) {
    proc.app()->sleep(Util::min(us, step));
    us -= step;
  }
  return _active();
}

void TavaProcessor::error(UtilThread*) const { _app->onError(); }

// Rounds to the nearest block but never below 1: 2.6 blocks give 3, 0.3 gives 1.
unsigned TavaProcessor::_blocksIn(double seconds) const {
  double blocks = seconds / blockTime() + 0.5;
  // An undefined or endless filter time (a lock speed of 0) saturates
  // instead of converting out of range.
  if (!(blocks >= 1.0))
    return 1;
  if (blocks >= 4294967295.0)
    return 4294967295u;
  return unsigned(blocks);
}

void TavaProcessor::_stampChannel(TavaData::data_t& raw, unsigned index) const {
  TavaData::info_t& info = raw.raw.channelInfo[index];
  const TavaProcessorHost::channel_t& ch = _app->_channels[index];
  const TavaDemodulator& demod = ch.demodulator;
  info.osc = uint8_t(demod.osc);
  info.gain = uint8_t(demod.gain);
  info.ac = uint8_t(demod.ac);
  info.filter = uint8_t(demod.filter);
  info.status = uint8_t(demod.status);
  // Can only clear the flag the source set, never raise it; valid below builds on this result, so
  // the order matters.
  info.stable = info.stable && ch.stable.load(std::memory_order_relaxed);
  info.valid = info.stable && ch.valid.load(std::memory_order_relaxed);
}

void TavaProcessor::dispatch(TavaData raw) {
  // Every channel is stamped before the first reference leaves: a consumer
  // may read the other channels' entries as soon as it has the block.
  if (!_app->_dataFile)
    for (channel_t* ch : _channels)
      if (ch)
        _stampChannel(*raw, ch->index);
  // put() waits while a queue is full, so one slow channel holds back the source and the channels
  // after it.
  for (channel_t* ch : _channels)
    if (ch)
      ch->rawData.put(raw);
  _recordRawBlock(*raw);
}
