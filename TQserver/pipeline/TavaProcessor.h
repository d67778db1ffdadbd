// TavaProcessor: one run of the acquisition server's processing pipeline
// for the configuration and role its host (the server application) has
// adopted. It builds and owns the threads of the run and the bounded queues
// between them:
//
//   acquisition --rawData--> peak (per channel) --rawPllData--> speed
//   --rawRevData--> revolution (per channel) --bpsData/revData--> output
//
// The acquisition thread hands each raw block to dispatch(TavaData), which
// stamps the amplifier settings into it, queues one reference per channel
// and appends it to the raw capture while raw recording is on. The output
// thread hands each data set to dispatch(set), which gives it to the host.
//
// Threads: dispatch(TavaData) runs on the acquisition thread, dispatch(set)
// on the output thread, error(UtilThread*) on a failing acquisition thread;
// everything else on the main thread. The accessors may be called from any
// thread. A processor is created stopped, started once, stopped once and
// deleted; the host keeps config() unchanged meanwhile.
//
// Stopping: stop() asks every thread to stop and wakes every queue for good
// (see datafifo_t::post), then waits for each thread: 2 s for the
// acquisition thread, 1 s for each other one. A pipeline thread must
// therefore never block except in a queue or in a bounded wait.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaProcessorHost.h"
#include "TavaSimulator.h"
#include "UtilFifo.h"
#include "UtilSemaphore.h"
#include "UtilString.h"
#include "UtilThread.h"

class TavaProcessor {
 public:
  enum : long {
    ACQ_KILL_US = 2000000,    // grace period of the acquisition thread
    THREAD_KILL_US = 1000000  // grace period of every other thread
  };
  // Seconds of blocks that the first queues and the sources' rings hold.
  enum : unsigned { BUFFER_SECONDS = 16, CONSUMER_MARGIN = 8 };

  // The pipeline's unfinished work: a record counts from its put() into a
  // queue until the thread that took it comes back to a queue of the same
  // pipeline for the next one, so whatever the thread made of it was queued
  // (and counted) first. No count left: the pipeline has done everything it
  // was given, however slowly its threads ran.
  class work_t {
   public:
    work_t();
    work_t(const work_t&) = delete;
    work_t& operator=(const work_t&) = delete;
    void queued() { _pending.fetch_add(1, std::memory_order_acq_rel); }
    // Consumer thread, on its way into a queue: the record it took last
    // (from this pipeline) is finished with.
    void finished();
    // Consumer thread: it now holds a record of this pipeline.
    void taken();
    bool done() const { return _pending.load(std::memory_order_acquire) == 0; }

   private:
    const uint64_t _serial;  // tells the pipelines of one process apart
    std::atomic<long> _pending{0};
  };

  // A bounded blocking queue of record references for one producer thread
  // and one consumer thread. Each queued reference holds one count of its
  // record; destroying the queue releases those still queued.
  class datafifo_t {
   public:
    // At most `capacity` references (capped at 2^30) are ever queued.
    // work: the pipeline's count of unfinished records (none: not counted).
    explicit datafifo_t(index_t capacity, work_t* work = nullptr);
    datafifo_t(const datafifo_t&) = delete;
    datafifo_t& operator=(const datafifo_t&) = delete;

    // Producer: waits for a free place, then queues d.
    void put(TavaData d);
    // Consumer: waits for a queued reference and takes it; an empty handle
    // once the queue has been woken by post() and holds nothing.
    TavaData get();
    // Wakes both sides for good: from now on put() and get() never block
    // (put drops nothing that would overrun the ring, get returns an empty
    // handle when nothing is queued). Called by stop().
    void post();
    // Number of queued references.
    index_t full() const { return _fifo.numFull(); }

   private:
    UtilFifo<TavaData, UTIL_FIFO_OBJECT> _fifo;
    UtilSemaphore _fullSlots;
    UtilSemaphore _freeSlots;
    std::atomic<bool> _woken{false};
    work_t* const _work;
  };

  // The state of one board channel that has a probe. The thread pointers
  // are owned; the processor fills them in right after construction.
  struct channel_t {
    channel_t(const TavaConfig::probe_t& probe, const TavaProcessor& proc, unsigned index, index_t nblk);
    virtual ~channel_t();
    channel_t(const channel_t&) = delete;
    channel_t& operator=(const channel_t&) = delete;

    const TavaConfig::probe_t& probe;
    const TavaProcessor& proc;
    const unsigned int index;  // board channel 0 to 3
    UtilThread* pllThread = nullptr;
    UtilThread* revThread = nullptr;
    datafifo_t rawData;     // dispatch -> peak thread, nblk
    datafifo_t rawPllData;  // peak thread -> speed thread, 2 nblk
    datafifo_t rawRevData;  // speed thread -> revolution thread, nblk + 256
    datafifo_t bpsData;     // revolution thread -> output thread, 256
    datafifo_t revData;     // revolution thread -> output thread, 256
  };

  // Base of the acquisition threads (board, raw file replay, simulator).
  // A subclass must end its thread in its own destructor (kill).
  class acqthread_t : public UtilThread {
   public:
    acqthread_t(TavaProcessor& proc, const char* name) : UtilThread(name), proc(proc) {}
    // New simulator settings (main thread); ignored by other sources.
    virtual void simulator(const TavaSimulator&) {}
    // Steps a channel's input range (main thread); false when not done.
    virtual bool adjustRange(unsigned int, int) { return false; }

    TavaProcessor& proc;

