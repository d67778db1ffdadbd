#include "client_t.h"

#include "UtilTime64.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

int64_t client_t::connectTimeOut = 15000000;

client_t::client_t() : IpcManager("Client", false), _manager(*this), _system(_manager), _thread(*this) {}

// The loop is stopped on its own thread through a wake-up, so the thread
// ends after its current pass and is joined; it is never cancelled.
client_t::~client_t() noexcept {
  _file.reset();
  if (_threadStarted) {
    wakeUp(0);
    _thread.kill(-1);
  }
}

client_t::thread_t::~thread_t() { kill(-1); }

void client_t::_onWakeUp(int, void* client) { static_cast<client_t*>(client)->stop(); }

void client_t::onTimeOut(void* client) { static_cast<client_t*>(client)->_timedOut = true; }

// Names carry the start time after the configuration, revision and board,
// so the latest recording is the one with the latest start time; names of
// equal time go by name order. A ".temp" file is still being written (or
// its writer failed): it is read up to its last whole record, and one
// without any whole record yet gives way to the recording before it, as
// does a file that cannot be read at all.
bool client_t::open(const char* directory) {
  if (!directory || !*directory)
    return false;
  TavaFile::namelist_t names;
  TavaFile::scan(UtilToken(directory), names, nullptr);
  std::vector<index_t> latestFirst;
  for (index_t i = names.size(); i-- > 0;)
    latestFirst.push_back(i);
  std::stable_sort(latestFirst.begin(), latestFirst.end(), [&](index_t a, index_t b) {
    return TavaFile::time(UtilToken(names[a])) > TavaFile::time(UtilToken(names[b]));
  });
  for (index_t i : latestFirst) {
    const UtilToken name(names[i]);
    const bool writing = name.len() >= 5 && UtilToken(name.str() + name.len() - 5, 5) == UtilToken(".temp");
    std::unique_ptr<TavaFile> file(TavaFile::open(names[i]));
    if (!file || (writing && file->timeStamps() == 0))
      continue;
    _file = std::move(file);
    _system = _file->config();
    _config = _file->config();
    _sizeSlots(false);
    return true;
  }
  return false;
}

// The slot arrays are sized once for the configuration, so the probe
// table can point into them.
void client_t::_sizeSlots(bool arriving) {
  size_t n = size_t(_config.numDaqs()) * TavaConfig::NUM_DAQ_CHANNELS;
  _bpsData.assign(n, TavaData());
  _revData.assign(n, TavaData());
  if (arriving) {
    _bpsArriving.assign(n, TavaData());
    _revArriving.assign(n, TavaData());
  }
  _probes.clear();
  _stageProbes.assign(1, 0);
  for (index_t s = 0; s < _config.numStages(); ++s) {
    const TavaConfig::stage_t& stage = _config.stage(s);
    for (index_t k = 0; k < stage.active.size(); ++k) {
      const TavaConfig::probe_t* p = stage.active[k];
      const bool slot = p->channel && p->channel->index < n;
      const unsigned blades = p->stage ? unsigned(std::max(p->stage->blades, 0)) : UINT_MAX;
      _probes.push_back({p, slot ? &_bpsData[p->channel->index] : &_none,
                         slot ? &_revData[p->channel->index] : &_none, blades});
    }
    _stageProbes.push_back(_probes.size());
  }
}

bool client_t::nextRev(double timeOut, int& error) {
  error = 0;
  return _file ? _nextFileRev() : _nextLiveRev(timeOut, error);
}

// A revolution is the run of records with one revolution number; the first
// record of the next one waits in _next. The reader hands out only rev and
// bps records that passed its checks, so they go to their slots as they
// are, filed by the head the reader describes them with.
bool client_t::_nextFileRev() {
  if (!_next && !_file->read(_next, _nextHead, true))
    return false;
  _current(_next);
  do
    _storeNext();
  while (_file->read(_next, _nextHead, true) && _revOf(_next, _nextHead) == _revNumber);
  return true;
}

uint64_t client_t::_revOf(const TavaData& rec, const TavaFile::head_t& head) {
  // A multi bps record keeps its first revolution in the same bytes.
  return head.type == TavaData::TYPE_BPS ? rec->bps.single.revNum : rec->rev.revFirst;
}

void client_t::_current(const TavaData& rec) {
  _revNumber = rec.revNum();
  _syncInfo = rec.syncInfo();
  _speed = float(rec.speed());
}

bool client_t::_sound(const TavaData& rec) { return rec && !TavaData::checkRecord(&*rec, rec->size); }

// Records whose slot lies outside the arrays are dropped. The record a slot
// held is left in _next, where the next read refills it when it can.
void client_t::_storeNext() {
  const size_t slot = size_t(_nextHead.host) * TavaConfig::NUM_DAQ_CHANNELS + _nextHead.channel;
  if (slot < _bpsData.size())
    std::swap((_nextHead.type == TavaData::TYPE_BPS ? _bpsData : _revData)[slot], _next);
}

// Waits in steps of 100 ms: a negative time-out without limit, 0 checks once.
bool client_t::_nextLiveRev(double timeOut, int& error) {
  for (double waited = -1e-10; timeOut < 0 || timeOut > waited; waited += 0.1) {
    {
      std::lock_guard<UtilMutex> lock(_mutex);
      if (!_running) {
        error = 1;
        return false;
      }
      _speed = 0;
      _syncInfo = 0;
      _revNumber = 0;
      if (_liveRevComplete()) {
        for (size_t i = 0; i < _bpsArriving.size(); ++i) {
          _revData[i] = std::move(_revArriving[i]);
          _bpsData[i] = std::move(_bpsArriving[i]);
          _revArriving[i] = TavaData();
          _bpsArriving[i] = TavaData();
          if (_bpsData[i])
            _current(_bpsData[i]);
          else if (_revData[i])
            _current(_revData[i]);
        }
        return true;
      }
    }
    if (timeOut == 0)
      return false;
    API_UtilTime64TimeOut(100000);
  }
  return false;
}

// Complete when every channel with a probe has its blade-pass record.
bool client_t::_liveRevComplete() const {
  for (size_t i = 0; i < _bpsArriving.size(); ++i)
    if (_config.channel(index_t(i)).probe && !_bpsArriving[i])
      return false;
  return true;
}

// Called with the mutex held. Records the server link keeps are merged
// only when sound and of the channel they are filed under.
void client_t::_merge(unsigned board, const TavaData::set_t& data) {
  size_t base = size_t(board) * TavaConfig::NUM_DAQ_CHANNELS;
  if (base + TavaConfig::NUM_DAQ_CHANNELS > _revArriving.size())
    return;
  for (unsigned ch = 0; ch < TavaConfig::NUM_DAQ_CHANNELS; ++ch) {
    const TavaData& rev = data.revData[ch];
    const TavaData& bps = data.bpsData[ch];
    if (_sound(rev) && rev.isRev() && rev.channel() == ch)
      _revArriving[base + ch] += rev;
    if (_sound(bps) && bps.isBps() && bps.channel() == ch)
      _bpsArriving[base + ch] += bps;
  }
}

void client_t::_refreshRunning() {
  bool running = _system.running();
  std::lock_guard<UtilMutex> lock(_mutex);
  _running = running;
}

const TavaData client_t::_none;
