// Helpers for tests of the processing pipeline: a host that stands in for
// the server application, configurations with probes on chosen channels,
// raw blocks with their own sample memory, and small threads that take the
// place of the pipeline's own.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaProcessor.h"
#include "TavaProcessorHost.h"
#include "UtilTime64.h"

namespace tqtest {

// A temporary folder, removed with everything in it.
struct TempDir {
  std::string path;
  TempDir() {
    char pattern[] = "/tmp/tqserver-test-XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  // Names of the entries, sorted.
  std::vector<std::string> list() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// One board (host name "daq-host") with probes on the given channels, each
// on a stage of `blades` blades, at `rate` samples per second.
inline TavaConfig makeConfig(std::vector<unsigned> channels, double rate = 1e6, int blades = 10) {
  TavaConfig cfg;
  cfg.name("bench");
  cfg.sampleRate(rate);
  cfg.insertDaq(0, UtilToken("daq-host"));
  cfg.insertRack(0);
  cfg.stageBlades(0, blades);
  for (unsigned c : channels)
    cfg.probeChannel(c, c);  // probe c of rack 0 on board 0's channel c
  return cfg;
}

class TestHost : public TavaProcessorHost {
 public:
  explicit TestHost(const TavaConfig& cfg, std::string folder = "/nonexistent")
      : _config(cfg), _folder(std::move(folder)) {
    _configRole = 0;
  }
  const TavaConfig& config() const override { return _config; }
  const char* rawFolder() const override { return _folder.c_str(); }
  void onData(const TavaData::set_t& set) override {
    std::lock_guard<std::mutex> lock(_mutex);
    sets.push_back(set);
  }
  void onError() override { ++errors; }
  // Virtual time: sleeping advances the clock at once, so paced sources
  // run at full speed and their pacing can be checked exactly.
  UtilTime64 now() const override { return clock.load(); }
  void sleep(int64_t us) const override {
    uint64_t woke = clock += uint64_t(us);
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _wakes.push_back(woke);
    }
    std::this_thread::yield();
  }
  // The clock's value after each sleep.
  std::vector<uint64_t> wakes() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _wakes;
  }
  void onWarning(const char* text) override {
    std::lock_guard<std::mutex> lock(_mutex);
    warnings.push_back(text);
  }
  std::vector<std::string> takeWarnings() {
    std::lock_guard<std::mutex> lock(_mutex);
    return std::move(warnings);
  }

  TavaConfig _config;
  std::string _folder;
  mutable std::mutex _mutex;
  mutable std::vector<uint64_t> _wakes;
  std::vector<TavaData::set_t> sets;
  std::vector<std::string> warnings;
  std::atomic<int> errors{0};
  mutable std::atomic<uint64_t> clock{1772368496000000ull};  // 2026-03-01 12:34:56 UTC
};

// Sample memory for raw blocks made by tests.
struct ScanMemory {
  std::unique_ptr<TavaData::scan_t[]> scans{new TavaData::scan_t[TavaData::RAW_BLOCKSIZE]()};
  // A raw block on this memory, stable on every channel.
  TavaData block(uint64_t startSample, UtilTime64 time, index_t host = 0) {
    TavaData d = TavaData::allocateRaw(host);
    d->time = time;
    d->raw.startSample = startSample;
    d->raw.data = scans.get();
    for (auto& info : d->raw.channelInfo)
      info.stable = 1;
    return d;
  }
};

// A thread that loops until told to stop, in short bounded waits, and says
// whether it ended by itself.
class IdleThread : public TavaProcessor::acqthread_t {
 public:
  explicit IdleThread(TavaProcessor& proc, const char* name = "idle") : acqthread_t(proc, name) {}
  ~IdleThread() override { kill(TavaProcessor::ACQ_KILL_US); }
  std::atomic<bool> ended{false};

 protected:
  void _run() override {
    while (_active())
      UtilTime64::timeOut(1000);
    ended = true;
  }
};

// A consumer that takes the blocks of one queue and keeps their start
// samples.
class DrainThread : public UtilThread {
 public:
  explicit DrainThread(TavaProcessor::datafifo_t& queue) : UtilThread("drain"), _queue(queue) {}
  ~DrainThread() override { kill(TavaProcessor::THREAD_KILL_US); }
  std::atomic<bool> ended{false};
  std::atomic<int> taken{0};

 protected:
  void _run() override {
    while (_active()) {
      TavaData d = _queue.get();
      if (d)
        ++taken;
    }
    ended = true;
  }

 private:
  TavaProcessor::datafifo_t& _queue;
};

// What a consumer saw of one raw block.
struct SeenBlock {
  uint64_t startSample;
  uint64_t time;
  uint64_t clock;  // the host's clock when the block arrived
  uint32_t numTriggers;
  TavaData::scan_t first;
  TavaData::info_t info[TavaData::NUM_CHANNELS];
  float scale[TavaData::NUM_CHANNELS];
  float range[TavaData::NUM_CHANNELS];
};

// A consumer that notes every block of one queue; with `hold` it keeps the
// blocks instead of releasing them.
class RecordThread : public UtilThread {
 public:
  RecordThread(TavaProcessor& proc, TavaProcessor::datafifo_t& queue, bool hold = false)
      : UtilThread("record"), _proc(proc), _queue(queue), _hold(hold) {}
  ~RecordThread() override { kill(TavaProcessor::THREAD_KILL_US); }
  std::vector<SeenBlock> seen() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _seen;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _seen.size();
  }
  std::vector<TavaData> held;  // read only after the thread ended
  std::atomic<bool> ended{false};

 protected:
  void _run() override {
    while (_active()) {
      TavaData d = _queue.get();
      if (!d)
        continue;
      SeenBlock b;
      b.startSample = d->raw.startSample;
      b.time = d->time;
      b.clock = _proc.app()->now();
      b.numTriggers = d->raw.numTriggers;
      std::memcpy(b.first, d->raw.data[0], sizeof b.first);
      std::memcpy(b.info, d->raw.channelInfo, sizeof b.info);
      std::memcpy(b.scale, d->raw.channelScale, sizeof b.scale);
      std::memcpy(b.range, d->raw.channelRange, sizeof b.range);
      if (_hold)
        held.push_back(d);
      std::lock_guard<std::mutex> lock(_mutex);
      _seen.push_back(b);
    }
    ended = true;
  }

 private:
  TavaProcessor& _proc;
  TavaProcessor::datafifo_t& _queue;
  bool _hold;
  std::mutex _mutex;
  std::vector<SeenBlock> _seen;
};

// Threads that note the blocks of each channel's rawData.
inline TavaProcessor::threads_t recordThreads(bool hold = false) {
  TavaProcessor::threads_t t;
  t.peak = [hold](TavaProcessor& proc, unsigned c) { return new RecordThread(proc, proc.channel(c)->rawData, hold); };
  return t;
}

// Threads that drain each channel's rawData and do nothing else.
inline TavaProcessor::threads_t drainThreads() {
  TavaProcessor::threads_t t;
  t.board = [](TavaProcessor& proc, index_t, UtilString&) { return new IdleThread(proc, "board"); };
  t.peak = [](TavaProcessor& proc, unsigned c) { return new DrainThread(proc.channel(c)->rawData); };
  return t;
}

}  // namespace tqtest