   protected:
    // Sleeps us microseconds on the host's clock, in steps short enough to
    // notice a stop; returns whether the thread is still to run.
    bool _pause(int64_t us);
  };

  // How a pipeline makes the threads that are not its file or simulator
  // source. A function left empty makes no thread of that kind. A board
  // factory that fails writes its reason into errors and returns null.
  struct threads_t {
    std::function<acqthread_t*(TavaProcessor& proc, index_t nblk, UtilString& errors)> board;
    std::function<UtilThread*(TavaProcessor& proc, unsigned channel)> peak;
    std::function<UtilThread*(TavaProcessor& proc, unsigned channel)> rev;
    std::function<UtilThread*(TavaProcessor& proc)> rpm;
    std::function<UtilThread*(TavaProcessor& proc)> out;
    // Refuses a configuration the threads cannot work with: false with
    // the reason, naming the setting, in errors. Runs before any thread
    // is made.
    std::function<bool(const TavaProcessor& proc, UtilString& errors)> check;
  };
  // The server's own threads.
  static threads_t standardThreads();

  // Builds a stopped pipeline for the host's configuration and role, or
  // returns null with the reason in errors. The host must outlive it.
  static TavaProcessor* create(TavaProcessorHost* app, UtilString& errors,
                               const threads_t& threads = standardThreads());
  virtual ~TavaProcessor();
  TavaProcessor(const TavaProcessor&) = delete;
  TavaProcessor& operator=(const TavaProcessor&) = delete;

  // Starts every thread, consumers first and the acquisition thread last.
  void start();
  // Stops every thread (see the top of this header).
  void stop();

  // Acquisition thread: queues one raw block to every channel (blocking
  // while a channel's rawData is full) and records it while raw recording
  // is on.
  void dispatch(TavaData raw);
  // Output thread: hands a finished set to the host.
  void dispatch(const TavaData::set_t& set) const { _app->onData(set); }
  // A failing board or simulator thread, just before it ends.
  void error(UtilThread* thread) const;
  // The acquisition thread's failure message once it has failed, else null.
  const char* error() const { return _acqThread->error(); }
  // Main thread: passed on to the acquisition thread.
  void simulator(const TavaSimulator& settings) { _acqThread->simulator(settings); }
  bool adjustRange(unsigned int channel, int direction) { return _acqThread->adjustRange(channel, direction); }

  // Accessors for the pipeline's threads; all read the configuration.
  TavaProcessorHost* app() const { return _app; }
  const TavaConfig& config() const { return _config; }
  const TavaConfig::daq_t& host() const { return _daq; }
  index_t hostIndex() const { return _daq.index; }
  // Null where the board channel has no probe.
  channel_t* channel(unsigned index) const { return index < TavaData::NUM_CHANNELS ? _channels[index] : nullptr; }
  acqthread_t* acqThread() const { return _acqThread; }
  UtilThread* rpmThread() const { return _rpmThread; }
  UtilThread* outThread() const { return _outThread; }
  double sampleRate() const { return _config.sampleRate(); }
  double sampleTime() const { return 1.0 / sampleRate(); }
  double blockRate() const { return sampleRate() / double(TavaData::RAW_BLOCKSIZE); }
  double blockTime() const { return double(TavaData::RAW_BLOCKSIZE) * sampleTime(); }
  double minLockSpeed() const { return _config.engine().minLockSpeed / 60.0; }
  double filterSpeed() const { return minLockSpeed(); }
  double filterTime() const { return 1.0 / filterSpeed(); }
  double slowFilterTime() const { return _config.lowSpeedFilter(); }
  unsigned filterBlocks() const { return _blocksIn(filterTime()); }
  unsigned slowFilterBlocks() const { return _blocksIn(slowFilterTime()); }
  // Raw blocks in BUFFER_SECONDS at the configuration's sample rate.
  static index_t numBlocks(double sampleRate);
  // Raw samples the consumers may hold at once without stalling or
  // overflowing any source: numBlocks() less CONSUMER_MARGIN blocks for the
  // simulator's margin and the blocks on their way through the queues.
  static uint64_t consumerSamples(double sampleRate);
  // No block or record waits in any queue (a thread may still be busy with
  // the one it took last).
  bool idle() const;
  // Every record queued so far has been finished with (see work_t): what
  // the pipeline still holds it keeps for good.
  bool drained() const { return _work.done(); }

 private:
  TavaProcessor(TavaProcessorHost* app);
  unsigned _blocksIn(double seconds) const;
  bool _build(const threads_t& threads, UtilString& errors);
  acqthread_t* _createAcqThread(index_t nblk, UtilString& errors, const threads_t& threads);
  acqthread_t* _createAcqThreadRawFile(const char* path, index_t nblk, UtilString& errors);
  acqthread_t* _createAcqThreadSimulated(index_t nblk, UtilString& errors);
  void _stampChannel(TavaData::data_t& raw, unsigned index) const;
  void _recordRawBlock(const TavaData::data_t& raw);
  bool _openRawFile(UtilTime64 time);
  void _closeRawFile();
  void _rawFileProblem(const char* what);

  TavaProcessorHost* _app;
  const TavaConfig& _config;
  const TavaConfig::daq_t& _daq;
  channel_t* _channels[TavaData::NUM_CHANNELS] = {};
  acqthread_t* _acqThread = nullptr;
  UtilThread* _rpmThread = nullptr;
  UtilThread* _outThread = nullptr;
  FILE* _rawFile = nullptr;
  std::string _rawFileName;          // acquisition thread: the capture being written
  bool _rawProblemReported = false;  // acquisition thread: one warning per failing streak
  mutable work_t _work;
};
